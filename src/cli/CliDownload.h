#pragma once
#include <iosfwd>

#include "CliOptions.h"

class CSearchEngine;
struct CFtpServerList;

// Downloads every file of the engine's view into options.strDownload (--flat, --transfers,
// --existing), with a progress line on err when bProgress (err is a terminal), each failure on
// err as it comes, and a summary unless --quiet. pServers: the run's server list (for the
// passive flags), or nullptr. Returns 0 when every file arrived or was skipped, 2 when any
// failed or the target cannot be used, 130 when stopped.
int RunCliDownload(const CSearchEngine& engine, const CFtpServerList* pServers,
                   const CCliOptions& options, std::ostream& err, bool bProgress);
