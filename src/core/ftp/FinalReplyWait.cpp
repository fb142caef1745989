#include "ftp/FinalReplyWait.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace {

// Whether the connection's peer has ended what it sends, cleanly (all of it has come, read or
// not): not a failed or reset connection, which curl must see for itself.
bool HasEnded(curl_socket_t socket) {
    pollfd entry{socket, POLLRDHUP, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLRDHUP) != 0 &&
           (entry.revents & (POLLERR | POLLHUP)) == 0;
}

// Whether the text holds a whole final reply line: "226 ..." (not a preliminary "150 ...", not
// a line inside a multi-line reply).
bool HoldsFinalReply(std::string_view text) {
    for (std::size_t nEnd; (nEnd = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(nEnd + 1)) {
        const std::string_view line = text.substr(0, nEnd);
        if (line.size() >= 4 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' &&
            line[1] <= '9' && line[2] >= '0' && line[2] <= '9' && line[3] == ' ')
            return true;
    }
    return false;
}

} // namespace

void CFinalReplyWait::Attach(CURL* pEasy) {
    curl_easy_setopt(pEasy, CURLOPT_SOCKOPTFUNCTION, &CFinalReplyWait::OnSocketMade);
    curl_easy_setopt(pEasy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(pEasy, CURLOPT_CLOSESOCKETFUNCTION, &CFinalReplyWait::OnSocketClose);
    curl_easy_setopt(pEasy, CURLOPT_CLOSESOCKETDATA, this);
}

void CFinalReplyWait::Restart() {
    m_control = CURL_SOCKET_BAD;
    m_nReplyBytes = 0;
    m_nLowWater = 1;
}

int CFinalReplyWait::OnSocketMade(void* pUser, curl_socket_t socket, curlsocktype purpose) {
    // curl closes a socket it accepted (an active-mode data connection) without telling, and
    // its number may soon belong to another connection: such a socket is not followed, and
    // curl steps as usual there.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    CFinalReplyWait& self = *static_cast<CFinalReplyWait*>(pUser);
    self.m_arrSockets.push_back(Socket{socket, false});
    if (self.m_control == CURL_SOCKET_BAD)
        self.m_control = socket; // curl connects the control connection before any data one
    return CURL_SOCKOPT_OK;
}

int CFinalReplyWait::OnSocketClose(void* pUser, curl_socket_t socket) {
    CFinalReplyWait& self = *static_cast<CFinalReplyWait*>(pUser);
    std::erase_if(self.m_arrSockets, [socket](const Socket& s) { return s.socket == socket; });
    if (socket == self.m_control) {
        // A failed attempt (another may be under way: the oldest left), or the end of the
        // connection (curl may open a new one by itself).
        self.Restart();
        if (!self.m_arrSockets.empty())
            self.m_control = self.m_arrSockets.front().socket;
    }
    return close(socket);
}

void CFinalReplyWait::BeginTransfer() {
    std::erase_if(m_arrSockets, [this](const Socket& s) { return s.socket != m_control; });
    SetLowWater(1);
}

void CFinalReplyWait::SetLowWater(int nBytes) {
    if (nBytes != m_nLowWater && m_control != CURL_SOCKET_BAD &&
        setsockopt(m_control, SOL_SOCKET, SO_RCVLOWAT, &nBytes, sizeof nBytes) == 0)
        m_nLowWater = nBytes;
}

curl_socket_t CFinalReplyWait::SocketToAwait() {
    if (m_control == CURL_SOCKET_BAD)
        return CURL_SOCKET_BAD;
    bool bDataEnded = false;
    for (Socket& data : m_arrSockets) {
        // Once shut here, both halves are closed, and the connection shows as hung up.
        if (data.socket == m_control || !(data.bShut || HasEnded(data.socket)))
            continue;
        bDataEnded = true;
        // Some servers send their reply only once the client has closed the data connection,
        // which curl does in the very step that then waits: say it is done now. What has come
        // stays to be read.
        if (!data.bShut)
            data.bShut = shutdown(data.socket, SHUT_WR) == 0;
    }
    tcp_info info{};
    socklen_t nSize = sizeof info;
    int nUnread = 0;
    char buffer[1024];
    bool bHold = bDataEnded && getsockopt(m_control, IPPROTO_TCP, TCP_INFO, &info, &nSize) == 0 &&
                 nSize >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t) &&
                 ioctl(m_control, FIONREAD, &nUnread) == 0 && nUnread < int(sizeof buffer) &&
                 info.tcpi_bytes_received - uint64_t(nUnread) == m_nReplyBytes;
    if (bHold && nUnread > 0) {
        const ssize_t nPeeked = recv(m_control, buffer, std::size_t(nUnread), MSG_PEEK);
        bHold = nPeeked == nUnread && !HoldsFinalReply(std::string_view(buffer, nUnread));
    }
    // Readable once a byte more than what waits now has come; as usual when curl steps.
    SetLowWater(bHold ? nUnread + 1 : 1);
    return bHold ? m_control : CURL_SOCKET_BAD;
}
