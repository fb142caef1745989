#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One FTP server entry: the values at one index of the six parallel lists.
struct CFtpItem {
    std::string m_strHost;     // scheme ("ftp://", "ftpes://", "ftps://", "sftp://") + host name,
                               // optionally "/start/folder"; never the port
    std::string m_strUser;     // used when m_nLogonKind is 1
    std::string m_strPassword; // used when m_nLogonKind is 1, kept as typed
    int32_t m_nLogonKind = 0;  // 0 anonymous, 1 user name and password
    int32_t m_nPort = 21;
    int32_t m_nPassive = 0; // non-zero: passive transfers

    bool operator==(const CFtpItem&) const = default;
};

// The FTP server list as six parallel columns of equal length, in list order (the order in which
// a search serves the servers).
//
// The server-list file, in the archive encoding (little-endian):
//   uint32 tag (310, ignored when read); uint32 n; n entries, each: string host, uint32 port,
//   uint32 passive flag, uint32 logon kind, string user name, string password.
// A text import takes one entry from every line that begins with a server scheme
// (ParseFtpImportLine).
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

    // The host as InsertServer stores it: "ftp://" in front unless the text begins with it in
    // any letter case, trailing slashes and backslashes removed. Empty when nothing but the
    // prefix would be left.
    static std::string NormalizeHost(std::string_view strHost);
    // Inserts the entry with its host normalised at nIndex (0 .. count; the count appends).
    // False, inserting nothing, when the normalised host is empty.
    bool InsertServer(int nIndex, CFtpItem item);
    // Replaces entry nIndex as the entry dialog does: removes it, then inserts 'item' at the same
    // place (an empty host leaves the entry removed). Returns the index to select: nIndex, or the
    // last entry when nIndex is now beyond the end; -1 when the list is empty.
    int Edit(int nIndex, const CFtpItem& item);
    // Removes the entries at the given indexes (in any order; indexes that are no entry are
    // passed over). Returns the index to select: the entry that followed the last removed one,
    // or the last entry; -1 when nothing was removed or the list is now empty.
    int RemoveSelected(std::vector<int> arrIndexes);

    // Each throws CFileException; a load or import that fails leaves the list as it was.
    // Writes the server-list file, replacing it only when all is written (owner-only access:
    // it holds passwords).
    void Save(const std::string& strPath) const;
    // Replaces the list with the entries of a server-list file.
    void Load(const std::string& strPath);
    // Replaces the list with the entries of a text file of "ftp://" lines.
    void Import(const std::string& strPath);
    // Import for a path ending in ".txt" (any case), Load for every other path.
    void LoadOrImport(const std::string& strPath);

    bool operator==(const CFtpServerList&) const = default;
};
