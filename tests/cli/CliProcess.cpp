#include "CliProcess.h"

#include "FileBytes.h"
#include "OrdinaryUser.h"
#include "TempDir.h"

#include <filesystem>

#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

CCliCopyForOthers::CCliCopyForOthers() {
    std::error_code error;
    const std::filesystem::path copy = m_dir.Path() / "trawlex-cli";
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0755), error);
    if (!error)
        std::filesystem::copy_file(TRAWLEX_CLI_PATH, copy, error);
    if (error) {
        m_strWhyNot = "cannot copy trawlex-cli for another user: " + error.message();
        return;
    }
    m_strWhyNot = WhyOthersCannotReach(copy);
    if (m_strWhyNot.empty())
        m_strPath = copy.string();
}

CCliOutcome RunCliProcess(const std::vector<std::string>& arrArgs,
                          const std::function<void(int nPid)>& whileRunning,
                          const CCliProcessSetup& setup) {
    CTempDir dir;
    const std::string strOut = setup.strStdout.empty() ? dir / "stdout" : setup.strStdout;
    const std::string strErr = dir / "stderr";
    int closedPipe[2] = {-1, -1};
    if (setup.strStdout == "|closed") {
        if (pipe(closedPipe) != 0)
            throw std::runtime_error("pipe failed");
        close(closedPipe[0]);
    }
    std::vector<std::string> args = setup.arrPrefix;
    args.push_back(setup.strProgram.empty() ? std::string(TRAWLEX_CLI_PATH) : setup.strProgram);
    args.insert(args.end(), arrArgs.begin(), arrArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = closedPipe[1] >= 0 ? closedPipe[1]
                                     : open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (closedPipe[1] >= 0)
        close(closedPipe[1]);
    if (whileRunning)
        whileRunning(pid);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    CCliOutcome outcome;
    outcome.nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    if (setup.strStdout.empty())
        outcome.strOut = ReadBytes(strOut);
    outcome.strErr = ReadBytes(strErr);
    return outcome;
}
