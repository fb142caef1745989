#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"

// Runs trawlex-cli as a process of its own, stdout and stderr captured. whileRunning, when
// given, is called with the child's pid once it has started; the run then waits for its end.
CCliOutcome RunCliProcess(const std::vector<std::string>& arrArgs,
                          const std::function<void(int nPid)>& whileRunning = {});
