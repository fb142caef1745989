#pragma once
#include <string>

// The texts a front-end shows and logs for a search, the same in the window and trawlex-cli.

// The line a search starts with, by target (TARGET_*): "Searching in last result...",
// "Searching on FTP server...", "Searching in LAN...", else "Searching in Local...".
std::string StartStatusText(int nTarget);
// "%d file(s) found": the count of the view when a search has finished or a file was opened.
std::string FoundCountText(int nCount);
// "Search finished," directly followed by FoundCountText: the log's last line of a search.
std::string SearchFinishedText(int nCount);
