/*
 * Runs one SFTP connection: it logs in through libssh2 over a CSshTransport, then carries a walk's
 * listings and file reads over a single channel. Drive runs the opening as a state machine,
 * calling Step until the state stops changing. A step that meets LIBSSH2_ERROR_EAGAIN returns, and
 * is repeated when the transport calls Drive again. Once Ready, Queue appends requests to
 * m_strOutput and maps each id to the listing that sent it (m_nSendingFor, set around every call
 * into a listing). Pump writes that queue and feeds the bytes it reads to m_reader, and OnMessage
 * routes each reply by its id. Any broken reply or channel error leads to Drop, which closes the
 * session and asks every listing to be tried again.
 */
#include "sftp/SftpSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "log/Log.h"
#include "search/ISearchHost.h"
#include "sftp/KnownHosts.h"
#include "text/AsciiText.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the answer to a host-key question is looked for.
constexpr auto kAnswerPoll = std::chrono::milliseconds(50);
// The SFTP bytes read from the channel at once.
constexpr std::size_t kReadChunk = 65536;

// The host to connect to: brackets taken off an IPv6 address; "" when it cannot be a host.
std::string SocketHost(std::string_view strHost) {
    // Brackets are taken off only when both are present and something lies between them: "[::1]"
    // gives "::1", while "[]" is left as it is and refused below.
    if (strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    // Characters of a URL's other parts (path, query, user, brackets) and control bytes make the
    // name unusable. Colons stay allowed for IPv6 addresses.
    if (strHost.empty() || HasControlByte(strHost) ||
        strHost.find_first_of(" /?#@[]\\") != std::string_view::npos)
        return std::string();
    return std::string(strHost);
}

// The host key algorithms in the order they are offered: those of the keys known_hosts holds
// for the host first, so that the server shows a key that can be checked; only those libssh2
// has (it must not be handed a name it would take out of the list); no certificates.
std::string HostKeyPreference(LIBSSH2_SESSION* pSession,
                              const std::vector<std::string>& arrKnownTypes) {
    const char** ppSupported = nullptr;
    const int nSupported =
        libssh2_session_supported_algs(pSession, LIBSSH2_METHOD_HOSTKEY, &ppSupported);
    std::vector<std::string> arrAll;
    // Keeps this fixed order, filtered to what libssh2 reports, so arrAll holds each algorithm at
    // most once.
    for (const char* szAlgorithm :
         {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
          "rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"})
        for (int i = 0; i < nSupported; ++i)
            if (std::string_view(ppSupported[i]) == szAlgorithm)
                arrAll.push_back(szAlgorithm);
    // libssh2 hands back an allocated list only for a positive count, so it is freed only then.
    if (nSupported > 0)
        libssh2_free(pSession, static_cast<void*>(ppSupported));
    std::vector<std::string> arrOrder;
    // Known types come first, in known_hosts' order. With known types {ssh-rsa} and all seven
    // algorithms supported, the result is rsa-sha2-512, rsa-sha2-256, ssh-rsa, ssh-ed25519, then
    // the three ECDSA ones.
    for (const std::string& strType : arrKnownTypes)
        for (const std::string& strAlgorithm : arrAll)
            // An RSA key ("ssh-rsa") is shown with any of the three RSA algorithms.
            if (strAlgorithm == strType ||
                (strType == "ssh-rsa" && strAlgorithm.starts_with("rsa-sha2-")))
                arrOrder.push_back(strAlgorithm);
    // Every other supported algorithm follows, so a server whose key is not yet known still gets a
    // full offer.
    for (const std::string& strAlgorithm : arrAll)
        if (std::find(arrOrder.begin(), arrOrder.end(), strAlgorithm) == arrOrder.end())
            arrOrder.push_back(strAlgorithm);
    // The result is "" only when libssh2 reported no host key algorithm; Open then leaves
    // libssh2's own preference in place.
    std::string strList;
    for (const std::string& strAlgorithm : arrOrder)
        strList += (strList.empty() ? "" : ",") + strAlgorithm;
    return strList;
}

bool Offers(std::string_view strMethods, std::string_view strMethod) {
    // Compares whole comma-separated items only: "publickey,password" offers "password" but not
    // "pass". The loop runs until nStart passes the end, so the last item is compared too.
    for (std::size_t nStart = 0; nStart <= strMethods.size();) {
        const std::size_t nEnd = std::min(strMethods.find(',', nStart), strMethods.size());
        if (strMethods.substr(nStart, nEnd - nStart) == strMethod)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

const char* TypeName(uint8_t nType) {
    // Names for trace lines only; any type without a case shows as "?".
    switch (nType) {
    case sftp::kOpenDir:
        return "OPENDIR";
    case sftp::kReadDir:
        return "READDIR";
    case sftp::kClose:
        return "CLOSE";
    case sftp::kStat:
        return "STAT";
    case sftp::kRealPath:
        return "REALPATH";
    case sftp::kStatus:
        return "STATUS";
    case sftp::kHandle:
        return "HANDLE";
    case sftp::kName:
        return "NAME";
    case sftp::kAttrs:
        return "ATTRS";
    case sftp::kOpen:
        return "OPEN";
    case sftp::kRead:
        return "READ";
    case sftp::kData:
        return "DATA";
    default:
        return "?";
    }
}

} // namespace

CSftpSession::CSftpSession(asio::io_context& io, CSftpServerContext& server, IListingEvents& events,
                           int nNumber)
    : m_io(io), m_server(server), m_events(events),
      m_strTracePrefix(server.strLogPrefix + "#" + std::to_string(nNumber)), m_openTimer(io),
      m_answerTimer(io) {}

// Close forgets every listing and file read without telling anyone, so a session destroyed
// mid-walk reports nothing.
CSftpSession::~CSftpSession() {
    Close();
}

const char* CSftpSession::StateName(int nState) {
    static const char* const kNames[] = {
        "Closed",         "Connecting",  "Handshake",      "AwaitTrust",   "AuthMethods",
        "Authenticating", "OpenChannel", "StartSubsystem", "AwaitVersion", "Ready"};
    // The state's value indexes kNames, so kNames must keep the order of the State enumerators.
    return kNames[nState];
}

void CSftpSession::Trace(const std::string& strLine) const {
    // Writes nothing unless debug logging is on. Callers that build costly lines check
    // IsDebugLogEnabled themselves first.
    if (IsDebugLogEnabled())
        AppendDebugLog(m_strTracePrefix + " " + strLine);
}

void CSftpSession::Enter(State state) {
    // Only changes made through Enter are traced: Open and Close set m_state directly.
    Trace(std::string("login: ") + StateName(int(m_state)) + " -> " + StateName(int(state)));
    m_state = state;
}

std::string CSftpSession::Shown() const {
    return CKnownHosts::LookupName(m_server.strHost, m_server.nPort);
}

// --- Opening -------------------------------------------------------------------------------

void CSftpSession::Open() {
    // Close comes first, so a session can be opened again: an earlier transport, its listings and
    // its timers are all dropped.
    Close();
    const std::string strHost = SocketHost(m_server.strHost);
    // The state becomes Connecting even for a bad host, so the posted FailOpen finds the session
    // open and reports the failure.
    m_state = State::Connecting;
    if (strHost.empty() || m_server.nPort < 1 || m_server.nPort > 65535) {
        const std::string strError =
            "Invalid host name or port: " + m_server.strHost + ":" + std::to_string(m_server.nPort);
        // Posted rather than called: the owner hears of the failure through OnClosed only after
        // Open has returned.
        asio::post(m_io, [this, strError] { FailOpen(strError); });
        return;
    }
    m_knownHosts.Load(m_server.arrKnownHostsFiles);
    // The transport calls Drive whenever its socket can move, which resumes whichever step last
    // met EAGAIN.
    m_pTransport = std::make_shared<CSshTransport>(m_io, [this] { Drive(); });
    // One bound covers connect, handshake, login and the version exchange. It is cancelled once
    // Ready, and also while the user is being asked about a key.
    ArmOpenTimer();
    m_pTransport->Connect(strHost, m_server.nPort, [this](const asio::error_code& error) {
        // A session that closed or failed meanwhile ignores the connect result.
        if (m_state != State::Connecting)
            return;
        if (error) {
            FailOpen(CNetStream::ErrorText(error));
            return;
        }
        // Set before the handshake, because the key exchange offers the algorithms in this order.
        const std::string strOrder = HostKeyPreference(
            m_pTransport->Session(), m_knownHosts.KnownTypes(m_server.strHost, m_server.nPort));
        if (!strOrder.empty())
            libssh2_session_method_pref(m_pTransport->Session(), LIBSSH2_METHOD_HOSTKEY,
                                        strOrder.c_str());
        Enter(State::Handshake);
        Drive();
    });
}

void CSftpSession::ArmOpenTimer() {
    m_openTimer.expires_after(std::chrono::seconds(m_server.limits.nConnectTimeoutSeconds));
    m_openTimer.async_wait([this](const asio::error_code& error) {
        // A question to the user stops the clock (the timer is cancelled, then armed again).
        if (!error && m_state != State::Ready && m_state != State::Closed)
            FailOpen("No answer from the server within " +
                     std::to_string(m_server.limits.nConnectTimeoutSeconds) + " s");
    });
}

void CSftpSession::Drive() {
    // before starts at Closed, so the first Step always runs. The loop stops once a Step leaves
    // the state as it was (a wait) or closes the session.
    for (State before = State::Closed; m_state != before && m_state != State::Closed;) {
        before = m_state;
        Step();
    }
}

void CSftpSession::Step() {
    LIBSSH2_SESSION* pSession = m_pTransport->Session();
    const std::string& strUser = m_server.strUser;
    switch (m_state) {
    case State::Closed:
    case State::Connecting:
        return;
    case State::Handshake: {
        // Nonblocking: EAGAIN leaves the state at Handshake, so Drive stops and the next transport
        // event repeats the call.
        const int rc = libssh2_session_handshake(pSession, m_pTransport->NativeSocket());
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return;
        if (rc != 0)
            return FailOpen("The SSH handshake failed: " + m_pTransport->ErrorText());
        return CheckHostKey();
    }
    case State::AwaitTrust:
        // Polled, because the answer is set elsewhere through m_pAnswer. While it is Pending, a 50
        // ms timer calls Drive again.
        switch (m_pAnswer->Get()) {
        case CHostKeyAnswer::Value::Pending:
            return AwaitAnswer();
        case CHostKeyAnswer::Value::Trust:
            return OnTrustAnswer(true);
        case CHostKeyAnswer::Value::Refuse:
            return OnTrustAnswer(false);
        }
        return;
    case State::AuthMethods: {
        // Also sends the "none" login. A null result is told apart below: logged in, EAGAIN, or a
        // failure.
        const char* pszMethods =
            libssh2_userauth_list(pSession, strUser.c_str(), unsigned(strUser.size()));
        if (pszMethods) {
            m_strMethods = pszMethods;
            ListAttempts(m_strMethods);
            return Enter(State::Authenticating);
        }
        if (libssh2_userauth_authenticated(pSession))
            return Enter(State::OpenChannel); // the server let the user in without a method
        if (libssh2_session_last_errno(pSession) == LIBSSH2_ERROR_EAGAIN)
            return;
        return FailOpen("The server did not say how to log in: " + m_pTransport->ErrorText());
    }
    case State::Authenticating:
        // m_nAttempt survives an EAGAIN return, so the same attempt is retried; only a refusal
        // moves on to the next.
        for (; m_nAttempt < m_attempts.size(); ++m_nAttempt) {
            const Attempt& attempt = m_attempts[m_nAttempt];
            const int rc = TryAttempt(attempt);
            if (rc == LIBSSH2_ERROR_EAGAIN)
                return;
            if (rc == 0) {
                Trace("logged in with " + attempt.strLabel);
                // Stored in the shared context, so the next connection's ListAttempts moves this
                // label to the front.
                m_server.strAuthThatWorked = attempt.strLabel;
                return Enter(State::OpenChannel);
            }
            Trace(attempt.strLabel + " refused: " + m_pTransport->ErrorText());
            // A refusal that ended the transport ends the opening, because further attempts would
            // only fail on the dead connection.
            if (m_pTransport->Ended())
                return FailOpen(m_pTransport->ErrorText());
            m_arrTried.push_back(attempt.strLabel);
        }
        {
            // Reached when every attempt was refused or none existed, giving for example "tried
            // ~/.ssh/id_rsa, the password (it takes: publickey,password)".
            std::string strTried;
            for (const std::string& strLabel : m_arrTried)
                strTried += (strTried.empty() ? "" : ", ") + strLabel;
            return FailOpen("The server refused the login as " + strUser + ": " +
                            (strTried.empty() ? "no key or password to try" : "tried " + strTried) +
                            " (it takes: " + m_strMethods + ")");
        }
    case State::OpenChannel: {
        LIBSSH2_CHANNEL* pChannel = libssh2_channel_open_session(pSession);
        // A null channel with EAGAIN is a wait; any other null is the server's refusal.
        if (!pChannel) {
            if (libssh2_session_last_errno(pSession) == LIBSSH2_ERROR_EAGAIN)
                return;
            return FailOpen("The server refused a session channel: " + m_pTransport->ErrorText());
        }
        m_pTransport->Channel() = pChannel;
        // What the SFTP server writes to stderr is dropped, never left to fill the window.
        libssh2_channel_handle_extended_data2(pChannel, LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
        return Enter(State::StartSubsystem);
    }
    case State::StartSubsystem: {
        const int rc = libssh2_channel_subsystem(m_pTransport->Channel(), "sftp");
        if (rc == LIBSSH2_ERROR_EAGAIN)
            return;
        if (rc != 0)
            return FailOpen("The server refused the SFTP subsystem: " + m_pTransport->ErrorText());
        // INIT is queued before the state changes; the Pump below writes it and reads the VERSION
        // that answers it.
        m_strOutput = sftp::InitRequest();
        Enter(State::AwaitVersion);
        return Pump();
    }
    case State::AwaitVersion:
    case State::Ready:
        return Pump();
    }
}

// Runs after the handshake and before any login, so no credential is sent until the host key is
// accepted.
void CSftpSession::CheckHostKey() {
    std::size_t nLength = 0;
    int nType = 0;
    const char* pKey = libssh2_session_hostkey(m_pTransport->Session(), &nLength, &nType);
    if (!pKey)
        return FailOpen("The server showed no host key");
    // Kept for OnTrustAnswer, which records and appends this exact key.
    m_strHostKey.assign(pKey, nLength);
    const std::string strKey =
        CKnownHosts::KeyType(m_strHostKey) + " " + CKnownHosts::Fingerprint(m_strHostKey);
    CKnownHosts::Verdict verdict =
        m_knownHosts.Check(m_server.strHost, m_server.nPort, m_strHostKey);
    // A key the user trusted in this run stands for an unknown one only: a key known_hosts
    // calls changed or revoked is never trusted.
    if (verdict == CKnownHosts::Verdict::Unknown && m_strHostKey == m_server.strTrustedKey)
        verdict = CKnownHosts::Verdict::Known;
    Trace("host key " + strKey);
    switch (verdict) {
    case CKnownHosts::Verdict::Known:
        return Enter(State::AuthMethods);
    case CKnownHosts::Verdict::Revoked:
        return FailOpen("The host key of " + Shown() + " (" + strKey +
                        ") is revoked in known_hosts: not connecting");
    case CKnownHosts::Verdict::Changed:
        return FailOpen("WARNING: the host key of " + Shown() + " has changed: the server shows " +
                        strKey +
                        ", known_hosts holds another key for it. Someone may be "
                        "intercepting the connection, or the server's key was replaced: not "
                        "connecting. Once you know the new key is right, remove the old one "
                        "from known_hosts");
    case CKnownHosts::Verdict::Unknown:
        break;
    }
    // Accepting new keys skips the question for Unknown keys only, since Changed and Revoked keys
    // have already failed above.
    if (m_server.bAcceptNewHostKeys)
        return OnTrustAnswer(true);
    CHostKeyQuestion question;
    question.strHost = m_server.strHost;
    question.nPort = m_server.nPort;
    question.strKeyType = CKnownHosts::KeyType(m_strHostKey);
    question.strFingerprint = CKnownHosts::Fingerprint(m_strHostKey);
    if (!m_server.pHost) // no one to ask (a download): only known keys are trusted
        return OnTrustAnswer(false);
    // The answer arrives later; AwaitTrust polls for it through Step.
    m_pAnswer = m_server.pHost->AskHostKey(question);
    m_openTimer.cancel(); // the user takes the time they need
    Enter(State::AwaitTrust);
}

void CSftpSession::AwaitAnswer() {
    m_answerTimer.expires_after(kAnswerPoll);
    m_answerTimer.async_wait([this](const asio::error_code& error) {
        // A timer cancelled by Close, or a state left meanwhile, does nothing.
        if (!error && m_state == State::AwaitTrust)
            Drive();
    });
}

void CSftpSession::OnTrustAnswer(bool bTrust) {
    const std::string strKey =
        CKnownHosts::KeyType(m_strHostKey) + " " + CKnownHosts::Fingerprint(m_strHostKey);
    if (!bTrust)
        return FailOpen("The host key of " + Shown() + " is not known: " + strKey +
                        ". Not trusted: not connecting");
    // Recorded in the context before appending, so later connections of this walk accept the key
    // even when the file cannot be written.
    m_server.strTrustedKey = m_strHostKey;
    const std::string& strFile = m_server.arrKnownHostsFiles.front();
    const std::string strError =
        CKnownHosts::Append(strFile, m_server.strHost, m_server.nPort, m_strHostKey);
    AppendLog(m_server.strLogPrefix + ": " +
              (strError.empty()
                   ? "the host key " + strKey + " was added to " + strFile + "."
                   : "the host key " + strKey +
                         " is trusted for this search; it could not be added to known_hosts: " +
                         strError));
    // Only a question cancelled the timer. When trust came from bAcceptNewHostKeys, the first
    // timer is still running and is not armed twice.
    if (m_state == State::AwaitTrust)
        ArmOpenTimer(); // the opening's bound again, once the user has answered
    Enter(State::AuthMethods);
}

void CSftpSession::ListAttempts(const std::string& strMethods) {
    // The attempt order is agent keys, then readable key files, then password and
    // keyboard-interactive. Each kind is used only if the server lists its method, and the last
    // two only when a password is set.
    m_attempts.clear();
    m_nAttempt = 0;
    m_arrTried.clear();
    if (Offers(strMethods, "publickey")) {
        // The agent is asked only when SSH_AUTH_SOCK is set.
        LIBSSH2_AGENT* pAgent = std::getenv("SSH_AUTH_SOCK") ? m_pTransport->Agent() : nullptr;
        if (pAgent && libssh2_agent_connect(pAgent) == 0 &&
            libssh2_agent_list_identities(pAgent) == 0) {
            libssh2_agent_publickey* pIdentity = nullptr;
            // Each call returns the identity after the one passed in, starting from null, and a
            // nonzero result ends the walk. The identity pointers are kept for TryAttempt.
            while (libssh2_agent_get_identity(pAgent, &pIdentity, pIdentity) == 0)
                m_attempts.push_back({Attempt::Kind::AgentKey,
                                      std::string("the agent's key \"") +
                                          (pIdentity->comment ? pIdentity->comment : "") + "\"",
                                      pIdentity, std::string()});
        }
        for (const char* szName : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            const std::string strPath = m_server.strSshFolder + "/" + szName;
            // Only files readable now are listed; a key file with a passphrase is still listed and
            // fails in TryAttempt.
            if (access(strPath.c_str(), R_OK) == 0)
                m_attempts.push_back(
                    {Attempt::Kind::KeyFile, "~/.ssh/" + std::string(szName), nullptr, strPath});
        }
    }
    if (!m_server.strPassword.empty()) {
        if (Offers(strMethods, "password"))
            m_attempts.push_back({Attempt::Kind::Password, "the password", nullptr, {}});
        if (Offers(strMethods, "keyboard-interactive"))
            m_attempts.push_back({Attempt::Kind::Keyboard, "keyboard-interactive", nullptr, {}});
    }
    // Moves the attempt that logged in last time to the front and keeps the rest in order. If the
    // password worked before, it is tried before any key.
    std::stable_partition(m_attempts.begin(), m_attempts.end(), [this](const Attempt& a) {
        return a.strLabel == m_server.strAuthThatWorked;
    });
}

int CSftpSession::TryAttempt(const Attempt& attempt) {
    LIBSSH2_SESSION* pSession = m_pTransport->Session();
    const std::string& strUser = m_server.strUser;
    const std::string& strPassword = m_server.strPassword;
    // Each branch returns libssh2's code: 0 means logged in, EAGAIN means call again with the same
    // attempt, and anything else is a refusal.
    switch (attempt.kind) {
    case Attempt::Kind::AgentKey:
        return libssh2_agent_userauth(m_pTransport->Agent(), strUser.c_str(), attempt.pIdentity);
    case Attempt::Kind::KeyFile:
        // "": no passphrase (a key that has one is refused, never asked for on a terminal).
        return libssh2_userauth_publickey_fromfile_ex(pSession, strUser.c_str(),
                                                      unsigned(strUser.size()), nullptr,
                                                      attempt.strPath.c_str(), "");
    case Attempt::Kind::Password:
        return libssh2_userauth_password_ex(pSession, strUser.c_str(), unsigned(strUser.size()),
                                            strPassword.c_str(), unsigned(strPassword.size()),
                                            nullptr);
    case Attempt::Kind::Keyboard:
        // The transport's prompt callback answers every prompt with this password.
        m_pTransport->SetKeyboardAnswer(strPassword);
        return libssh2_userauth_keyboard_interactive_ex(
            pSession, strUser.c_str(), unsigned(strUser.size()), &CSshTransport::AnswerPrompts);
    }
    return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
}

void CSftpSession::FailOpen(const std::string& strError) {
    // Once Closed this does nothing, so a failure seen twice (a timer and a callback) reaches
    // OnClosed only once.
    if (m_state == State::Closed)
        return;
    Close();
    // The owner is told after Close, so the session is already Closed when it hears.
    m_events.OnClosed(*this, strError);
}

// --- The channel ---------------------------------------------------------------------------

void CSftpSession::Pump() {
    const std::shared_ptr<CSshTransport> pTransport = m_pTransport; // alive while this runs
    LIBSSH2_CHANNEL* pChannel = pTransport->Channel();
    // One 64 KiB buffer per call, reused for every read.
    std::string strChunk(kReadChunk, '\0');
    // Loops while anything moved, written or read. A read that meets EAGAIN after a write still
    // loops; when both sides are idle the loop ends until the transport calls Drive.
    for (bool bMoved = true; bMoved;) {
        const ssize_t nWritten = WriteQueued();
        if (nWritten < 0)
            return Drop(pTransport->ErrorText(), 0);
        bMoved = nWritten > 0;
        const ssize_t n = libssh2_channel_read(pChannel, strChunk.data(), strChunk.size());
        if (n == LIBSSH2_ERROR_EAGAIN)
            continue;
        if (n < 0)
            return Drop(pTransport->ErrorText(), 0);
        // Zero bytes without EOF means nothing more yet; the loop goes on only if the write moved.
        if (n == 0) {
            if (libssh2_channel_eof(pChannel))
                return Drop("The server closed the SFTP channel", 0);
            continue;
        }
        bMoved = true;
        m_reader.Feed(std::string_view(strChunk.data(), std::size_t(n)));
        std::string_view message;
        // Every whole message is handled before the next read, so the reader never holds more than
        // one partial message.
        while (m_reader.Next(message)) {
            OnMessage(message);
            if (m_state != State::Ready && m_state != State::AwaitVersion)
                return; // dropped, or failed to open
        }
        // A refused length: if the partial message's id has arrived, Asker blames the listing that
        // sent it.
        if (!m_reader.Error().empty())
            return Drop("The server sent " + m_reader.Error(), Asker(m_reader.Partial()));
    }
}

void CSftpSession::OnMessage(std::string_view message) {
    // Set before parsing, so even a malformed message counts as hearing from the server for Tick.
    m_tLastReply = Clock::now();
    sftp::CReply reply;
    std::string strError;
    if (!sftp::ParseReply(message, reply, strError))
        return Drop("The server sent " + strError, Asker(message));
    // Before Ready, the only acceptable message is VERSION, and its number must be exactly 3.
    if (m_state == State::AwaitVersion) {
        if (reply.nType != sftp::kVersion)
            return FailOpen("The server's SFTP subsystem answered INIT with a message of type " +
                            std::to_string(reply.nType));
        if (reply.nVersion != 3)
            return FailOpen("The server speaks SFTP version " + std::to_string(reply.nVersion) +
                            "; this client speaks version 3");
        m_openTimer.cancel();
        Enter(State::Ready);
        m_events.OnReady(*this);
        return;
    }
    // VERSION carries no id (nId stays 0), so it is never matched to a request.
    const auto it = reply.nType == sftp::kVersion ? m_requests.end() : m_requests.find(reply.nId);
    if (it == m_requests.end())
        return Drop("The server answered a request that was not sent or was answered already (" +
                        std::string(TypeName(reply.nType)) + " " + std::to_string(reply.nId) + ")",
                    0);
    // 0 marks a reply nobody waits for, such as a CLOSE or a request sent outside any listing;
    // kFileSerial marks the file read.
    const uint64_t nListing = it->second;
    // Erased before dispatch, so a second reply with the same id is a protocol error.
    m_requests.erase(it);
    if (nListing == kFileSerial)
        return OnFileReply(reply.nId, reply);
    if (IsDebugLogEnabled())
        Trace(std::string("< ") + TypeName(reply.nType) + " " + std::to_string(reply.nId) +
              (reply.nType == sftp::kName ? " (" + std::to_string(reply.arrNames.size()) + " names)"
               : reply.nType == sftp::kStatus ? " " + sftp::StatusText(reply.nStatus)
                                              : std::string()));
    const auto itListing = m_listings.find(nListing);
    if (itListing == m_listings.end())
        return; // a CLOSE, or a request of a listing that has ended
    // Requests the listing sends while handling this reply are tied to its serial.
    m_nSendingFor = nListing;
    const CSftpListing::Outcome outcome =
        itListing->second->OnReply(reply.nId, reply, message.size());
    m_nSendingFor = 0;
    switch (outcome) {
    case CSftpListing::Outcome::Going:
        return;
    case CSftpListing::Outcome::Ended:
        return Finish(nListing);
    case CSftpListing::Outcome::Broken:
        return Drop(itListing->second->BrokenText(), nListing);
    }
}

uint64_t CSftpSession::Asker(std::string_view message) const {
    // A message that cannot be read still names its request where its id came.
    if (message.size() < 5)
        return 0;
    uint32_t nId = 0;
    for (std::size_t i = 1; i < 5; ++i)
        nId = (nId << 8) | uint8_t(message[i]);
    const auto it = m_requests.find(nId);
    return it == m_requests.end() ? 0 : it->second;
}

uint32_t CSftpSession::Queue(sftp::Type type, const std::function<std::string(uint32_t nId)>& make,
                             std::string_view detail, bool bAnswerIgnored) {
    // Ids count up from m_nNextId. The request is only appended to m_strOutput here; callers
    // outside Pump must call WriteOutput to send it.
    const uint32_t nId = m_nNextId++;
    m_strOutput += make(nId);
    // 0 means no one waits: OnMessage erases the entry and drops the reply.
    m_requests[nId] = bAnswerIgnored ? 0 : m_nSendingFor;
    if (IsDebugLogEnabled())
        Trace(std::string("> ") + TypeName(type) + " " + std::to_string(nId) +
              (detail.empty() ? std::string() : " " + std::string(detail)));
    return nId;
}

uint32_t CSftpSession::Send(sftp::Type type, std::string_view arg, bool bAnswerIgnored) {
    // Handles are raw bytes, so READDIR and CLOSE are traced without their argument.
    const bool bShowArg = type != sftp::kReadDir && type != sftp::kClose;
    return Queue(
        type, [&](uint32_t nId) { return sftp::Request(type, nId, arg); },
        bShowArg ? arg : std::string_view(), bAnswerIgnored);
}

uint32_t CSftpSession::SendOpenRead(std::string_view path) {
    return Queue(
        sftp::kOpen, [&](uint32_t nId) { return sftp::OpenReadRequest(nId, path); }, path, false);
}

uint32_t CSftpSession::SendRead(std::string_view handle, uint64_t nOffset, uint32_t nLength) {
    return Queue(
        sftp::kRead, [&](uint32_t nId) { return sftp::ReadRequest(nId, handle, nOffset, nLength); },
        "at " + std::to_string(nOffset), false);
}

void CSftpSession::Finish(uint64_t nListing) {
    const auto it = m_listings.find(nListing);
    // Copied before the listing that holds it is erased, and the owner is told last, once the map
    // no longer holds this listing.
    const CFolderRequest request = it->second->Request();
    CFolderListing listing = it->second->TakeResult();
    m_listings.erase(it);
    m_events.OnListed(*this, request, std::move(listing));
}

void CSftpSession::Drop(const std::string& strWhy, uint64_t nBlamed) {
    // Listings are moved out and the session closed before anyone is told, so handlers that call
    // List or CanTake find a Closed session.
    std::map<uint64_t, std::unique_ptr<CSftpListing>> listings = std::move(m_listings);
    m_listings.clear();
    // With no reply to blame (a channel error or a timeout), the lowest serial is blamed: serials
    // count up and the map is ordered.
    if (nBlamed == 0 && !listings.empty())
        nBlamed = listings.begin()->first; // the oldest is the likely cause
    Close();
    for (const auto& [nSerial, pListing] : listings)
        m_events.OnListed(*this, pListing->Request(),
                          CFolderListing::TryAgain(strWhy, nSerial == nBlamed));
    m_events.OnClosed(*this, strWhy);
}

// --- The walk's calls ----------------------------------------------------------------------

bool CSftpSession::CanTake(const CFolderRequest&) const {
    // At most kFoldersInFlight listings share the channel at once.
    return m_state == State::Ready && int(m_listings.size()) < kFoldersInFlight;
}

void CSftpSession::List(const CFolderRequest& request) {
    // The refusal is posted, so OnListed never runs inside the caller's List.
    if (m_state != State::Ready) {
        asio::post(m_io, [this, request] {
            m_events.OnListed(*this, request, CFolderListing::TryAgain("Not connected", false));
        });
        return;
    }
    // The idle clock starts when work arrives at an idle session, so quiet time before it is not
    // counted.
    if (m_listings.empty())
        m_tWaitingSince = Clock::now();
    const uint64_t nListing = m_nNextListing++;
    auto& pListing = m_listings[nListing];
    CSftpListing::ISender& sender = *this;
    pListing = std::make_unique<CSftpListing>(sender, request, m_server.limits);
    m_nSendingFor = nListing;
    // Start's first requests go through Send, tagged with this listing's serial, and are written
    // just below.
    pListing->Start();
    m_nSendingFor = 0;
    WriteOutput();
}

void CSftpSession::WriteOutput() {
    // Written now; replies are read when they come, and a failed channel is dropped then too
    // (never inside the caller's call).
    if (WriteQueued() < 0)
        asio::post(m_io, [this] { Drive(); });
}

ssize_t CSftpSession::WriteQueued() {
    ssize_t nWritten = 0;
    // Writes as much as the channel takes, erasing what went out. It returns the bytes written, or
    // libssh2's negative error code.
    while (!m_strOutput.empty()) {
        const ssize_t n =
            libssh2_channel_write(m_pTransport->Channel(), m_strOutput.data(), m_strOutput.size());
        if (n == LIBSSH2_ERROR_EAGAIN)
            break; // the transport calls Drive when it can take more
        if (n < 0)
            return n;
        m_strOutput.erase(0, std::size_t(n));
        nWritten += n;
    }
    return nWritten;
}

void CSftpSession::Fetch(const std::string& strPath, uint64_t nOffset,
                         std::function<bool(std::string_view)> onBytes,
                         std::function<void(CSftpFileRead::Outcome, const std::string&)> onEnded) {
    m_tWaitingSince = Clock::now();
    CSftpFileRead::ISender& sender = *this;
    m_pFile = std::make_unique<CSftpFileRead>(sender, strPath, nOffset, std::move(onBytes));
    m_onFileEnded = std::move(onEnded);
    // The file read's requests are tagged kFileSerial, which routes their replies to OnFileReply.
    m_nSendingFor = kFileSerial;
    m_pFile->Start();
    m_nSendingFor = 0;
    WriteOutput();
}

void CSftpSession::OnFileReply(uint32_t nId, const sftp::CReply& reply) {
    if (!m_pFile)
        return; // the CLOSE of a file read before
    m_nSendingFor = kFileSerial;
    const CSftpFileRead::Outcome outcome = m_pFile->OnReply(nId, reply);
    m_nSendingFor = 0;
    if (outcome == CSftpFileRead::Outcome::Going)
        return;
    // Done and Refused end only the file read; any other outcome that is not Going breaks the
    // connection, and Drop handles it.
    if (outcome == CSftpFileRead::Outcome::Done || outcome == CSftpFileRead::Outcome::Refused) {
        const std::string strError = m_pFile->Error();
        m_pFile.reset();
        // Taken out first: the owner may fetch the next file while it is told.
        auto onEnded = std::move(m_onFileEnded);
        m_onFileEnded = nullptr;
        onEnded(outcome, strError);
        return;
    }
    const std::string strWhy = m_pFile->Error(); // Drop ends the file read
    Drop(strWhy, 0);
}

void CSftpSession::Tick(Clock::time_point tNow) {
    // Only a Ready session with a listing or file read pending can time out.
    if (m_state != State::Ready || (m_listings.empty() && !m_pFile))
        return;
    // Replies, not bytes: a server that sends only SSH keep-alives answers nothing.
    const auto tHeard = std::max(m_tLastReply, m_tWaitingSince);
    // With a 60 s bound, a listing started at t whose last reply came at t+10 s is dropped once
    // Tick sees a time after t+70 s.
    if (tNow - tHeard > std::chrono::seconds(m_server.limits.nIdleTimeoutSeconds))
        Drop("No answer from the server for " +
                 std::to_string(m_server.limits.nIdleTimeoutSeconds) + " s",
             0);
}

void CSftpSession::Close() {
    // Forgets everything silently: no listing or file owner is told. FailOpen and Drop tell them
    // after calling this.
    m_listings.clear();
    m_pFile.reset();
    m_onFileEnded = nullptr;
    m_requests.clear();
    m_strOutput.clear();
    m_reader.Reset();
    m_openTimer.cancel();
    m_answerTimer.cancel();
    m_pAnswer.reset();
    m_attempts.clear();
    if (m_pTransport)
        m_pTransport->Close();
    m_pTransport.reset();
    m_state = State::Closed;
}

void CSftpSession::Quit() {
    // Only a Ready session with nothing pending hands its transport off to finish writing its
    // goodbye. In every other case Close ends the transport at once.
    if (m_state == State::Ready && m_listings.empty() && !m_pFile && m_pTransport) {
        m_pTransport->CloseAfterWrite(); // lives on until its goodbye is written
        m_pTransport.reset();
    }
    Close();
}
