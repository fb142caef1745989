#include "engine/StatusTexts.h"

#include "options/SearchCriteria.h"

std::string StartStatusText(int nTarget) {
    switch (nTarget) {
    case TARGET_LAST_RESULT:
        return "Searching in last result...";
    case TARGET_FTP:
        return "Searching on FTP server...";
    case TARGET_LAN:
        return "Searching in LAN...";
    default:
        return "Searching in Local...";
    }
}

std::string FoundCountText(int nCount) {
    return std::to_string(nCount) + " file(s) found";
}

std::string SearchFinishedText(int nCount) {
    return "Search finished," + FoundCountText(nCount);
}
