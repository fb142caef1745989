#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "TempDir.h"

// How the process is started: arrPrefix runs before it (e.g. {"/usr/bin/prlimit", "--nproc=1"});
// strStdout: where its stdout goes instead of being captured ("" captures it, "|closed" is a
// pipe whose reading end is already closed); strProgram: the trawlex-cli to run ("" the build's).
struct CCliProcessSetup {
    std::vector<std::string> arrPrefix;
    std::string strStdout;
    std::string strProgram;
};

// trawlex-cli for a run as another user: a copy in a fresh folder under the system's temporary
// folder, open to everyone, since the build tree may lie in a folder only its owner enters (a
// home folder, a private temporary folder). The copy goes with the object.
class CCliCopyForOthers {
public:
    CCliCopyForOthers();
    // The copy; empty when there is none, and WhyNot() says why.
    const std::string& Path() const { return m_strPath; }
    const std::string& WhyNot() const { return m_strWhyNot; }

private:
    CTempDir m_dir;
    std::string m_strPath;
    std::string m_strWhyNot;
};

// Runs trawlex-cli as a process of its own, stdout and stderr captured. whileRunning, when
// given, is called with the child's pid once it has started; the run then waits for its end.
CCliOutcome RunCliProcess(const std::vector<std::string>& arrArgs,
                          const std::function<void(int nPid)>& whileRunning = {},
                          const CCliProcessSetup& setup = {});
