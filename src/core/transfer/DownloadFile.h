#pragma once
#include <string>
#include <vector>

#include "transfer/PartFile.h"

// One remote file to download, or one remote folder whose whole content is downloaded.
struct CDownloadFile {
    std::string strRemotePath;           // absolute on the server
    std::vector<std::string> arrFolders; // the folders under the target, as the server names them
    std::string strName;                 // as the server names it
    CRemoteFileFacts remote;
    std::string strShown; // as messages show it (its URL without the password)
    // A folder: its files go under arrFolders/strName, each in its own folder below it.
    bool bFolder = false;
};
