#include "Cli.h"
#include "FdStreamBuf.h"
#include "StopRequest.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    InstallStopHandler();
    // A reader that goes away (| head) ends the printing, not the run: the save and the exports
    // still happen.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    CFdStreamBuf outBuffer(STDOUT_FILENO);
    std::ostream out(&outBuffer);
    int nStatus = RunCli(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr,
                         isatty(STDERR_FILENO) != 0, isatty(STDOUT_FILENO) != 0);
    out.flush();
    if (outBuffer.GetError() != 0 && outBuffer.GetError() != EPIPE) {
        std::cerr << "trawlex-cli: cannot write to standard output: "
                  << std::strerror(outBuffer.GetError()) << "\n";
        return 2;
    }
    return nStatus;
}
