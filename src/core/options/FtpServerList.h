#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One FTP server entry: the values at one index of the six parallel lists.
struct CFtpItem {
    std::string m_strHost;     // "ftp://" + host name, optionally "/start/folder"; never the port
    std::string m_strUser;     // used when m_nLogonKind is 1
    std::string m_strPassword; // used when m_nLogonKind is 1, kept as typed
    int32_t m_nLogonKind = 0;  // 0 anonymous, 1 user name and password
    int32_t m_nPort = 21;
    int32_t m_nPassive = 0; // non-zero: passive transfers

    bool operator==(const CFtpItem&) const = default;
};

// The FTP server list as six parallel columns of equal length, in list order (the order in which
// a search serves the servers).
struct CFtpServerList {
    std::vector<std::string> m_arrHosts;
    std::vector<std::string> m_arrUsers;
    std::vector<std::string> m_arrPasswords;
    std::vector<int32_t> m_arrLogonKinds;
    std::vector<int32_t> m_arrPorts;
    std::vector<int32_t> m_arrPassive;

    int GetCount() const { return int(m_arrHosts.size()); }
    CFtpItem GetItem(int i) const;
    // Appends one entry to all six columns, as it is (no normalisation).
    void Append(const CFtpItem& item);
    // Removes entry i from all six columns.
    void RemoveAt(int i);
    void Clear();

    bool operator==(const CFtpServerList&) const = default;
};
