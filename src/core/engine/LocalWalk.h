#pragma once
#include <string>
#include <vector>

class ISearchHost;
struct CRunValues;

// The walk of local folders (target 0), on the run's search thread. Each folder is read once:
// the name slots are applied to that reading and the subfolders come from it too. Entries that
// fit the name slots, the kind, the date and the size are added to the host's results.
// Symbolic links are reported with their own data and never followed. A folder that cannot be
// read is logged ("Could not read folder PATH: REASON"), reported as LocalFolderUnreadable (as
// ResultCut when its path is longer than the system takes) and skipped. The walk keeps its pending
// folders on a stack of its own, so any depth is walked.
class CLocalWalk {
public:
    explicit CLocalWalk(ISearchHost& host);

    // The filtered walk of a start folder: the folder filter decides on its name (the text after
    // the last '/'; the root's name is "/").
    void WalkFolder(const std::string& strFolder);

private:
    // Searches one folder and gives its subfolders in reading order; false when nothing below it
    // is to be walked. bFiltered: the folder filter still applies to this folder's name; set to
    // whether it applies to the subfolders' names.
    bool ListFolder(const std::string& strFolder, bool& bFiltered,
                    std::vector<std::string>& subfolders);
    void ReportUnreadable(const std::string& strFolder, int nErrno);

    ISearchHost& m_host;
    const CRunValues& m_run;
};
