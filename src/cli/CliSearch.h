#pragma once
#include <iosfwd>

#include "CliOptions.h"

// Runs the search the options describe and writes what they ask for: result lines on out (as
// they are found, or after the sort), progress, log lines, the summary and errors on err.
// bProgress: show the progress line (err is a terminal); bEscape: result lines go to a terminal,
// their control bytes are escaped. Returns the exit status: 0 something found, 1 nothing found,
// 2 error, 130 stopped by a stop request. Every output asked for at the end (save, exports) is
// attempted; each that fails is reported on err and makes the status 2. Other file errors
// throw CFileException; bad option values throw std::invalid_argument.
int RunCliSearch(const CCliOptions& options, std::ostream& out, std::ostream& err, bool bProgress,
                 bool bEscape);
