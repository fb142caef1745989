#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"

// How the process is started: arrPrefix runs before it (e.g. {"/usr/bin/prlimit", "--nproc=1"});
// strStdout: where its stdout goes instead of being captured ("" captures it, "|closed" is a
// pipe whose reading end is already closed).
struct CCliProcessSetup {
    std::vector<std::string> arrPrefix;
    std::string strStdout;
};

// Runs trawlex-cli as a process of its own, stdout and stderr captured. whileRunning, when
// given, is called with the child's pid once it has started; the run then waits for its end.
CCliOutcome RunCliProcess(const std::vector<std::string>& arrArgs,
                          const std::function<void(int nPid)>& whileRunning = {},
                          const CCliProcessSetup& setup = {});
