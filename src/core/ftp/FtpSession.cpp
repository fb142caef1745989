#include "ftp/FtpSession.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "log/Log.h"
#include "text/AsciiText.h"
#include "text/PathText.h"

namespace {

using Clock = std::chrono::steady_clock;
using Fact = CFtpServerRecord::Fact;
using Outcome = CListingJobResult::Outcome;
using Command = CListingMethod::Command;
using DataMode = CListingMethod::DataMode;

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

// Bytes that would end an FTP command line early, so that the rest went out as a command.
bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasWildcard(std::string_view s) {
    return s.find_first_of("*?[") != std::string_view::npos;
}

// The host to connect to: a name, an IPv4 address or an IPv6 address (its brackets taken off);
// "" when it cannot be one.
std::string ConnectHost(std::string_view strHost) {
    if (strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    const bool bIpv6 =
        strHost.find(':') != std::string_view::npos &&
        strHost.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    if (bIpv6)
        return std::string(strHost);
    if (strHost.empty() || HasControlByte(strHost) ||
        strHost.find_first_of(" /?#@[]\\:") != std::string_view::npos)
        return std::string();
    return std::string(strHost);
}

// What two listings of one folder must agree on, entry by entry.
auto EntryKey(const CFtpFindData& e) {
    return std::tie(e.m_strName, e.m_dwAttributes, e.m_nSize, e.m_ftLastWrite);
}

bool NameLess(const CFtpFindData& a, const CFtpFindData& b) {
    return a.m_strName < b.m_strName;
}

std::vector<CFtpFindData> SortedByName(std::vector<CFtpFindData> entries) {
    std::sort(entries.begin(), entries.end(), NameLess);
    return entries;
}

// Whether STAT's listing is LIST's, give or take the hidden (dot) files a plain LIST leaves out.
bool StatListsAsList(const std::vector<CFtpFindData>& arrStatIn,
                     const std::vector<CFtpFindData>& arrListIn) {
    const std::vector<CFtpFindData> arrStat = SortedByName(arrStatIn);
    const std::vector<CFtpFindData> arrList = SortedByName(arrListIn);
    std::vector<CFtpFindData> arrOnlyStat;
    std::set_difference(arrStat.begin(), arrStat.end(), arrList.begin(), arrList.end(),
                        std::back_inserter(arrOnlyStat), NameLess);
    return arrStat.size() == arrList.size() + arrOnlyStat.size() &&
           std::all_of(arrOnlyStat.begin(), arrOnlyStat.end(),
                       [](const CFtpFindData& e) { return e.m_strName[0] == '.'; }) &&
           std::includes(arrStat.begin(), arrStat.end(), arrList.begin(), arrList.end(),
                         [](const CFtpFindData& a, const CFtpFindData& b) {
                             return EntryKey(a) < EntryKey(b);
                         });
}

bool SameEntries(const std::vector<CFtpFindData>& a, const std::vector<CFtpFindData>& b) {
    const std::vector<CFtpFindData> x = SortedByName(a), y = SortedByName(b);
    return std::equal(
        x.begin(), x.end(), y.begin(), y.end(),
        [](const CFtpFindData& l, const CFtpFindData& r) { return EntryKey(l) == EntryKey(r); });
}

// The folder's own name: the part after the last '/'.
std::string_view LastName(std::string_view strPath) {
    const std::size_t cut = strPath.rfind('/');
    return cut == std::string_view::npos ? strPath : strPath.substr(cut + 1);
}

CFolderListing NotListed(const std::string& strWhy) {
    CFolderListing listing;
    listing.kind = CFolderListing::Kind::NotListed;
    listing.strError = strWhy;
    return listing;
}

CFolderListing TryAgain(const std::string& strWhy, bool bCounts) {
    CFolderListing listing;
    listing.kind = CFolderListing::Kind::TryAgain;
    listing.strError = strWhy;
    listing.bCounts = bCounts;
    return listing;
}

CFolderListing Listed(CListingJobResult& result) {
    CFolderListing listing;
    listing.arrEntries = std::move(result.arrEntries);
    listing.strFolderUnique = result.strFolderUnique;
    if (result.nOddFactLines > 0)
        listing.arrNotes.push_back(std::to_string(result.nOddFactLines) +
                                   " MLSD line(s) held a fact without \"=\"; those facts "
                                   "were passed over.");
    // Some servers cut long listings at a limit of their own and say so only in the reply.
    if (LowerAscii(result.finalReply.strText).find("truncated") != std::string::npos) {
        listing.bCut = true;
        listing.arrNotes.push_back("the server cut the listing short: " +
                                   result.finalReply.strText);
    }
    return listing;
}

const char* const kSectionedText = "The server answered with the listings of several folders "
                                   "(\"path:\" sections), not of this one: not used";

} // namespace

CFtpSession::CFtpSession(asio::io_context& io, CFtpServerContext& server, IListingEvents& events,
                         int nNumber)
    : m_io(io), m_server(server), m_events(events),
      m_strTracePrefix(server.strLogPrefix + "#" + std::to_string(nNumber)), m_openTimer(io),
      m_testTimer(io) {}

CFtpSession::~CFtpSession() {
    Close();
}

// --- Opening -------------------------------------------------------------------------------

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
                                         "AwaitPass", "AwaitFeatures", "AwaitOpts",     "Ready"};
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
        if (CommandsGoTogether())
            send(State::AwaitPass,
                 "PASS " + (m_server.bLogin ? m_server.strPassword : kAnonymousPassword),
                 "PASS ****");
        break;
    }
    case State::AwaitPass:
        if (CommandsGoTogether())
            break; // sent with USER
        send(state, "PASS " + (m_server.bLogin ? m_server.strPassword : kAnonymousPassword),
             "PASS ****");
        break;
    case State::AwaitFeatures:
        m_bSawMlst = false;
        send(state, "FEAT", std::string(), m_server.limits.nMaxGreetingBytes);
        if (m_server.record.Pipelining() == Fact::Unknown) {
            // Two commands in one write: a server that reads one command at a time never
            // answers the second.
            m_server.record.SetPipelining(Fact::Checking);
            CReplyWaiter test;
            test.onReply = [this](const CFtpReply& reply) { OnTogetherTest(reply); };
            m_pChannel->Send("NOOP", std::move(test));
        }
        break;
    case State::AwaitOpts:
        send(state, "OPTS UTF8 ON");
        break;
    case State::Closed:
    case State::Connecting:
    case State::AwaitGreeting:
    case State::AwaitTls:
    case State::Ready:
        break;
    }
}

void CFtpSession::OnLoginReply(State forState, const CFtpReply& reply) {
    if (forState != m_state)
        return; // the reply to PASS sent ahead when USER alone logged in, or to OPTS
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
        if (reply.nCode == 331)
            return Enter(State::AwaitPass);
        if (reply.nCode == 230)
            break; // logged in without a password
        if (reply.nCode == 332)
            return FailOpen("The server asks for an account (" + reply.strText +
                            "): not supported");
        return FailOpen(reply.strText);
    case State::AwaitPass:
        if (reply.nCode != 230 && reply.nCode != 202)
            return FailOpen(reply.strText);
        break;
    case State::AwaitFeatures:
        m_server.record.SetMlsd(m_bSawMlst);
        if (m_server.record.Pipelining() == Fact::Checking) {
            // The NOOP sent with FEAT must follow soon.
            m_testTimer.expires_after(kSecondReplyWait);
            m_testTimer.async_wait([this](const asio::error_code& error) {
                if (error || m_server.record.Pipelining() != Fact::Checking)
                    return;
                // A late reply would put the connection out of step: it is opened again.
                m_server.record.SetPipelining(Fact::No);
                Open();
            });
            return;
        }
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

void CFtpSession::OnTogetherTest(const CFtpReply& reply) {
    if (m_state != State::AwaitFeatures || m_server.record.Pipelining() != Fact::Checking)
        return;
    m_testTimer.cancel();
    m_server.record.SetPipelining(reply.IsPositive() ? Fact::Yes : Fact::No);
    AfterLogin();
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
        if (m_state == State::AwaitFeatures && m_server.record.Pipelining() == Fact::Checking) {
            // A server that cannot take two commands in one write, or answers NOOP without end.
            m_server.record.SetPipelining(Fact::No);
            Open();
            return;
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
            m_events.OnListed(*this, request, NotListed(m_server.limits.TooLongText()));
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
        m_events.OnListed(*this, pTask->request, TryAgain(strWhy, bBlameFirst && bFirst));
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
    m_tasks.clear();
    m_draining.clear();
    m_openTimer.cancel();
    m_testTimer.cancel();
    if (m_pChannel)
        m_pChannel->Close();
    m_pChannel.reset();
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

// --- Listings ------------------------------------------------------------------------------

std::string CFtpSession::AbsolutePath(const std::string& strPath) const {
    // "/" for the root ("" or "/"), else the folder with one leading and no trailing slash.
    std::string_view path = strPath;
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return "/" + std::string(path);
}

bool CFtpSession::NeedsEnter(const std::string& strPath, Command command) const {
    if (command == Command::Mlsd)
        return false; // MLSD takes its argument as one path
    // A server may expand wildcards in a LIST or STAT argument, or split it at its spaces:
    // such a folder is entered and listed without an argument.
    return HasWildcard(strPath) ||
           (strPath.find(' ') != std::string::npos && m_server.record.SpacesAsIs() != Fact::Yes);
}

CListingMethod CFtpSession::ChooseMethod(const std::string& strPath, bool bAlone) const {
    const CFtpServerRecord& record = m_server.record;
    CListingMethod method;
    method.command = record.Mlsd() == Fact::Yes   ? Command::Mlsd
                     : record.Stat() == Fact::Yes ? Command::Stat
                                                  : Command::List;
    method.bEnter = NeedsEnter(strPath, method.command);
    const bool bIpv6 = m_serverAddress.is_v6();
    const bool bExtended = record.UsesExtendedPorts() || bIpv6;
    method.dataMode = record.IsPassive() ? (bExtended ? DataMode::Epsv : DataMode::Pasv)
                                         : (bExtended ? DataMode::Eprt : DataMode::Port);
    // In active mode the server answers PORT/EPRT once it has connected, which some servers
    // do while they go on with the next command: the listing waits for that answer.
    method.bTogether = record.Pipelining() == Fact::Yes && !m_bOneAtATime && record.IsPassive();
    method.bProbeQueue = method.bTogether && bAlone && method.command != Command::Stat &&
                         record.DataListingsQueued() == Fact::Unknown;
    return method;
}

bool CFtpSession::CanTake(const CFolderRequest& request) const {
    if (m_state != State::Ready || !m_draining.empty())
        return false;
    for (const std::unique_ptr<Task>& pTask : m_tasks)
        if (pTask->step != Step::List || !pTask->pJob || pTask->pJob->Method().bEnter ||
            pTask->pJob->Method().bProbeQueue)
            return false; // it goes on alone
    const int nInFlight = int(m_tasks.size());
    const CListingMethod method = ChooseMethod(request.strPath, nInFlight == 0);
    if (method.bEnter || method.bProbeQueue || !method.bTogether)
        return nInFlight == 0;
    const int nLimit = method.command == Command::Stat                     ? kStatsInFlight
                       : m_server.record.DataListingsQueued() == Fact::Yes ? kDataListingsInFlight
                                                                           : 1;
    return nInFlight < nLimit;
}

void CFtpSession::List(const CFolderRequest& request) {
    m_tasks.push_back(std::make_unique<Task>());
    Task& task = *m_tasks.back();
    task.request = request;
    const bool bLineBreak = HasLineBreakOrNul(request.strPath);
    if (bLineBreak || m_state != State::Ready) {
        // An FTP command is one line: such a path cannot be sent.
        CFolderListing listing = bLineBreak
                                     ? NotListed("The folder path holds a line break or a NUL byte")
                                     : TryAgain("Not connected", false);
        asio::post(m_io, [this, pTask = &task, listing] {
            if (HasTask(pTask))
                Finish(*pTask, listing);
        });
        return;
    }
    StartJob(task, ChooseMethod(request.strPath, m_tasks.size() == 1));
}

CListingJob::Context CFtpSession::JobContext() const {
    CDataChannel::Tls tls;
    if (m_server.tls.mode != CTlsSettings::Mode::None) {
        tls.pClient = m_server.pTlsClient.get();
        tls.strHost = ConnectHost(m_server.strHost);
        tls.pControl = &m_pChannel->Stream();
    }
    return CListingJob::Context{
        m_io, m_pChannel, m_server.limits, tls, m_serverAddress, m_localAddress, m_strTracePrefix};
}

void CFtpSession::StartJob(Task& task, const CListingMethod& method) {
    if (method.bProbeQueue)
        m_server.record.SetDataListingsQueued(Fact::Checking);
    const bool bMarker = task.step == Step::List && method.command == Command::Stat &&
                         method.bTogether && !method.bEnter;
    task.pJob = std::make_shared<CListingJob>(JobContext(), AbsolutePath(task.request.strPath),
                                              method, [this](CListingJob& job) {
                                                  if (Task* pTask = FindTask(job))
                                                      OnJobEnded(*pTask, job);
                                              });
    task.pJob->Start();
    if (!bMarker || !m_pChannel)
        return;
    // Each STAT sent together is followed by a NOOP: a reply out of its place (out of order,
    // sent twice, missing) then lands where a NOOP's belongs, and shows. The listing is used
    // once that NOOP is answered.
    task.bMarkerDue = true;
    CReplyWaiter marker;
    marker.onReply = [this, pTask = &task](const CFtpReply& reply) {
        OnMarker(HasTask(pTask) ? pTask : nullptr, reply);
    };
    m_pChannel->Send("NOOP", std::move(marker));
}

void CFtpSession::OnMarker(Task* pTask, const CFtpReply& reply) {
    if (reply.nCode != 200) {
        Drop("A reply that does not answer its command: " + reply.strText, false, true);
        return;
    }
    if (!pTask)
        return;
    pTask->bMarkerDue = false;
    if (pTask->held) {
        CFolderListing listing = std::move(*pTask->held);
        pTask->held.reset();
        Finish(*pTask, std::move(listing));
    }
}

CFtpSession::Task* CFtpSession::FindTask(const CListingJob& job) {
    for (const std::unique_ptr<Task>& pTask : m_tasks)
        if (pTask->pJob.get() == &job)
            return pTask.get();
    return nullptr;
}

bool CFtpSession::HasTask(const Task* pTask) const {
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [pTask](const std::unique_ptr<Task>& p) { return p.get() == pTask; });
}

void CFtpSession::AbandonCheck(const Task& task) {
    if (task.step == Step::CompareStat)
        m_server.record.SetStat(Fact::Unknown);
    if (task.step == Step::CompareSpaces)
        m_server.record.SetSpacesAsIs(Fact::Unknown);
    if (task.pJob && task.pJob->Method().bProbeQueue &&
        m_server.record.DataListingsQueued() == Fact::Checking)
        m_server.record.SetDataListingsQueued(Fact::Unknown);
}

void CFtpSession::RemoveTask(Task* pTask) {
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                           [pTask](const std::unique_ptr<Task>& p) { return p.get() == pTask; });
    if (it != m_tasks.end())
        m_tasks.erase(it);
}

void CFtpSession::OnJobEnded(Task& task, CListingJob& job) {
    std::shared_ptr<CListingJob> pJob = job.shared_from_this();
    if (job.IsDraining()) {
        if (m_draining.empty())
            m_tDrainSince = Clock::now();
        m_draining.push_back(pJob);
    }
    CListingJobResult& result = job.Result();
    if (job.Method().bProbeQueue) {
        m_server.record.SetDataListingsQueued(!result.bAnsweredInTurn   ? Fact::Unknown
                                              : *result.bAnsweredInTurn ? Fact::Yes
                                                                        : Fact::No);
    }
    switch (result.outcome) {
    case Outcome::Broken:
        Drop(result.strError, true, true);
        return;
    case Outcome::PortUnknown: {
        m_server.record.StopExtendedPorts();
        CListingMethod method = job.Method();
        method.dataMode = method.dataMode == DataMode::Eprt ? DataMode::Port : DataMode::Pasv;
        if (method.dataMode == DataMode::Port && !m_pChannel->Stream().LocalAddress().is_v4()) {
            Finish(task, TryAgain(result.strError, true));
            return;
        }
        StartJob(task, method);
        return;
    }
    case Outcome::DataFailed:
        if (!m_server.record.IsPassive() && job.DataNeverOpened()) {
            FallBackToPassive(result.strError);
            return;
        }
        [[fallthrough]];
    case Outcome::TooLong: {
        CFolderListing listing = result.outcome == Outcome::TooLong
                                     ? NotListed(m_server.limits.TooLongText())
                                     : TryAgain(result.strError, true);
        if (task.step == Step::CompareStat || task.step == Step::CompareSpaces) {
            AbandonCheck(task); // the folder's first listing stands
            listing = Listed(task.first);
        }
        const bool bTransferLeftOpen = job.IsDraining() && job.Method().command != Command::Stat;
        const std::string strWhy = result.strError;
        Finish(task, std::move(listing));
        // The server may still be in the transfer (waiting for a data connection that will not
        // come, or sending what is no longer read): what it answers next is not to be trusted.
        if (bTransferLeftOpen && m_state == State::Ready)
            Drop(strWhy, false, false);
        return;
    }
    case Outcome::Refused:
    case Outcome::Listed:
        break;
    }
    CFolderListing listing;
    if (Conclude(task, result, listing))
        Finish(task, std::move(listing));
}

bool CFtpSession::Conclude(Task& task, CListingJobResult& result, CFolderListing& listing) {
    const bool bListed = result.outcome == Outcome::Listed;
    const CListingMethod method = task.pJob->Method();
    CFtpServerRecord& record = m_server.record;
    const std::string& strPath = task.request.strPath;
    auto next = [&](Step step, CListingMethod nextMethod) {
        task.first = std::move(result);
        task.step = step;
        nextMethod.bProbeQueue = false; // a second listing goes alone: no test of the server
        StartJob(task, nextMethod);
        return false;
    };
    CListingMethod listMethod = method;
    listMethod.command = Command::List;
    listMethod.bEnter = NeedsEnter(strPath, Command::List);

    switch (task.step) {
    case Step::List:
        if (method.command == Command::Mlsd &&
            (!bListed || (result.arrEntries.empty() && !result.bSawOwnFolderLine)))
            return next(Step::ListAfterMlsd, listMethod); // refused, or a bare empty answer
        if (method.command == Command::Stat && (!bListed || result.bSectioned)) {
            record.SetStat(Fact::No);
            listMethod.bEnter = NeedsEnter(strPath, Command::List);
            return next(Step::ListAfterStat, listMethod);
        }
        if (!bListed) {
            listing = NotListed(result.strError);
            return true;
        }
        if (result.bSectioned) {
            listing = NotListed(kSectionedText);
            return true;
        }
        if (method.command == Command::Stat && record.StatShowsDot() && !result.bSawOwnFolderLine) {
            // This server's STAT shows a folder's own "." line: an answer without one is not a
            // folder's listing (one it may not read shows itself as one entry, a missing one
            // nothing).
            listing = NotListed("The server did not list the folder (no permission to read "
                                "it, or no such folder)");
            return true;
        }
        if (NeedsFolderCheck(task, result)) {
            task.first = std::move(result);
            StartCheckFolder(task);
            return false;
        }
        if (task.request.bStart && method.command == Command::List && record.Mlsd() != Fact::Yes &&
            record.Stat() == Fact::Unknown) {
            record.SetStat(Fact::Checking);
            CListingMethod stat = method;
            stat.command = Command::Stat;
            stat.bTogether = false;
            return next(Step::CompareStat, stat);
        }
        if (record.SpacesAsIs() == Fact::Unknown && method.command != Command::Mlsd &&
            method.bEnter && !HasWildcard(strPath) && !result.arrEntries.empty()) {
            // Once per server: a path with spaces sent as it is, against entering it.
            record.SetSpacesAsIs(Fact::Checking);
            CListingMethod asIs = method;
            asIs.bEnter = false;
            asIs.bTogether = false;
            return next(Step::CompareSpaces, asIs);
        }
        listing = Listed(result);
        return true;
    case Step::ListAfterMlsd: {
        // LIST counts when it lists something, or MLSD failed.
        const bool bMlsdListed = task.first.outcome == Outcome::Listed;
        const bool bUseList =
            bListed && !result.bSectioned && (!result.arrEntries.empty() || !bMlsdListed);
        if (!bUseList && !bMlsdListed) {
            listing = NotListed(task.first.strError);
            return true;
        }
        if (!bUseList)
            result = std::move(task.first);
        if (NeedsFolderCheck(task, result)) {
            task.first = std::move(result);
            StartCheckFolder(task);
            return false;
        }
        listing = Listed(result);
        return true;
    }
    case Step::ListAfterStat:
        listing = !bListed            ? NotListed(result.strError)
                  : result.bSectioned ? NotListed(kSectionedText)
                                      : Listed(result);
        return true;
    case Step::CompareStat:
        if (bListed && !result.bSectioned &&
            StatListsAsList(result.arrEntries, task.first.arrEntries)) {
            record.SetStat(Fact::Yes, result.bSawOwnFolderLine);
            if (CommandsGoTogether()) // the server answers commands sent together in turn
                AppendLog(m_server.strLogPrefix + ": " + std::to_string(kStatsInFlight) +
                          " STAT commands in flight per connection.");
            listing = Listed(result); // with the hidden files STAT shows too
        } else {
            record.SetStat(Fact::No);
            listing = Listed(task.first);
        }
        return true;
    case Step::CompareSpaces: {
        const bool bSame =
            bListed && !result.bSectioned && SameEntries(result.arrEntries, task.first.arrEntries);
        record.SetSpacesAsIs(bSame ? Fact::Yes : Fact::No);
        listing = Listed(task.first);
        return true;
    }
    case Step::CheckFolder:
        break;
    }
    listing = Listed(result);
    return true;
}

bool CFtpSession::NeedsFolderCheck(const Task& task, const CListingJobResult& result) const {
    // Many servers answer a listing of a file with its own line, and of a missing folder with
    // nothing: for the start folder, entering it tells.
    const std::string strPath = AbsolutePath(task.request.strPath);
    if (!task.request.bStart || strPath == "/")
        return false;
    const std::vector<CFtpFindData>& entries = result.arrEntries;
    const bool bOwnFileLine = entries.size() == 1 &&
                              !(entries[0].m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              entries[0].m_strName == LastName(strPath);
    return entries.empty() || bOwnFileLine;
}

void CFtpSession::StartCheckFolder(Task& task) {
    task.step = Step::CheckFolder;
    task.pJob.reset();
    CReplyWaiter waiter;
    Task* pTask = &task;
    waiter.onReply = [this, pTask](const CFtpReply& reply) {
        if (!HasTask(pTask))
            return;
        if (reply.IsMark() || reply.Class() == 3) {
            Drop("A reply that does not answer CWD: " + reply.strText, true, true);
            return;
        }
        Finish(*pTask, reply.IsPositive() ? Listed(pTask->first) : NotListed(reply.strText));
    };
    m_pChannel->Send("CWD " + AbsolutePath(task.request.strPath), std::move(waiter));
}

void CFtpSession::Finish(Task& task, CFolderListing listing) {
    if (task.bMarkerDue) {
        task.held = std::move(listing);
        return;
    }
    const CFolderRequest request = task.request;
    RemoveTask(&task);
    m_events.OnListed(*this, request, std::move(listing));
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
