#include "ftp/FtpSession.h"

#include <algorithm>

#include "ftp/FtpText.h"
#include "log/Log.h"
#include "text/AsciiText.h"

// The opening of a connection (its login as a state table), its failures and its end. The
// folders it lists are in FtpSessionFolders.cpp.

namespace {

using Clock = std::chrono::steady_clock;
using Fact = CFtpServerRecord::Fact;

// How long a server may take to answer the second of two commands sent together once it has
// answered the first: one that has not by then reads one command at a time.
constexpr auto kSecondReplyWait = std::chrono::seconds(2);
// How long an active-mode data connection may take to come before passive mode is used.
constexpr auto kActiveConnectWait = std::chrono::seconds(5);
// How long the replies to a failed listing's commands may take before the connection is
// opened again.
constexpr auto kDrainWait = std::chrono::seconds(5);
// The password of an anonymous login.
constexpr const char* kAnonymousPassword = "ftp@example.com";

} // namespace

CFtpSession::CFtpSession(asio::io_context& io, CFtpServerContext& server, IListingEvents& events,
                         int nNumber)
    : m_io(io), m_server(server), m_events(events),
      m_strTracePrefix(server.strLogPrefix + "#" + std::to_string(nNumber)), m_openTimer(io),
      m_testTimer(io) {}

CFtpSession::~CFtpSession() {
    Close();
}

void CFtpSession::Open() {
    Close();
    const std::string strHost = ConnectHost(m_server.strHost);
    std::string strError;
    if (strHost.empty() || m_server.nPort < 1 || m_server.nPort > 65535)
        strError =
            "Invalid host name or port: " + m_server.strHost + ":" + std::to_string(m_server.nPort);
    else if (m_server.bLogin &&
             (HasLineBreakOrNul(m_server.strUser) || HasLineBreakOrNul(m_server.strPassword)))
        // Sent as they are, the rest of such a line would reach the server as a command.
        strError = "The user name or password holds a line break or a NUL byte: not sent";
    else if (m_server.tls.mode != CTlsSettings::Mode::None && !m_server.pTlsClient)
        m_server.pTlsClient = std::make_unique<CTlsClient>(m_server.tls);
    if (strError.empty() && m_server.pTlsClient)
        strError = m_server.pTlsClient->SetupError();
    if (!strError.empty()) {
        m_state = State::Connecting;
        asio::post(m_io, [this, strError] { FailOpen(strError); });
        return;
    }
    m_pChannel = std::make_shared<CControlChannel>(
        m_io, m_server.limits, m_strTracePrefix,
        [this](CControlChannel::Failure failure, const std::string& strWhy) {
            OnChannelFailed(failure, strWhy);
        });
    Enter(State::Connecting);
    m_openTimer.expires_after(std::chrono::seconds(m_server.limits.nConnectTimeoutSeconds));
    m_openTimer.async_wait([this](const asio::error_code& error) {
        if (!error && m_state != State::Ready && m_state != State::Closed)
            FailOpen("No answer from the server within " +
                     std::to_string(m_server.limits.nConnectTimeoutSeconds) + " s");
    });
    std::weak_ptr<CControlChannel> pWeak = m_pChannel;
    m_pChannel->Stream().Connect(
        strHost, m_server.nPort, [this, pWeak, strHost](const asio::error_code& error) {
            const std::shared_ptr<CControlChannel> pChannel = pWeak.lock();
            if (!pChannel || pChannel != m_pChannel || m_state != State::Connecting)
                return;
            if (error) {
                FailOpen(CNetStream::ErrorText(error));
                return;
            }
            auto greet = [this, pChannel] {
                CReplyWaiter greeting;
                greeting.nMaxBytes = m_server.limits.nMaxGreetingBytes;
                greeting.onReply = [this](const CFtpReply& reply) {
                    OnLoginReply(State::AwaitGreeting, reply);
                };
                m_serverAddress = pChannel->Stream().RemoteAddress();
                m_localAddress = pChannel->Stream().LocalAddress();
                Enter(State::AwaitGreeting);
                pChannel->Start(std::move(greeting));
                if (LoginBeforeGreeting()) {
                    // The server reads them once it has greeted: no round trip waits for the
                    // greeting.
                    Enter(State::AwaitUser);
                    m_state = State::AwaitGreeting;
                }
            };
            if (m_server.tls.mode != CTlsSettings::Mode::Implicit) {
                greet();
                return;
            }
            pChannel->Stream().StartTls(*m_server.pTlsClient, strHost, nullptr,
                                        [this, pWeak, greet](const std::string& strTlsError) {
                                            if (pWeak.lock() != m_pChannel)
                                                return;
                                            if (strTlsError.empty())
                                                greet();
                                            else
                                                FailOpen(strTlsError);
                                        });
        });
}

bool CFtpSession::IsGreeted() const {
    return m_state != State::Closed && m_state != State::Connecting &&
           m_state != State::AwaitGreeting;
}

const char* CFtpSession::StateName(int nState) {
    static const char* const kNames[] = {"Closed",    "Connecting",    "AwaitGreeting", "AwaitAuth",
                                         "AwaitTls",  "AwaitPbsz",     "AwaitProt",     "AwaitUser",
                                         "AwaitPass", "AwaitPassEcho", "AwaitFeatures", "AwaitOpts",
                                         "Ready"};
    return kNames[nState];
}

bool CFtpSession::CommandsGoTogether() const {
    return m_server.record.Pipelining() == Fact::Yes && !m_bOneAtATime;
}

bool CFtpSession::LoginBeforeGreeting() const {
    return CommandsGoTogether() && m_server.tls.mode == CTlsSettings::Mode::None;
}

// Moves to a state of the login and sends its command.
void CFtpSession::Enter(State state) {
    if (IsDebugLogEnabled())
        AppendDebugLog(m_strTracePrefix + " login: " + StateName(int(m_state)) + " -> " +
                       StateName(int(state)));
    m_state = state;
    auto send = [this](State forState, const std::string& strCommand,
                       const std::string& strShown = std::string(), std::size_t nMax = 0) {
        CReplyWaiter waiter;
        waiter.nMaxBytes = nMax;
        waiter.onReply = [this, forState](const CFtpReply& reply) {
            OnLoginReply(forState, reply);
        };
        if (forState == State::AwaitFeatures)
            waiter.onLine = [this](const CFtpReplyReader::Line& line) { OnFeatureLine(line); };
        m_pChannel->Send(strCommand, std::move(waiter), strShown);
    };
    auto sendFeatures = [this, &send] {
        m_bFeatSent = true;
        m_bSawMlst = false;
        send(State::AwaitFeatures, "FEAT", std::string(), m_server.limits.nMaxGreetingBytes);
    };
    switch (state) {
    case State::AwaitAuth:
        send(state, "AUTH TLS");
        break;
    case State::AwaitPbsz:
        send(state, "PBSZ 0");
        break;
    case State::AwaitProt:
        send(state, "PROT P");
        break;
    case State::AwaitUser: {
        const std::string strUser = m_server.bLogin ? m_server.strUser : "anonymous";
        send(state, "USER " + strUser);
        if (m_server.record.Pipelining() == Fact::Unknown && !m_bOneAtATime)
            m_server.record.SetPipelining(Fact::Checking); // the test: PASS goes with it
        m_tUserSent = Clock::now();
        if (CommandsGoTogether() || m_server.record.Pipelining() == Fact::Checking) {
            send(State::AwaitPass,
                 "PASS " + (m_server.bLogin ? m_server.strPassword : kAnonymousPassword),
                 "PASS ****");
            // The capabilities come with the login's answer: the first listing needs no round
            // trip of its own for them.
            if (m_server.record.Mlsd() == Fact::Unknown)
                sendFeatures();
        }
        break;
    }
    case State::AwaitPass:
        if (CommandsGoTogether() || m_server.record.Pipelining() == Fact::Checking)
            break; // sent with USER
        send(state, "PASS " + (m_server.bLogin ? m_server.strPassword : kAnonymousPassword),
             "PASS ****");
        break;
    case State::AwaitFeatures:
        if (!m_bFeatSent) // else it went with the login
            sendFeatures();
        break;
    case State::AwaitOpts:
        send(state, "OPTS UTF8 ON");
        break;
    case State::Closed:
    case State::Connecting:
    case State::AwaitGreeting:
    case State::AwaitTls:
    case State::AwaitPassEcho:
    case State::Ready:
        break;
    }
}

void CFtpSession::OnLoginReply(State forState, const CFtpReply& reply) {
    const bool bPassEcho = forState == State::AwaitPass && m_state == State::AwaitPassEcho;
    if (forState != m_state && !bPassEcho)
        return; // the reply to OPTS, which counts for nothing
    switch (m_state) {
    case State::AwaitGreeting:
        if (reply.IsMark())
            return; // "120 ready in n minutes": the greeting follows
        if (reply.nCode != 220)
            return FailOpen(reply.strText);
        if (m_server.tls.mode == CTlsSettings::Mode::Explicit)
            return Enter(State::AwaitAuth);
        if (m_server.tls.mode == CTlsSettings::Mode::Implicit)
            return Enter(State::AwaitPbsz); // protected data connections are still asked for
        if (LoginBeforeGreeting()) {
            m_state = State::AwaitUser; // USER and PASS went out already
            return;
        }
        return Enter(State::AwaitUser);
    case State::AwaitAuth:
        if (reply.nCode != 234)
            return FailOpen("the server does not offer FTP over TLS (AUTH TLS: " + reply.strText +
                            ")");
        m_state = State::AwaitTls;
        m_pChannel->StartTls(*m_server.pTlsClient, ConnectHost(m_server.strHost),
                             [this](const std::string& strError) {
                                 if (!strError.empty())
                                     FailOpen(strError);
                                 else
                                     Enter(State::AwaitPbsz);
                             });
        return;
    case State::AwaitPbsz:
        if (!reply.IsPositive())
            return FailOpen(reply.strText);
        return Enter(State::AwaitProt);
    case State::AwaitProt:
        if (!reply.IsPositive())
            return FailOpen(reply.strText);
        return Enter(State::AwaitUser);
    case State::AwaitUser:
        if (m_server.record.Pipelining() == Fact::Checking) {
            // The first connection's USER went after the greeting: its answer is a round trip.
            m_server.record.SetRoundTrip(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_tUserSent));
            if (reply.nCode / 100 != 5)
                AwaitSecondReply();
        }
        if (reply.nCode == 331)
            return Enter(State::AwaitPass);
        if (reply.nCode == 230) {
            if (!CommandsGoTogether() && m_server.record.Pipelining() != Fact::Checking)
                break;                      // logged in without a password
            m_state = State::AwaitPassEcho; // the PASS sent with USER is answered still
            return;
        }
        if (reply.nCode == 332)
            return FailOpen("The server asks for an account (" + reply.strText +
                            "): not supported");
        return FailOpen(reply.strText);
    case State::AwaitPass:
        if (reply.nCode == 211 && m_bFeatSent)
            // FEAT's answer in PASS's place: a server that answers out of turn (one that holds
            // back a refused login's answer may answer what follows first).
            return LogInOneAtATime();
        SecondReplyCame();
        if (reply.nCode != 230 && reply.nCode != 202)
            return FailOpen(reply.strText);
        break;
    case State::AwaitPassEcho:
        SecondReplyCame(); // whatever it says: USER alone logged in
        break;
    case State::AwaitFeatures:
        m_server.record.SetMlsd(m_bSawMlst);
        break;
    case State::AwaitOpts:
        return BecomeReady();
    case State::Closed:
    case State::Connecting:
    case State::AwaitTls:
    case State::Ready:
        return;
    }
    AfterLogin();
}

void CFtpSession::AwaitSecondReply() {
    m_testTimer.expires_after(kSecondReplyWait);
    m_testTimer.async_wait([this](const asio::error_code& error) {
        if (error || m_server.record.Pipelining() != Fact::Checking)
            return;
        // A late reply would put the connection out of step: it is opened again.
        LogInOneAtATime();
    });
}

void CFtpSession::LogInOneAtATime() {
    if (m_server.record.Pipelining() == Fact::Checking)
        m_server.record.SetPipelining(Fact::No);
    m_bOneAtATime = true;
    Open();
}

void CFtpSession::SecondReplyCame() {
    if (m_server.record.Pipelining() != Fact::Checking)
        return;
    m_testTimer.cancel();
    m_server.record.SetPipelining(Fact::Yes);
}

// Logged in (or FEAT answered): what the server offers, then the listings.
void CFtpSession::AfterLogin() {
    if (m_server.record.Mlsd() == Fact::Unknown)
        return Enter(State::AwaitFeatures);
    if (CommandsGoTogether()) {
        // Its reply, whatever it is, comes before the listings' own.
        CReplyWaiter ignored;
        m_pChannel->Send("OPTS UTF8 ON", std::move(ignored));
        return BecomeReady();
    }
    Enter(State::AwaitOpts);
}

void CFtpSession::OnFeatureLine(const CFtpReplyReader::Line& line) {
    // A feature line is indented by one space as a rule: " MLST type*;size*;modify*;".
    std::string_view text = line.text;
    if (line.bFirst || line.bLast)
        return;
    if (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    m_bSawMlst = m_bSawMlst || StartsWithNoCase(text, "MLST");
}

void CFtpSession::BecomeReady() {
    m_openTimer.cancel();
    m_state = State::Ready;
    m_events.OnReady(*this);
}

void CFtpSession::FailOpen(const std::string& strError) {
    if (m_state == State::Closed)
        return;
    if (m_server.record.Pipelining() == Fact::Checking)
        m_server.record.SetPipelining(Fact::Unknown); // the next connection tests it
    Close();
    m_events.OnClosed(*this, strError);
}

void CFtpSession::OnChannelFailed(CControlChannel::Failure failure, const std::string& strWhy) {
    if (m_state != State::Ready) {
        if ((m_state == State::AwaitUser || m_state == State::AwaitPass) &&
            m_server.record.Pipelining() == Fact::Checking) {
            // A server that cannot take two commands in one write.
            return LogInOneAtATime();
        }
        FailOpen(strWhy);
        return;
    }
    if (failure == CControlChannel::Failure::ReplyTooLong) {
        if (m_draining.empty() && !m_tasks.empty() && m_tasks.front()->pJob &&
            m_tasks.front()->pJob->GetState() == CListingJob::State::AwaitStat) {
            // The STAT reply being read is the listing that went past the limits.
            Task& front = *m_tasks.front();
            const CFolderRequest request = front.request;
            RemoveTask(&front);
            m_events.OnListed(*this, request,
                              CFolderListing::NotListed(m_server.limits.TooLongText()));
            Drop(strWhy, false, false);
            return;
        }
        Drop(strWhy, false, true); // another reply without end: none is to be trusted here
        return;
    }
    const bool bOutOfStep = failure == CControlChannel::Failure::Broken;
    Drop(strWhy, !bOutOfStep && m_draining.empty(), bOutOfStep);
}

void CFtpSession::Drop(const std::string& strWhy, bool bBlameFirst, bool bOneAtATime) {
    m_bOneAtATime = m_bOneAtATime || bOneAtATime;
    std::deque<std::unique_ptr<Task>> tasks = std::move(m_tasks);
    m_tasks.clear();
    for (const std::unique_ptr<Task>& pTask : tasks) {
        AbandonCheck(*pTask);
        if (pTask->pJob)
            pTask->pJob->Abandon();
    }
    Close();
    bool bFirst = true;
    for (const std::unique_ptr<Task>& pTask : tasks) {
        m_events.OnListed(*this, pTask->request,
                          CFolderListing::TryAgain(strWhy, bBlameFirst && bFirst));
        bFirst = false;
    }
    m_events.OnClosed(*this, strWhy);
}

void CFtpSession::Close() {
    for (const std::unique_ptr<Task>& pTask : m_tasks)
        if (pTask->pJob)
            pTask->pJob->Abandon();
    for (const std::shared_ptr<CListingJob>& pJob : m_draining)
        pJob->Abandon();
    for (const std::shared_ptr<CRetrieveJob>& pJob : std::exchange(m_retrievals, {})) {
        if (pJob->ProbesQueue())
            m_server.record.TakeQueueTest(std::nullopt); // the test did not end
        pJob->Abandon();
    }
    m_tasks.clear();
    m_draining.clear();
    m_openTimer.cancel();
    m_testTimer.cancel();
    if (m_pChannel)
        m_pChannel->Close();
    m_pChannel.reset();
    m_bFeatSent = false;
    m_state = State::Closed;
}

void CFtpSession::Quit() {
    if (m_state == State::Ready && m_pChannel && m_tasks.empty()) {
        // The channel goes on alone until QUIT is written, and waits for no answer.
        m_pChannel->SendAndClose("QUIT");
        m_pChannel.reset();
    }
    Close();
}

void CFtpSession::Tick(Clock::time_point tNow) {
    if (m_state != State::Ready)
        return;
    m_draining.erase(std::remove_if(m_draining.begin(), m_draining.end(),
                                    [](const std::shared_ptr<CListingJob>& pJob) {
                                        return !pJob->IsDraining();
                                    }),
                     m_draining.end());
    if (!m_draining.empty() && tNow - m_tDrainSince > kDrainWait) {
        Drop("No reply after a failed listing", false, false);
        return;
    }
    const bool bActiveLate =
        !m_server.record.IsPassive() &&
        std::any_of(m_tasks.begin(), m_tasks.end(), [tNow](const std::unique_ptr<Task>& pTask) {
            return pTask->pJob && pTask->pJob->IsWaitingForData() &&
                   tNow - pTask->pJob->StartTime() > kActiveConnectWait;
        });
    if (bActiveLate)
        FallBackToPassive("The server's data connection did not come");
}

void CFtpSession::FallBackToPassive(const std::string& strWhy) {
    // The server's data connections do not come (or come only now and then, as some servers
    // lose the answer to PORT with several connections): passive mode from now on. No folder is
    // at fault; the server may still try to connect, so the connection is opened again.
    m_server.record.FallBackToPassive();
    Drop(strWhy, false, false);
}
