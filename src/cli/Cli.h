#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// The whole command: parses the arguments (without the program name), runs the search and
// returns the exit status. Errors are one line on err, "trawlex-cli: " and the message.
// bErrIsTerminal: err is a terminal (the progress line is shown there); bOutIsTerminal: out is
// one (control bytes of names are escaped there).
int RunCli(const std::vector<std::string>& arrArgs, std::ostream& out, std::ostream& err,
           bool bErrIsTerminal, bool bOutIsTerminal);
