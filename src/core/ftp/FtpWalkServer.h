#pragma once
#include <string>

#include "options/FtpServerList.h"
#include "walk/RemoteWalk.h"

struct CRunValues;

// The walk's view of one FTP server entry: the host prefix its results carry, and a maker of
// connections that share one record of what they learn about the server. The entry's scheme
// chooses the protection: "ftp://" plain, "ftpes://" explicit TLS, "ftps://" implicit TLS
// (certificates checked unless the run says otherwise).
CRemoteWalk::Server MakeFtpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                      const CRunValues& run);
