#include "Cli.h"
#include "StopRequest.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    InstallStopHandler();
    std::ios::sync_with_stdio(false);
    int nStatus = RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                         isatty(STDERR_FILENO) != 0);
    std::cout.flush();
    return nStatus;
}
