#include "engine/LocalWalk.h"

#include "log/Log.h"
#include "search/FileTime.h"
#include "search/ISearchHost.h"
#include "search/NamePass.h"
#include "text/PathText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace {
struct DirEntry {
    std::string name;
    unsigned char type; // d_type: DT_DIR, DT_LNK, DT_UNKNOWN, ...
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

uint64_t FileTimeOf(const struct statx_timestamp& ts) {
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

// The entry's own data (a link is not followed). False when it vanished or cannot be read.
bool StatEntry(int dirFd, const std::string& name, CResultItem& item) {
    struct statx sx;
    if (statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    item.m_ftLastWrite = FileTimeOf(sx.stx_mtime);
    item.m_ftLastAccess = FileTimeOf(sx.stx_atime);
    item.m_ftCreation = (sx.stx_mask & STATX_BTIME) ? FileTimeOf(sx.stx_btime) : item.m_ftLastWrite;
    item.SetSize(sx.stx_size);
    item.m_dwAttributes = S_ISDIR(sx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    return true;
}

bool IsDirectory(int dirFd, const DirEntry& entry) {
    if (entry.type != DT_UNKNOWN)
        return entry.type == DT_DIR;
    struct stat st;
    return fstatat(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::string LeafOf(const std::string& folder) {
    if (folder == "/")
        return folder;
    std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}
} // namespace

CLocalWalk::CLocalWalk(ISearchHost& host) : m_host(host), m_run(host.GetRunValues()) {}

void CLocalWalk::WalkFolder(const std::string& strStartFolder) {
    // Depth-first with a stack of its own, so that no tree is too deep for the thread's stack:
    // the subfolders of a folder are pushed in reverse, so the first is walked next.
    struct Pending {
        std::string strFolder;
        bool bFiltered; // the folder filter still applies to this folder's name
    };
    std::vector<Pending> stack{{strStartFolder, true}};
    std::vector<std::string> subfolders;
    while (!stack.empty() && !m_host.IsStopRequested()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        bool bFiltered = folder.bFiltered;
        subfolders.clear();
        if (!ListFolder(folder.strFolder, bFiltered, subfolders))
            continue;
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            stack.push_back({std::move(*it), bFiltered});
    }
}

bool CLocalWalk::ListFolder(const std::string& strFolder, bool& bFiltered,
                            std::vector<std::string>& subfolders) {
    if (bFiltered) {
        std::string leaf = LeafOf(strFolder);
        if (leaf.empty())
            return false;
        if (!m_run.PassesFolderFilter(leaf))
            return false;
        // Once a folder passed the "only these" test, nothing below it is tested again.
        bFiltered = m_run.m_nFolderMode != 2;
    }
    m_host.ReportStatus(strFolder);

    DirHandle dir(opendir(strFolder.c_str()));
    if (!dir) {
        ReportUnreadable(strFolder, errno);
        return false;
    }
    const int dirFd = dirfd(dir.get());
    std::vector<DirEntry> entries;
    errno = 0;
    while (dirent* d = readdir(dir.get()))
        if (!IsDotOrDotDot(d->d_name))
            entries.push_back({d->d_name, d->d_type});
    if (errno != 0) // what was read is still searched
        ReportUnreadable(strFolder, errno);

    // Name pass over the entries in reading order.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const DirEntry& entry : entries)
        names.push_back(entry.name);
    std::vector<std::size_t> taken;
    if (!TakeNameMatches(m_run.m_arrListingPatterns, names, m_host.StopFlag(), taken))
        return false;
    for (std::size_t i : taken) {
        if (m_host.IsStopRequested())
            return false;
        CResultItem item;
        if (!StatEntry(dirFd, entries[i].name, item) || !m_run.WantsKind(item.m_dwAttributes) ||
            !m_run.PassesDateAndSize(item))
            continue;
        item.m_strName = entries[i].name;
        item.m_strFolder = strFolder;
        m_host.AddResult(item);
    }

    if (!m_run.m_bIncludeSubfolders)
        return false;
    for (const DirEntry& entry : entries)
        if (IsDirectory(dirFd, entry))
            subfolders.push_back(JoinPath(strFolder, entry.name));
    return true;
}

void CLocalWalk::ReportUnreadable(const std::string& strFolder, int nErrno) {
    AppendLog("Could not read folder " + strFolder + ": " +
              std::generic_category().message(nErrno));
    // A path longer than the system takes is a limit of the walk, not a fault of the folder.
    m_host.ReportProblem(nErrno == ENAMETOOLONG ? ESearchProblem::ResultCut
                                                : ESearchProblem::LocalFolderUnreadable);
}
