#pragma once
#include <string>
#include <vector>

// The outcome of one run of the command line.
struct CCliOutcome {
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

// Runs the command in-process, with string streams for stdout and stderr.
CCliOutcome RunCliInProcess(const std::vector<std::string>& arrArgs);

// The lines of a text (a last line end does not start another line).
std::vector<std::string> Lines(const std::string& text);
