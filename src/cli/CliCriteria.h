#pragma once
#include <ctime>
#include <string>

#include "CliOptions.h"
#include "options/SearchCriteria.h"

// The criteria the options describe: the configuration file's (-c) or the default record,
// overridden by every option given. Throws CFileException for unreadable files and
// std::invalid_argument, with a message for the user, for values that make no sense.
CSearchCriteria BuildCliCriteria(const CCliOptions& options);

// "YYYY-MM-DD" as the local midnight that starts that day. Throws std::invalid_argument.
std::time_t ParseCliDate(const std::string& strDate);
