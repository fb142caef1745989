#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "engine/Downloader.h"

// What the walk of a folder of a download found.
struct CFolderContent {
    std::vector<CDownloadFile> arrFiles; // every file at any depth below it, in walk order
    std::string strLocal;                // where its files go, relative to the target
    std::string strError;                // "" when every folder below it was listed
};

// The files below one remote folder of a download, walked as a search walks a server: the same
// connections (settings.nTransfers of them), order, retries, loop and depth checks, and the
// listing bounds of settings.limits. Each file keeps the layout below the folder under the
// folder's own place (folder.arrFolders, then folder.strName). What the walk holds and the files
// it finds are bounded by kFolderContentBudget: past it the walk ends early, with strError.
// Runs on the calling thread until the walk ends or nStop is set; nThread numbers its log lines.
CFolderContent ListFolderContent(const CFtpItem& server, const CDownloadFile& folder,
                                 const CDownloadSettings& settings, const std::atomic<int>& nStop,
                                 int nThread);

// The memory the walk of one folder and the files it finds may take.
constexpr std::size_t kFolderContentBudget = std::size_t(256) << 20;
