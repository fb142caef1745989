/*
 * Holds the server list as six vectors that every mutator changes together, so one index names one
 * whole entry. InsertServer, and Edit through it, normalises the host; Append does not. Edit and
 * RemoveSelected return the index the list box should select afterwards.
 */
#include "options/FtpServerList.h"

#include <algorithm>

#include "text/PathText.h"

// There is no bounds check: i must be below GetCount().
CFtpItem CFtpServerList::GetItem(int i) const {
    return CFtpItem{m_arrHosts[i],      m_arrUsers[i], m_arrPasswords[i],
                    m_arrLogonKinds[i], m_arrPorts[i], m_arrPassive[i]};
}

void CFtpServerList::Append(const CFtpItem& item) {
    m_arrHosts.push_back(item.m_strHost);
    m_arrUsers.push_back(item.m_strUser);
    m_arrPasswords.push_back(item.m_strPassword);
    m_arrLogonKinds.push_back(item.m_nLogonKind);
    m_arrPorts.push_back(item.m_nPort);
    m_arrPassive.push_back(item.m_nPassive);
}

void CFtpServerList::RemoveAt(int i) {
    m_arrHosts.erase(m_arrHosts.begin() + i);
    m_arrUsers.erase(m_arrUsers.begin() + i);
    m_arrPasswords.erase(m_arrPasswords.begin() + i);
    m_arrLogonKinds.erase(m_arrLogonKinds.begin() + i);
    m_arrPorts.erase(m_arrPorts.begin() + i);
    m_arrPassive.erase(m_arrPassive.begin() + i);
}

void CFtpServerList::Clear() {
    *this = CFtpServerList{};
}

std::string CFtpServerList::NormalizeHost(std::string_view strHost) {
    std::string_view prefix = kFtpScheme;
    std::string_view rest = strHost;
    if (HasFtpScheme(strHost)) {
        prefix = strHost.substr(0, FtpSchemeLength(strHost)); // keeps the letter case as typed
        rest.remove_prefix(prefix.size());
    }
    rest = StripTrailingSeparators(rest);
    if (rest.empty())
        return std::string();
    return std::string(prefix) + std::string(rest);
}

bool CFtpServerList::InsertServer(int nIndex, CFtpItem item) {
    item.m_strHost = NormalizeHost(item.m_strHost);
    // The host is normalised before the checks; either failure leaves all six columns unchanged.
    if (item.m_strHost.empty() || nIndex < 0 || nIndex > GetCount())
        return false;
    m_arrHosts.insert(m_arrHosts.begin() + nIndex, std::move(item.m_strHost));
    m_arrUsers.insert(m_arrUsers.begin() + nIndex, std::move(item.m_strUser));
    m_arrPasswords.insert(m_arrPasswords.begin() + nIndex, std::move(item.m_strPassword));
    m_arrLogonKinds.insert(m_arrLogonKinds.begin() + nIndex, item.m_nLogonKind);
    m_arrPorts.insert(m_arrPorts.begin() + nIndex, item.m_nPort);
    m_arrPassive.insert(m_arrPassive.begin() + nIndex, item.m_nPassive);
    return true;
}

int CFtpServerList::Edit(int nIndex, const CFtpItem& item) {
    if (nIndex < 0 || nIndex >= GetCount())
        return -1;
    RemoveAt(nIndex);
    // InsertServer's result is not checked. With an empty host the entry stays removed, so 3
    // entries and nIndex 2 give a count of 2 and a return of 1.
    InsertServer(nIndex, item);
    return std::min(nIndex, GetCount() - 1);
}

int CFtpServerList::RemoveSelected(std::vector<int> arrIndexes) {
    // Sorting and dropping repeats means each entry is removed once, in ascending order, which the
    // shift below needs.
    std::sort(arrIndexes.begin(), arrIndexes.end());
    arrIndexes.erase(std::unique(arrIndexes.begin(), arrIndexes.end()), arrIndexes.end());
    int nRemoved = 0;
    int nPlace = -1;
    for (int nIndex : arrIndexes) {
        if (nIndex < 0 || nIndex >= GetCount() + nRemoved)
            continue;
        // Indexes {3, 1} of 5 entries: 1 goes first, then the original 3 sits at 2. Three entries
        // remain, and min(2, 2) = 2 selects the entry that followed it.
        nPlace = nIndex - nRemoved; // where the entry is, with the earlier ones gone
        RemoveAt(nPlace);
        ++nRemoved;
    }
    if (nRemoved == 0)
        return -1;
    return std::min(nPlace, GetCount() - 1);
}
