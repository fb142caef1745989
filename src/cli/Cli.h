#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// The whole command: parses the arguments (without the program name), runs the search and
// returns the exit status. Errors are one line on err, "trawlex-cli: " and the message.
int RunCli(const std::vector<std::string>& arrArgs, std::ostream& out, std::ostream& err,
           bool bErrIsTerminal);
