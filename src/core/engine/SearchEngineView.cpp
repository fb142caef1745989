// The view on the results (the current level, or the whole set when there is none), the ways
// results are added, and the history navigation.
#include "engine/SearchEngine.h"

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

int CSearchEngine::FindResult(const CResultItem& item) const {
    std::lock_guard view(m_viewLock);
    int nCount = GetResultCount();
    for (int i = 0; i < nCount; ++i) {
        std::optional<CResultItem> candidate = GetResult(i);
        if (candidate && *candidate == item)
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

std::string CSearchEngine::GetSelectionSummary(const std::vector<int>& arrViewIndexes) const {
    int nCount = 0;
    uint64_t nTotal = 0;
    bool bAnyFile = false;
    for (int nView : arrViewIndexes) {
        std::optional<CResultItem> item = GetResult(nView);
        if (!item)
            continue;
        ++nCount;
        nTotal += item->GetSize();
        bAnyFile |= !item->IsFolder();
    }
    if (nCount == 0)
        return {};
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%d object(s) selected", nCount);
    if (bAnyFile) {
        const uint64_t nLow = nTotal & 0xFFFFFFFFu;
        char* p = buf + n;
        std::size_t nLeft = sizeof buf - n;
        if (nTotal >> 32)
            std::snprintf(p, nLeft, "\t%.2f GB", double(nTotal) / double(1ull << 30));
        else if (nLow <= 1024)
            std::snprintf(p, nLeft, "\t%llu bytes", (unsigned long long)nLow);
        else if (nLow <= 1048576)
            std::snprintf(p, nLeft, "\t%llu KB", (unsigned long long)(nLow / 1024 + 1));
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

bool CSearchEngine::GoTopLevel(bool bQueryOnly) {
    if (IsRunning() || m_history.GetCurrentPosition() < 2)
        return false;
    if (!bQueryOnly)
        m_history.SetCurrentPosition(1);
    return true;
}

bool CSearchEngine::GoBack(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition < 2)
        return false;
    if (!bQueryOnly)
        m_history.SetCurrentPosition(nPosition - 1);
    return true;
}

bool CSearchEngine::GoForward(bool bQueryOnly) {
    int nPosition = m_history.GetCurrentPosition();
    if (IsRunning() || nPosition == m_history.GetLevelCount())
        return false;
    if (!bQueryOnly)
        m_history.SetCurrentPosition(nPosition + 1);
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
