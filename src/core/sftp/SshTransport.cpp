#include "sftp/SshTransport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace {

// libssh2's global set-up, once per process, before the first session.
void InitLibssh2() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

// libssh2 takes its I/O callbacks as object pointers.
template <class Function> void* AsPointer(Function* pFunction) {
    void* p = nullptr;
    static_assert(sizeof p == sizeof pFunction);
    std::memcpy(&p, &pFunction, sizeof p);
    return p;
}

// How long one exchange with the ssh agent may wait for its socket. The agent's calls block the
// walk's thread (libssh2 talks to it directly); an agent that asks its user to confirm, or one
// that never answers, costs at most this, then the login goes on with the next method.
constexpr int kAgentWaitMs = 10'000;

// Whether the agent's socket is ready for the events within kAgentWaitMs.
bool AgentReady(int nSocket, short nEvents) {
    pollfd fd{nSocket, nEvents, 0};
    int n = 0;
    do
        n = ::poll(&fd, 1, kAgentWaitMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

} // namespace

CSshTransport::CSshTransport(asio::io_context& io, std::function<void()> onMoved)
    : m_io(io), m_onMoved(std::move(onMoved)), m_stream(io) {}

CSshTransport::~CSshTransport() {
    FreeSession();
}

void CSshTransport::Connect(const std::string& strHost, int nPort,
                            std::function<void(const asio::error_code&)> onDone) {
    m_stream.Connect(strHost, nPort, [self = shared_from_this(), onDone](asio::error_code error) {
        if (!self->m_onMoved)
            return; // closed meanwhile: its owner may be gone
        if (!error) {
            InitLibssh2();
            self->m_pSession = libssh2_session_init_ex(nullptr, nullptr, nullptr, self.get());
            if (!self->m_pSession)
                error = asio::error::no_memory;
        }
        if (!error) {
            libssh2_session_callback_set(self->m_pSession, LIBSSH2_CALLBACK_SEND,
                                         AsPointer(&SendCallback));
            libssh2_session_callback_set(self->m_pSession, LIBSSH2_CALLBACK_RECV,
                                         AsPointer(&RecvCallback));
            libssh2_session_set_blocking(self->m_pSession, 0);
            self->m_nSocket = self->m_stream.Socket().native_handle();
            // Non-blocking already, so that libssh2 has no blocking state to put back later.
            self->m_stream.Socket().non_blocking(true, error);
            self->ReadMore();
        }
        onDone(error);
    });
}

LIBSSH2_AGENT* CSshTransport::Agent() {
    if (!m_pAgent && m_pSession)
        m_pAgent = libssh2_agent_init(m_pSession);
    return m_pAgent;
}

LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(CSshTransport::AnswerPrompts) {
    (void)name;
    (void)name_len;
    (void)instruction;
    (void)instruction_len;
    (void)prompts;
    const auto* self = static_cast<const CSshTransport*>(*abstract);
    // Every prompt gets the line's password (libssh2 frees the answers with free()).
    for (int i = 0; i < num_prompts; ++i) {
        responses[i].text = static_cast<char*>(std::malloc(self->m_strKeyboardAnswer.size() + 1));
        if (!responses[i].text) {
            responses[i].length = 0;
            continue;
        }
        std::memcpy(responses[i].text, self->m_strKeyboardAnswer.c_str(),
                    self->m_strKeyboardAnswer.size() + 1);
        responses[i].length = static_cast<unsigned int>(self->m_strKeyboardAnswer.size());
    }
}

std::string CSshTransport::ErrorText() const {
    if (!m_strEnd.empty())
        return m_strEnd;
    char* pszMessage = nullptr;
    int nLength = 0;
    if (!m_pSession || libssh2_session_last_error(m_pSession, &pszMessage, &nLength, 0) == 0 ||
        !pszMessage)
        return "Unknown SSH error";
    return std::string(pszMessage, std::size_t(nLength));
}

// libssh2 talks to the agent through the same callbacks, on the agent's own socket: that
// traffic goes to its socket as it is (a local socket, as a rule answered at once), each wait
// bounded.
LIBSSH2_SEND_FUNC(CSshTransport::SendCallback) {
    auto* self = static_cast<CSshTransport*>(*abstract);
    if (socket != self->m_nSocket) {
        if (!AgentReady(socket, POLLOUT))
            return -ETIMEDOUT;
        const ssize_t n = ::send(socket, buffer, length, flags | MSG_NOSIGNAL);
        return n < 0 ? -errno : n;
    }
    return self->TakeOutput(buffer, length);
}

LIBSSH2_RECV_FUNC(CSshTransport::RecvCallback) {
    auto* self = static_cast<CSshTransport*>(*abstract);
    if (socket != self->m_nSocket) {
        if (!AgentReady(socket, POLLIN))
            return -ETIMEDOUT;
        const ssize_t n = ::recv(socket, buffer, length, flags);
        return n < 0 ? -errno : n;
    }
    return self->GiveInput(buffer, length);
}

ssize_t CSshTransport::TakeOutput(const void* pData, std::size_t nLength) {
    if (!m_strEnd.empty())
        return -ECONNRESET;
    if (m_strOutput.size() >= kMaxBufferedBytes) {
        m_bOutputFull = true;
        return -EAGAIN;
    }
    m_strOutput.append(static_cast<const char*>(pData), nLength);
    WriteMore();
    return ssize_t(nLength);
}

ssize_t CSshTransport::GiveInput(void* pData, std::size_t nLength) {
    const std::size_t nWaiting = m_strInput.size() - m_nInputTaken;
    if (nWaiting == 0)
        return m_strEnd.empty() ? -EAGAIN : -ECONNRESET;
    const std::size_t n = std::min(nWaiting, nLength);
    std::memcpy(pData, m_strInput.data() + m_nInputTaken, n);
    m_nInputTaken += n;
    if (m_nInputTaken == m_strInput.size()) {
        m_strInput.clear();
        m_nInputTaken = 0;
    }
    ReadMore(); // reading may have paused at the bound
    return ssize_t(n);
}

void CSshTransport::ReadMore() {
    if (m_bReading || !m_strEnd.empty() || m_strInput.size() - m_nInputTaken >= kMaxBufferedBytes)
        return;
    m_bReading = true;
    m_stream.ReadSome(asio::buffer(m_buffer),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                          self->m_bReading = false;
                          if (error == asio::error::operation_aborted || !self->m_onMoved)
                              return;
                          if (error) {
                              self->End(CNetStream::ErrorText(error));
                              return;
                          }
                          self->m_strInput.erase(0, self->m_nInputTaken);
                          self->m_nInputTaken = 0;
                          self->m_strInput.append(self->m_buffer.data(), n);
                          self->ReadMore();
                          self->Moved();
                      });
}

void CSshTransport::WriteMore() {
    if (!m_strWriting.empty())
        return;
    if (m_strOutput.empty()) {
        if (m_bClosing)
            m_stream.Close();
        return;
    }
    m_strWriting.swap(m_strOutput);
    m_stream.Write(asio::buffer(m_strWriting),
                   [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                       if (error == asio::error::operation_aborted)
                           return;
                       if (error) {
                           self->End(CNetStream::ErrorText(error));
                           if (self->m_bClosing)
                               self->m_stream.Close();
                           return;
                       }
                       self->m_strWriting.clear();
                       if (self->m_bOutputFull) {
                           self->m_bOutputFull = false;
                           self->Moved();
                       }
                       self->WriteMore();
                   });
}

void CSshTransport::Moved() {
    if (!m_onMoved || m_bMovedPosted)
        return;
    m_bMovedPosted = true;
    asio::post(m_io, [self = shared_from_this()] {
        self->m_bMovedPosted = false;
        if (self->m_onMoved)
            self->m_onMoved();
    });
}

void CSshTransport::End(const std::string& strWhy) {
    if (m_strEnd.empty())
        m_strEnd = strWhy;
    Moved();
}

void CSshTransport::FreeSession() {
    // Whatever libssh2 still tries to send while it frees its objects fails at once.
    if (m_strEnd.empty())
        m_strEnd = "The connection was closed";
    if (m_pAgent) {
        libssh2_agent_disconnect(m_pAgent);
        libssh2_agent_free(m_pAgent);
        m_pAgent = nullptr;
    }
    m_pChannel = nullptr; // freed with the session
    if (m_pSession) {
        libssh2_session_free(m_pSession);
        m_pSession = nullptr;
    }
}

void CSshTransport::CloseAfterWrite() {
    m_onMoved = nullptr;
    if (m_pSession && m_strEnd.empty())
        libssh2_session_disconnect(m_pSession, "Goodbye");
    FreeSession();
    m_bClosing = true;
    WriteMore();
}

void CSshTransport::Close() {
    m_onMoved = nullptr;
    FreeSession();
    m_stream.Close();
}
