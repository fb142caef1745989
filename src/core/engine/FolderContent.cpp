/*
 * Lists every file below one remote folder of a download by running a remote walk, SFTP when the
 * server's host has the SFTP scheme and FTP otherwise. The walk's search host does not collect
 * search results: it turns each file it is given into a download file and charges it to a memory
 * budget. ListFolderContent builds the local relative path, then the host, then the walk. After
 * the walk it takes the host's error text and moves the files out of it.
 */
#include "engine/FolderContent.h"

#include <algorithm>
#include <new>

#include "ftp/FtpHostPath.h"
#include "ftp/FtpUrl.h"
#include "ftp/FtpWalkServer.h"
#include "search/FileTime.h"
#include "search/ISearchHost.h"
#include "sftp/SftpWalkServer.h"
#include "text/PathText.h"
#include "transfer/LocalName.h"
#include "walk/RemoteWalk.h"

namespace {

// The search host of one folder's walk: every file is taken (folders are walked, not taken),
// made a file of the download, and charged to the folder's budget.
class CFolderContentHost final : public ISearchHost {
public:
    CFolderContentHost(const CFtpItem& server, const CDownloadFile& folder,
                       const CDownloadSettings& settings, const std::atomic<int>& nStop)
        : m_folder(folder), m_nStop(nStop) {
        // The run takes every name and lists every entry, so every file below the folder reaches
        // AddFtpResult.
        m_run.m_nTarget = TARGET_FTP;
        m_run.m_arrNameSlots = {"*"};
        m_run.m_arrListingPatterns.emplace_back("*");
        m_run.m_nTypeMask = 1;
        // A setting of 0 or less still gives one connection; a larger one is capped at
        // kMaxFtpConnections.
        m_run.m_nFtpConnections = std::clamp(settings.nTransfers, 1, kMaxFtpConnections);
        m_run.m_bFtpInsecure = settings.bInsecure;
        m_run.m_bAcceptNewHostKeys = settings.bAcceptNewHostKeys;
        m_run.m_limits = settings.limits;
        m_budget.SetLimit(kFolderContentBudget);
        m_login.nPort = server.m_nPort;
        // Any logon kind other than 0 counts as a login, and the user name goes into the shown
        // URL.
        m_login.bLogin = server.m_nLogonKind != 0;
        m_login.strUser = server.m_strUser;
    }

    const CRunValues& GetRunValues() const override { return m_run; }
    const std::atomic<int>& StopFlag() const override { return m_nStop; }
    void ReportStatus(const std::string&) override {}
    int AddResult(const CResultItem&) override { return -1; } // no local walk here
    int AddFtpResult(const CResultItem& item, int) override {
        // Once the budget is exhausted, each later file is refused with -1 rather than an index,
        // and the cut is recorded so that Error reports it.
        if (m_budget.IsExhausted()) {
            m_bCut = true;
            return -1;
        }
        // Only the path part of the item's folder makes the remote path; the shown URL below is
        // built from the full folder text.
        const std::string strFolder = CFtpHostPath(item.m_strFolder).m_strPath;
        CDownloadFile file;
        file.strRemotePath = JoinPath(strFolder, item.m_strName);
        file.arrFolders = m_folder.arrFolders;
        file.arrFolders.push_back(m_folder.strName);
        // The walk's folders begin with the folder's own path.
        std::string_view below = strFolder;
        // Example: folder path "/pub" and walk folder "/pub/a/b" leave "/a/b", whose names follow
        // the folder's own name. A walk folder that does not start with the folder's path keeps
        // its whole text.
        if (below.starts_with(m_folder.strRemotePath))
            below.remove_prefix(m_folder.strRemotePath.size());
        for (std::string& strName : PathNames(below))
            file.arrFolders.push_back(std::move(strName));
        file.strName = item.m_strName;
        file.remote.nSize = item.GetSize();
        // A zero time is left unset rather than converted.
        if (item.m_ftLastWrite != 0)
            file.remote.nModified = UnixFromFileTime(item.m_ftLastWrite);
        file.strShown = MakeFtpUrl(JoinPath(item.m_strFolder, item.m_strName), m_login, false);
        // The charge is an estimate: the struct plus its texts, plus a string object and its text
        // for each folder name. The total keeps growing, and each call hands the budget the whole
        // sum so far.
        m_nFileBytes += sizeof(CDownloadFile) + file.strRemotePath.size() + file.strName.size() +
                        file.strShown.size();
        for (const std::string& strName : file.arrFolders)
            m_nFileBytes += sizeof(std::string) + strName.size();
        m_budget.SetResultBytes(m_nFileBytes);
        m_arrFiles.push_back(std::move(file));
        return int(m_arrFiles.size() - 1);
    }
    void ReportProblem(ESearchProblem problem) override {
        // ResultCut marks the walk as cut; every other problem counts as one folder that could not
        // be listed.
        if (problem == ESearchProblem::ResultCut)
            m_bCut = true;
        else
            ++m_nNotListed;
    }
    CMemoryBudget& MemoryBudget() override { return m_budget; }
    // Only known host keys (or new ones with bAcceptNewHostKeys): nobody is there to ask.
    std::shared_ptr<CHostKeyAnswer> AskHostKey(const CHostKeyQuestion&) override {
        auto pAnswer = std::make_shared<CHostKeyAnswer>();
        pAnswer->Give(false);
        return pAnswer;
    }

    // "" when every folder was listed and every file taken.
    std::string Error() const {
        // Unlisted folders take precedence over a cut when both happened.
        if (m_nNotListed > 0)
            return std::to_string(m_nNotListed) + " folder(s) in it could not be listed";
        if (m_bCut)
            return "its walk was cut short by a limit (depth, folders listed or memory; the log "
                   "says which)";
        return {};
    }
    std::vector<CDownloadFile>& Files() { return m_arrFiles; }

private:
    // A reference: the folder must outlive the host.
    const CDownloadFile& m_folder;
    const std::atomic<int>& m_nStop;
    CRunValues m_run;
    CMemoryBudget m_budget;
    CFtpLogin m_login;
    std::vector<CDownloadFile> m_arrFiles;
    std::size_t m_nFileBytes = 0;
    int m_nNotListed = 0;
    bool m_bCut = false;
};

} // namespace

CFolderContent ListFolderContent(const CFtpItem& server, const CDownloadFile& folder,
                                 const CDownloadSettings& settings, const std::atomic<int>& nStop,
                                 int nThread) {
    CFolderContent content;
    // Example: folders {"a","b"} and name "c" give "a/b/c", each name first passed through
    // SafeLocalName.
    for (const std::string& strName : folder.arrFolders)
        content.strLocal += SafeLocalName(strName) + "/";
    content.strLocal += SafeLocalName(folder.strName);

    CFolderContentHost host(server, folder, settings, nStop);
    try {
        CRemoteWalk walk(host, nThread,
                         HasSftpScheme(server.m_strHost)
                             ? MakeSftpWalkServer(server, 0, nThread, host)
                             : MakeFtpWalkServer(server, 0, nThread, host.GetRunValues()));
        // When the walk itself fails, its own error text is returned with no files.
        if (!walk.Run(folder.strRemotePath, content.strError))
            return content;
    } catch (const std::bad_alloc&) {
        // A refused allocation in the walk or in the host ends the listing with no files.
        content.strError = "the system refused the memory to list it";
        return content;
    }
    // A walk that ran may still carry the host's error, and the files it did find are returned
    // alongside it.
    content.strError = host.Error();
    content.arrFiles = std::move(host.Files());
    return content;
}
