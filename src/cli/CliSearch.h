#pragma once
#include <iosfwd>

#include "CliOptions.h"

// Runs the search the options describe and writes what they ask for: result lines on out (as
// they are found, or after the sort), progress, log lines, the summary and errors on err.
// bProgress: show the progress line (err is a terminal). Returns the exit status: 0 something
// found, 1 nothing found, 2 error, 130 stopped by a stop request. File errors throw
// CFileException; bad option values throw std::invalid_argument.
int RunCliSearch(const CCliOptions& options, std::ostream& out, std::ostream& err, bool bProgress);
