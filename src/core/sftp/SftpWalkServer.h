#pragma once
#include "options/FtpServerList.h"
#include "walk/RemoteWalk.h"

class ISearchHost;

// The walk's view of one "sftp://" server entry: the host prefix its results carry, and a maker
// of connections that share one context (where and as whom they log in, and what they learn).
// The user is the entry's (logon kind 1 with a name), else the local login name; the password is
// tried only with logon kind 1. "~" is $HOME: the keys and known_hosts are in $HOME/.ssh, and
// /etc/ssh/ssh_known_hosts is read as well. The run's host is asked about unknown host keys,
// unless the run accepts new ones. Its connections keep to the run's limits.
CRemoteWalk::Server MakeSftpWalkServer(const CFtpItem& item, int nServerNumber, int nThread,
                                       ISearchHost& host);
