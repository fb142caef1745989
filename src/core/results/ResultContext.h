#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What turns FTP results into URLs: the login data of the servers of an FTP search (copied when
// the search starts, in server order) and the server number of every result-set item.
//
// The login lists are written only while no search runs (the start of an FTP search, a clear, a
// result-file load). The server index list is appended to by the FTP workers under the engine's
// view lock and is guarded by its own lock (ServerIndexLock).
// Server numbers are stored in 16 bits (here and in the result file): a search serves at most
// this many servers.
constexpr int kMaxResultServers = 65535;

struct CResultContext {
    int32_t m_nTarget = -1; // -1 no context; 2 the results come from FTP servers
    std::vector<std::string> m_arrUsers;
    std::vector<std::string> m_arrPasswords;
    std::vector<int32_t> m_arrLogonFlags;
    std::vector<int32_t> m_arrPorts;
    std::vector<uint16_t> m_arrServerIndex; // entry i: the server of result-set item i

    std::recursive_mutex& ServerIndexLock() const { return m_serverIndexLock; }
    // Entry i of the server index list, or -1 when there is none.
    int GetServerIndex(int i) const;
    void SetServerIndex(int i, int nServer);
    // Target -1 and every list empty.
    void Clear();

private:
    mutable std::recursive_mutex m_serverIndexLock;
};
