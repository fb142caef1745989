/*
 * Lists one remote folder over SFTP by reacting to replies. Start sends OPENDIR and REALPATH
 * together, the handle starts a batch of READDIRs, and their names go into entries in request
 * order. Each symbolic link gets a STAT and a REALPATH, a few links at a time, to learn whether it
 * leads to a folder and which one. Every request is kept in m_requests with its kind. Conclude
 * builds the CFolderListing once the folder has ended and no other reply is awaited, while Fail
 * and Broken end the listing early.
 */
#include "sftp/SftpListing.h"

#include <algorithm>

#include "search/FileTime.h"
#include "text/PathText.h"

namespace {

const char* StateName(CSftpListing::State state) {
    // The table is indexed by State, so its order must match the enum.
    static const char* const kNames[] = {"Opening", "Reading", "Finishing", "Ended"};
    return kNames[int(state)];
}

// A STATUS reply as the log shows it: the server's text, and ours where it says something else.
std::string StatusLine(const sftp::CReply& reply) {
    const std::string strOurs = sftp::StatusText(reply.nStatus);
    // Equal texts show once; differing ones show as the server's text followed by ours in
    // parentheses.
    if (reply.strMessage.empty() || reply.strMessage == strOurs)
        return strOurs;
    return reply.strMessage + " (" + strOurs + ")";
}

// An entry as READDIR shows it. Without permissions in the attributes, the first letter of the
// "ls -l" line tells a folder or a link.
CFtpFindData FindData(const sftp::CName& name) {
    CFtpFindData entry;
    const sftp::CAttributes& attrs = name.attrs;
    const bool bPermissions = attrs.Has(sftp::kAttrPermissions);
    entry.m_strName = name.strName;
    // cLongKind is the first letter of the "ls -l" style long name.
    if (bPermissions ? attrs.IsFolder() : name.cLongKind == 'd')
        entry.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
    entry.m_bSymlink = bPermissions ? attrs.IsLink() : name.cLongKind == 'l';
    entry.m_nSize = attrs.nSize;
    if (attrs.Has(sftp::kAttrTimes)) {
        entry.m_ftLastWrite = FileTimeFromUnix(attrs.nModifyTime);
        entry.m_ftLastAccess = FileTimeFromUnix(attrs.nAccessTime);
        entry.m_ftCreation = entry.m_ftLastWrite; // SFTP v3 has no creation time
    }
    return entry;
}

} // namespace

CSftpListing::CSftpListing(ISender& sender, const CFolderRequest& request,
                           const CRemoteLimits& limits)
    : m_sender(sender), m_request(request), m_limits(limits) {}

std::string CSftpListing::ServerPath(const std::string& strPath) {
    // An empty request path stands for the root, "/".
    return strPath.empty() ? "/" : strPath;
}

void CSftpListing::Enter(State state) {
    m_sender.Trace("listing " + ServerPath(m_request.strPath) + ": " + StateName(m_state) + " -> " +
                   StateName(state));
    m_state = state;
}

void CSftpListing::Start() {
    const std::string strPath = ServerPath(m_request.strPath);
    m_requests[m_sender.Send(sftp::kOpenDir, strPath, false)] = {Kind::OpenDir};
    m_requests[m_sender.Send(sftp::kRealPath, strPath, false)] = {Kind::RealPath};
    // Counts the OPENDIR and REALPATH replies that Conclude must wait for; READDIRs are tracked in
    // m_reads instead.
    m_nAwaitedBesidesReads = 2;
}

void CSftpListing::SendReads() {
    // Every READDIR uses the same handle, and the ids kept in m_reads fix the order in which their
    // names are taken.
    while (int(m_reads.size()) < kReadsAhead) {
        const uint32_t nId = m_sender.Send(sftp::kReadDir, m_strHandle, false);
        m_requests[nId] = {Kind::ReadDir};
        m_reads.emplace_back();
        m_reads.back().nId = nId;
    }
}

CSftpListing::Outcome CSftpListing::OnReply(uint32_t nId, const sftp::CReply& reply,
                                            std::size_t nBytes) {
    const auto it = m_requests.find(nId);
    // Replies to unknown ids and replies after the end are ignored.
    if (it == m_requests.end() || m_state == State::Ended)
        return Outcome::Going;
    const Pending pending = it->second;
    m_requests.erase(it);
    // The counters drop before the dispatch, so every case below already sees this reply as no
    // longer awaited.
    if (pending.kind != Kind::ReadDir)
        --m_nAwaitedBesidesReads;
    if (pending.kind == Kind::LinkStat || pending.kind == Kind::LinkPath)
        --m_nLinkRequests;
    // Every reply's size counts toward the byte bound, READDIR replies and link lookups alike.
    m_nBytes += nBytes;
    if (PastTheBound())
        return Fail(CFolderListing::Kind::NotListed, m_limits.TooLongText());
    const bool bStatus = reply.nType == sftp::kStatus;
    const std::string strUnexpected =
        "the server answered a request with a message of type " + std::to_string(reply.nType);
    switch (pending.kind) {
    case Kind::OpenDir:
        if (bStatus)
            return Fail(CFolderListing::Kind::NotListed, StatusLine(reply));
        if (reply.nType != sftp::kHandle)
            return Broken(strUnexpected + " to OPENDIR");
        m_strHandle = reply.strHandle;
        Enter(State::Reading);
        SendReads();
        return Outcome::Going;
    case Kind::RealPath:
        // A STATUS answer leaves the canonical path empty. The listing still goes on, but Conclude
        // then gives plain folders no id from it.
        if (reply.nType == sftp::kName && !reply.arrNames.empty())
            m_strCanonical = reply.arrNames.front().strName;
        else if (!bStatus)
            return Broken(strUnexpected + " to REALPATH");
        return Conclude();
    case Kind::ReadDir: {
        if (m_state != State::Reading)
            return Conclude(); // sent ahead, answered after the end of the folder
        auto read = std::find_if(m_reads.begin(), m_reads.end(),
                                 [nId](const Read& r) { return r.nId == nId; });
        if (read == m_reads.end())
            return Outcome::Going;
        // A status other than end of file makes the listing worth trying again rather than
        // breaking the connection.
        if (bStatus && reply.nStatus != sftp::kEof)
            return Fail(CFolderListing::Kind::TryAgain, StatusLine(reply));
        if (!bStatus && reply.nType != sftp::kName)
            return Broken(strUnexpected + " to READDIR");
        read->bAnswered = true;
        // A reply without entries ends the folder as "end of file" does: a server that sent
        // such replies without end would otherwise be read for ever.
        read->bEnd = bStatus || reply.arrNames.empty();
        read->arrNames = reply.arrNames;
        TakeReads();
        if (PastTheBound())
            return Fail(CFolderListing::Kind::NotListed, m_limits.TooLongText());
        // More only once every READDIR in flight has shown entries: after a short folder's
        // first reply, the second is its "end of file".
        if (m_state == State::Reading && m_reads.empty())
            SendReads();
        // This finishes the listing only if the end of the folder has come and nothing else is
        // awaited.
        return Conclude();
    }
    case Kind::LinkStat:
        if (!bStatus && reply.nType != sftp::kAttrs)
            return Broken(strUnexpected + " to STAT");
        // STAT follows the link, so a link to a folder becomes a plain folder entry. Its id then
        // comes from its own REALPATH rather than from the canonical path.
        if (!bStatus && reply.attrs.IsFolder()) {
            CFtpFindData& entry = m_entries[pending.nEntry];
            entry.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
            entry.m_bSymlink = false;
            m_arrLinkFolders.push_back(pending.nEntry);
        }
        SendLinkLookups();
        return Conclude();
    case Kind::LinkPath:
        if (reply.nType == sftp::kName && !reply.arrNames.empty())
            m_entries[pending.nEntry].m_strUnique = reply.arrNames.front().strName;
        else if (!bStatus)
            return Broken(strUnexpected + " to REALPATH");
        SendLinkLookups();
        return Conclude();
    }
    return Outcome::Going;
}

void CSftpListing::TakeReads() {
    // The state test stops taking once end of file is seen, so batches answered after it are never
    // added.
    while (!m_reads.empty() && m_reads.front().bAnswered && m_state == State::Reading) {
        Read read = std::move(m_reads.front());
        m_reads.pop_front();
        TakeNames(read.arrNames);
        if (read.bEnd) {
            // What is still in flight answers "end of file" too; nothing waits for it.
            Enter(State::Finishing);
            CloseHandle();
        }
    }
}

void CSftpListing::TakeNames(std::vector<sftp::CName>& arrNames) {
    for (sftp::CName& name : arrNames) {
        // "." and ".." are skipped silently. Names that cannot be joined into a path are counted
        // instead, for a note in the result.
        if (name.strName == "." || name.strName == "..")
            continue;
        if (name.strName.empty() ||
            name.strName.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            ++m_nOddNames;
            continue;
        }
        m_entries.push_back(FindData(name));
        if (m_entries.back().m_bSymlink)
            m_linksToLookUp.push_back(m_entries.size() - 1);
    }
    SendLinkLookups();
}

// Where links lead (to a folder, and which), a few at a time: a folder of many links asks no
// more of the connection at once than a few folders do.
void CSftpListing::SendLinkLookups() {
    const std::string strFolder = ServerPath(m_request.strPath);
    // Each link costs two requests, so at most kLinkLookupsInFlight links are looked up at once.
    // Each answer calls this again to send the next.
    while (!m_linksToLookUp.empty() && m_nLinkRequests < 2 * kLinkLookupsInFlight) {
        const std::size_t nEntry = m_linksToLookUp.front();
        m_linksToLookUp.pop_front();
        const std::string strPath = JoinPath(strFolder, m_entries[nEntry].m_strName);
        m_requests[m_sender.Send(sftp::kStat, strPath, false)] = {Kind::LinkStat, nEntry};
        m_requests[m_sender.Send(sftp::kRealPath, strPath, false)] = {Kind::LinkPath, nEntry};
        m_nAwaitedBesidesReads += 2;
        m_nLinkRequests += 2;
    }
}

bool CSftpListing::PastTheBound() const {
    // Both bounds are strict, so a listing of exactly nMaxListingEntries entries passes.
    return m_nBytes > m_limits.nMaxListingBytes || m_entries.size() > m_limits.nMaxListingEntries;
}

void CSftpListing::CloseHandle() {
    // The handle is cleared after CLOSE, so a later call, such as Fail after the end of the
    // folder, sends no second CLOSE.
    if (m_strHandle.empty())
        return;
    m_sender.Send(sftp::kClose, m_strHandle, true);
    m_strHandle.clear();
}

CSftpListing::Outcome CSftpListing::Conclude() {
    // READDIRs still in flight after the end are not waited for. Only OPENDIR, REALPATH, link
    // requests and queued links hold the listing back.
    if (m_state != State::Finishing || m_nAwaitedBesidesReads > 0 || !m_linksToLookUp.empty())
        return Outcome::Going;
    // Sorted so that binary_search can pick out folders reached through links.
    std::sort(m_arrLinkFolders.begin(), m_arrLinkFolders.end());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        CFtpFindData& entry = m_entries[i];
        if (entry.m_bSymlink || !(entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // Files, and links that did not lead to a folder, end with no id.
            entry.m_strUnique.clear(); // only folders are told apart by their ids
        } else if (!std::binary_search(m_arrLinkFolders.begin(), m_arrLinkFolders.end(), i) &&
                   !m_strCanonical.empty()) {
            // A long REALPATH answer is repeated in every folder's id: it counts each time.
            m_nBytes += m_strCanonical.size() + 1 + entry.m_strName.size();
            if (PastTheBound())
                return Fail(CFolderListing::Kind::NotListed, m_limits.TooLongText());
            entry.m_strUnique = JoinPath(m_strCanonical, entry.m_strName);
        }
    }
    m_result = CFolderListing{};
    m_result.arrEntries = std::move(m_entries);
    m_result.strFolderUnique = m_strCanonical;
    if (m_nOddNames > 0)
        m_result.arrNotes.push_back(
            std::to_string(m_nOddNames) +
            " entries whose names are empty or hold '/' or a NUL byte were passed over.");
    Enter(State::Ended);
    return Outcome::Ended;
}

CSftpListing::Outcome CSftpListing::Fail(CFolderListing::Kind kind, const std::string& strWhy) {
    CloseHandle();
    // NotListed is for answers that will not change, and TryAgain is for a READDIR status. Either
    // way the handle is closed first.
    m_result = kind == CFolderListing::Kind::NotListed ? CFolderListing::NotListed(strWhy)
                                                       : CFolderListing::TryAgain(strWhy, true);
    Enter(State::Ended);
    return Outcome::Ended;
}

CSftpListing::Outcome CSftpListing::Broken(const std::string& strWhy) {
    // Unlike Fail, this neither sets m_result nor closes the handle.
    m_strBroken = strWhy;
    Enter(State::Ended);
    return Outcome::Broken;
}
