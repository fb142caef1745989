#pragma once
#include <string>

class ISearchHost;
struct CRunValues;

// The walk of local folders (target 0), on the run's search thread. Each folder is read once:
// the name slots are applied to that reading and the subfolders come from it too. Entries that
// fit the name slots, the kind, the date and the size are added to the host's results.
// Symbolic links are reported with their own data and never followed. Folders that cannot be read
// are skipped silently.
class CLocalWalk {
public:
    explicit CLocalWalk(ISearchHost& host);

    // The filtered walk of a start folder: the folder filter decides on its name (the text after
    // the last '/'; the root's name is "/").
    void WalkFolder(const std::string& strFolder);

private:
    // bFiltered: the folder filter still applies to this folder's name.
    void Walk(const std::string& strFolder, bool bFiltered);

    ISearchHost& m_host;
    const CRunValues& m_run;
};
