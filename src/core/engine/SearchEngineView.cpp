// The view on the results (the current level, or the whole set when there is none), the ways
// results are added, and the history navigation.
#include "engine/SearchEngine.h"

#include <algorithm>
#include <cstdio>

#include "ftp/FtpUrl.h"
#include "search/NamePattern.h"
#include "text/PathText.h"

// Reading a level needs the view lock: the level's contents are appended to and permuted under
// it. The set and history locks are then taken inside it, one at a time.
int CSearchEngine::GetResultCount() const {
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    return pLevel ? int(pLevel->size()) : m_set.GetCount();
}

int CSearchEngine::ViewToSetIndex(int nViewIndex) const {
    if (nViewIndex < 0)
        return -1;
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    if (!pLevel)
        return nViewIndex < m_set.GetCount() ? nViewIndex : -1;
    return nViewIndex < int(pLevel->size()) ? int((*pLevel)[nViewIndex]) : -1;
}

std::optional<CResultItem> CSearchEngine::GetResult(int nViewIndex) const {
    return m_set.Get(ViewToSetIndex(nViewIndex));
}

// Compares in place what the set keeps of each item and copies only the candidates, so that
// finding an item again after a sort costs no copy per row.
int CSearchEngine::FindResult(const CResultItem& item) const {
    std::lock_guard view(m_viewLock);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    const int nCount = GetResultCount();
    for (int i = 0; i < nCount; ++i) {
        const int nSet = pLevel ? int((*pLevel)[i]) : i;
        {
            std::lock_guard set(m_set.Lock());
            if (nSet >= m_set.GetCount())
                continue;
            const CResultRef ref = m_set.RefAt(nSet);
            if (ref.name != item.m_strName || ref.size != item.GetSize() ||
                ref.lastWrite != item.m_ftLastWrite || ref.attributes != item.m_dwAttributes ||
                ref.folder != item.m_strFolder)
                continue;
        }
        if (m_set.Get(nSet) == item)
            return i;
    }
    return -1;
}

int CSearchEngine::FindByName(const std::string& strPattern, int nFirst, int nEnd) const {
    std::lock_guard view(m_viewLock);
    int nCount = GetResultCount();
    nFirst = std::max(nFirst, 0);
    if (nEnd < 0 || nEnd > nCount)
        nEnd = nCount;
    if (nFirst >= nEnd)
        return -1;
    CNamePattern pattern;
    pattern.Compile(strPattern);
    const CResultLevel* pLevel = m_history.GetCurrentLevel();
    std::lock_guard set(m_set.Lock());
    std::string lower;
    for (int i = nFirst; i < nEnd; ++i) {
        int nSet = pLevel ? int((*pLevel)[i]) : i;
        if (nSet >= m_set.GetCount())
            continue;
        std::string_view name = m_set.RefAt(nSet).name;
        lower.assign(name);
        for (char& c : lower)
            c = LowerAsciiChar(c);
        if (pattern.Match(lower))
            return i;
    }
    return -1;
}

std::string CSearchEngine::GetFullPath(const CResultItem& item) const {
    return JoinPath(item.m_strFolder, item.m_strName);
}

std::string CSearchEngine::GetSelectionSummary(const std::vector<CViewRange>& arrRanges) const {
    int nCount = 0;
    uint64_t nTotal = 0;
    bool bAnyFile = false;
    {
        std::lock_guard view(m_viewLock);
        const CResultLevel* pLevel = m_history.GetCurrentLevel();
        std::lock_guard set(m_set.Lock());
        const int nSetCount = m_set.GetCount();
        const int nViewCount = pLevel ? int(pLevel->size()) : nSetCount;
        for (const CViewRange& range : arrRanges) {
            const int nLast = std::min(range.nLast, nViewCount - 1);
            for (int i = std::max(range.nFirst, 0); i <= nLast; ++i) {
                const int nSet = pLevel ? int((*pLevel)[i]) : i;
                if (nSet >= nSetCount)
                    continue;
                const CResultRef ref = m_set.RefAt(nSet);
                ++nCount;
                nTotal += ref.size;
                bAnyFile |= !ref.IsFolder();
            }
        }
    }
    if (nCount == 0)
        return {};
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%d object(s) selected", nCount);
    if (bAnyFile) {
        const uint64_t nLow = nTotal & 0xFFFFFFFFu;
        char* p = buf + n;
        std::size_t nLeft = sizeof buf - std::size_t(n);
        if (nTotal >> 32)
            std::snprintf(p, nLeft, "\t%.2f GB", double(nTotal) / double(1ull << 30));
        else if (nLow <= 1024)
            std::snprintf(p, nLeft, "\t%llu bytes", static_cast<unsigned long long>(nLow));
        else if (nLow <= 1048576)
            std::snprintf(p, nLeft, "\t%llu KB", static_cast<unsigned long long>(nLow / 1024 + 1));
        else if (double m = double(nLow) / double(1 << 20); m > 1024)
            std::snprintf(p, nLeft, "\t%.2f GB", m / 1024);
        else
            std::snprintf(p, nLeft, "\t%.2f MB", m);
    }
    return buf;
}

int CSearchEngine::AddResult(const CResultItem& item) {
    int nIndex = m_set.Append(item);
    NotifyCount(nIndex + 1);
    return nIndex;
}

int CSearchEngine::AddFtpResult(const CResultItem& item, int nServer) {
    if (!m_run.PassesDateAndSize(item))
        return -1;
    int nIndex;
    int nViewCount;
    {
        std::lock_guard view(m_viewLock);
        nIndex = m_set.Append(item);
        AppendToCurrentLevel(uint32_t(nIndex), nViewCount);
        m_context.SetServerIndex(nIndex, nServer);
    }
    NotifyCount(nViewCount);
    return nIndex;
}

// Under the view lock: appends a set index to the current level and gives the view's new count.
void CSearchEngine::AppendToCurrentLevel(uint32_t nSetIndex, int& nNewCount) {
    CResultLevel* pLevel = m_history.GetCurrentLevel();
    if (!pLevel) {
        nNewCount = m_set.GetCount();
        return;
    }
    pLevel->push_back(nSetIndex);
    nNewCount = int(pLevel->size());
}

void CSearchEngine::ClearResults() {
    {
        // Joins ended workers: never while holding the view lock, which a worker may still wait on.
        std::lock_guard lock(m_workerListLock);
        m_workers.clear();
    }
    std::lock_guard view(m_viewLock);
    m_set.Clear();
    m_history.Clear();
    m_context.Clear();
}

void CSearchEngine::BuildTopLevel() {
    std::lock_guard view(m_viewLock);
    m_history.BuildTopLevel(m_set.GetCount());
}

// A move to another level forgets the sort: that level keeps the order it was left in, which
// the last sort state does not describe.
bool CSearchEngine::GoTopLevel(bool bQueryOnly) {
    if (IsRunning() || m_history.GetCurrentPosition() < 2)
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(1);
        ResetSortState();
    }
    return true;
}

bool CSearchEngine::GoBack(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition < 2)
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(nPosition - 1);
        ResetSortState();
    }
    return true;
}

bool CSearchEngine::GoForward(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition == m_history.GetLevelCount())
        return false;
    if (!bQueryOnly) {
        m_history.SetCurrentPosition(nPosition + 1);
        ResetSortState();
    }
    return true;
}

bool CSearchEngine::GetServerInfo(int nViewIndex, int& nPort, int& nLogon, std::string& strUser,
                                  std::string& strPassword) const {
    int nSet = ViewToSetIndex(nViewIndex);
    if (nSet < 0)
        return false;
    int nServer = m_context.GetServerIndex(nSet);
    if (nServer < 0 || nServer >= int(m_context.m_arrUsers.size()) ||
        nServer >= int(m_context.m_arrPasswords.size()) ||
        nServer >= int(m_context.m_arrLogonFlags.size()) ||
        nServer >= int(m_context.m_arrPorts.size()))
        return false;
    nPort = m_context.m_arrPorts[nServer];
    nLogon = m_context.m_arrLogonFlags[nServer];
    strUser = m_context.m_arrUsers[nServer];
    strPassword = m_context.m_arrPasswords[nServer];
    return true;
}

bool CSearchEngine::MakeFtpUrl(int nViewIndex, std::string& strPath, bool bWithPassword) const {
    if (m_context.m_nTarget != TARGET_FTP)
        return true;
    CFtpLogin login;
    int nLogon = 0;
    if (!GetServerInfo(nViewIndex, login.nPort, nLogon, login.strUser, login.strPassword))
        return true;
    login.bLogin = nLogon != 0;
    strPath = ::MakeFtpUrl(strPath, login, bWithPassword);
    return true;
}

bool CSearchEngine::IsFtpResult() const {
    return m_context.m_nTarget == TARGET_FTP;
}

int CSearchEngine::GetServerNumber(int nViewIndex) const {
    if (!IsFtpResult())
        return -1;
    const int nSet = ViewToSetIndex(nViewIndex);
    return nSet < 0 ? -1 : m_context.GetServerIndex(nSet);
}

std::string CSearchEngine::GetItemAddress(int nViewIndex, bool bFolder, bool bWithPassword) const {
    std::optional<CResultItem> item = GetResult(nViewIndex);
    if (!item)
        return {};
    std::string strAddress = bFolder ? item->m_strFolder : GetFullPath(*item);
    MakeFtpUrl(nViewIndex, strAddress, bWithPassword);
    return strAddress;
}
