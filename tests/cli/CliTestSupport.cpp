#include "CliTestSupport.h"

#include "Cli.h"

#include <sstream>

CCliOutcome RunCliInProcess(const std::vector<std::string>& arrArgs) {
    std::ostringstream out, err;
    CCliOutcome outcome;
    outcome.nStatus = RunCli(arrArgs, out, err, false, false);
    outcome.strOut = out.str();
    outcome.strErr = err.str();
    return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
