#include "CliProcess.h"

#include "TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string ReadAll(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

CCliOutcome RunCliProcess(const std::vector<std::string>& arrArgs,
                          const std::function<void(int nPid)>& whileRunning) {
    CTempDir dir;
    const std::string strOut = dir / "stdout", strErr = dir / "stderr";
    std::vector<std::string> args = {TRAWLEX_CLI_PATH};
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
        int out = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (whileRunning)
        whileRunning(pid);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    CCliOutcome outcome;
    outcome.nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    outcome.strOut = ReadAll(strOut);
    outcome.strErr = ReadAll(strErr);
    return outcome;
}
