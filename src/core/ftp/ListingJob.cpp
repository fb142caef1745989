/*
 * Runs one folder listing over a shared FTP control channel as a state machine, and reports a
 * CListingJobResult through onEnded. Start sends CWD, STAT, or a port command followed by MLSD or
 * LIST, depending on the CListingMethod. Each reply is turned into an Event by a lambda given to
 * Send, and data-channel ends and timers also become Events; On feeds them to Next, which sends
 * follow-up commands and returns the new State. Succeed and Fail set the final state and call
 * onEnded. After that, replies the server still owes are drained, counted by m_nRepliesAwaited.
 */
#include "ftp/ListingJob.h"

#include <charconv>
#include <ctime>

#include "log/Log.h"

namespace {

using Outcome = CListingJobResult::Outcome;
using Command = CListingMethod::Command;
using DataMode = CListingMethod::DataMode;

// Only EPSV and PASV make this side connect out; EPRT and PORT listen before the command is sent.
bool IsPassive(DataMode mode) {
    return mode == DataMode::Epsv || mode == DataMode::Pasv;
}

// The port of an EPSV reply: "229 Entering Extended Passive Mode (|||6446|)".
std::optional<unsigned short> EpsvPort(const std::string& strText) {
    const std::size_t open = strText.find('(');
    if (open == std::string::npos || strText.size() < open + 5)
        return std::nullopt;
    // The delimiter is whatever character follows '('. The reply needs three of them before the
    // port and one after it.
    const char d = strText[open + 1]; // the delimiter, "|" as a rule
    if (strText[open + 2] != d || strText[open + 3] != d)
        return std::nullopt;
    const std::size_t end = strText.find(d, open + 4);
    unsigned nPort = 0;
    const char* pBegin = strText.data() + open + 4;
    // With no closing delimiter the range is empty, so from_chars fails and no port is returned.
    const char* pEnd = strText.data() + (end == std::string::npos ? open + 4 : end);
    auto [p, ec] = std::from_chars(pBegin, pEnd, nPort);
    if (ec != std::errc() || p != pEnd || nPort == 0 || nPort > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(nPort);
}

// The port of a PASV reply: "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)". The address in it
// is not used: data connections go to the server's own address.
std::optional<unsigned short> PasvPort(const std::string& strText) {
    // The search starts at index 4 to skip the "227 " code. For example, "(10,0,0,1,19,137)" reads
    // six numbers, and 19 * 256 + 137 gives port 5001.
    std::size_t at = strText.find_first_of("0123456789", 4);
    unsigned arrNumbers[6] = {};
    for (unsigned& n : arrNumbers) {
        if (at == std::string::npos || at >= strText.size())
            return std::nullopt;
        auto [p, ec] = std::from_chars(strText.data() + at, strText.data() + strText.size(), n);
        if (ec != std::errc() || n > 255)
            return std::nullopt;
        at = std::size_t(p - strText.data());
        // Every number except the sixth must be followed by a comma. Anything after the sixth is
        // ignored.
        if (&n != &arrNumbers[5]) {
            if (at >= strText.size() || strText[at] != ',')
                return std::nullopt;
            ++at;
        }
    }
    const unsigned nPort = arrNumbers[4] * 256 + arrNumbers[5];
    if (nPort == 0)
        return std::nullopt;
    return static_cast<unsigned short>(nPort);
}

// Replies that say a command is not known or not taken here (rather than that it failed).
bool MeansNotImplemented(int nCode) {
    return nCode == 500 || nCode == 501 || nCode == 502 || nCode == 504 || nCode == 522;
}

} // namespace

CListingJob::CListingJob(Context context, std::string strPath, CListingMethod method,
                         std::function<void(CListingJob&)> onEnded)
    : m_context(std::move(context)), m_strPath(std::move(strPath)), m_method(method),
      m_onEnded(std::move(onEnded)) {}

CListingJob::~CListingJob() {
    if (m_pData)
        m_pData->Close();
}

const char* CListingJob::StateName(State state) {
    static const char* const kNames[] = {"Start",     "AwaitEnter",   "AwaitPort",  "AwaitProbe",
                                         "AwaitMark", "Transferring", "AwaitFinal", "AwaitDataEnd",
                                         "AwaitStat", "Done",         "Failed"};
    // The names are looked up by enum value, so their order must follow the declaration order of
    // State.
    return kNames[int(state)];
}

const char* CListingJob::EventName(Event event) {
    static const char* const kNames[] = {
        "EnterOk",       "EnterRefused", "PortOk",    "PortRefused", "PortUnknown", "ProbeAnswered",
        "ProbeWaitOver", "Mark",         "FinalOk",   "FinalError",  "StatListing", "StatNoListing",
        "DataEnded",     "DataFailed",   "PastBound", "Unfit",       "Closing"};
    // As with StateName, this order must follow the declaration order of Event.
    return kNames[int(event)];
}

void CListingJob::Trace(const std::string& strLine) const {
    AppendDebugLog(m_context.strTracePrefix + " " + m_strPath + ": " + strLine);
}

bool CListingJob::IsDraining() const {
    // The job has ended, but the server has still to answer commands it sent. Those replies still
    // come through the channel to this job.
    return (m_state == State::Done || m_state == State::Failed) && m_nRepliesAwaited > 0;
}

void CListingJob::Abandon() {
    // With the callback cleared, Succeed and Fail no longer report, and the data connection is
    // closed at once.
    m_onEnded = nullptr;
    if (m_pData)
        m_pData->Close();
}

bool CListingJob::IsWaitingForData() const {
    return m_state != State::Done && m_state != State::Failed && m_pData &&
           m_pData->GetState() == CDataChannel::State::Opening;
}

void CListingJob::Start() {
    m_tStarted = std::chrono::steady_clock::now();
    // STAT's listing comes on the control channel through CStatReply. MLSD and LIST are read from
    // the data connection by a CListingParser.
    if (m_method.command == Command::Stat)
        m_pStat = std::make_unique<CStatReply>(m_context.limits, std::time(nullptr));
    else
        m_pParser = std::make_unique<CListingParser>(m_method.command == Command::Mlsd
                                                         ? CListingParser::Format::Mlsd
                                                         : CListingParser::Format::List,
                                                     std::time(nullptr));
    State next = State::Start;
    if (m_method.bEnter) {
        SendEnter();
        next = State::AwaitEnter;
    } else if (m_method.command == Command::Stat) {
        SendStat();
        next = State::AwaitStat;
    } else {
        SendPort();
        // SendPort can fail at once for active modes, when listening fails. Fail has then set
        // Failed and called onEnded already, and that must not be overwritten.
        next = m_state == State::Failed ? State::Failed : State::AwaitPort;
    }
    if (m_state != State::Failed) {
        if (IsDebugLogEnabled())
            Trace(std::string("Start -> ") + StateName(next));
        m_state = next;
    }
}

void CListingJob::On(Event event, const CFtpReply* pReply) {
    // This keeps the job alive through the call even if onEnded drops the last outside reference.
    // It needs the job to be owned by a shared_ptr.
    std::shared_ptr<CListingJob> self = shared_from_this(); // onEnded may drop the job
    if (m_state == State::Done || m_state == State::Failed) {
        // Ended: what still comes is drained. A passive port named meanwhile is connected and
        // read to its end, so that the server can finish the command.
        if (event == Event::PortOk && pReply && IsPassive(m_method.dataMode) && !m_pData)
            OpenPassive(*pReply);
        return;
    }
    const State before = m_state;
    const State after = Next(event, pReply);
    // Succeed and Fail have already moved the state to Done or Failed. Copying their return value
    // only when nothing changed keeps the two paths consistent.
    if (m_state == before) // Succeed and Fail set it themselves
        m_state = after;
    if (IsDebugLogEnabled())
        Trace(std::string(StateName(before)) + " + " + EventName(event) + " -> " +
              StateName(m_state));
}

CListingJob::State CListingJob::Next(Event event, const CFtpReply* pReply) {
    using E = Event;
    using S = State;
    const std::string strReply = pReply ? pReply->strText : std::string();
    // The data connection can end before the 1xx mark or the final reply has been read. That
    // decides between AwaitFinal, Succeed and Transferring below.
    const bool bDataEnded = m_pData && m_pData->HasEnded();
    switch (m_state) {
    case S::AwaitEnter:
        if (event == E::EnterOk) {
            if (m_method.command == Command::Stat) {
                SendStat();
                return S::AwaitStat;
            }
            SendPort();
            return m_state == S::Failed ? S::Failed : S::AwaitPort;
        }
        if (event == E::EnterRefused)
            return Fail(Outcome::Refused, strReply);
        break;
    case S::AwaitPort:
        // In the probe path the PASV/EPSV reply is kept, and no connection is made yet. The NOOP
        // tells whether the server reads commands while the listing waits for data.
        if (event == E::PortOk && m_method.bProbeQueue) {
            // Nothing is connected until the NOOP is answered, or not in time: a server that
            // reads commands while a transfer waits answers it; one that does not, cannot.
            m_portReply = *pReply;
            if (!m_method.bTogether)
                SendListing();
            SendProbe();
            StartProbeTimer();
            return S::AwaitProbe;
        }
        if (event == E::PortOk) {
            // Only passive modes connect here. Active modes are already listening from SendPort.
            if (IsPassive(m_method.dataMode) && !OpenPassive(*pReply))
                return Fail(Outcome::DataFailed, "The server named no usable port: " + strReply);
            if (!m_method.bTogether)
                SendListing();
            return S::AwaitMark;
        }
        if (event == E::PortUnknown)
            return Fail(Outcome::PortUnknown, strReply);
        if (event == E::PortRefused)
            return Fail(Outcome::DataFailed, strReply);
        // The data can arrive before the port reply is read, so the state stays AwaitPort and the
        // end is seen later through bDataEnded.
        if (event == E::DataEnded) // active: the data may come before the replies are read
            return S::AwaitPort;
        break;
    case S::AwaitProbe:
        if (event == E::ProbeAnswered || event == E::ProbeWaitOver || event == E::Mark) {
            m_pProbeTimer.reset();
            if (!OpenPassive(m_portReply))
                return Fail(Outcome::DataFailed,
                            "The server named no usable port: " + m_portReply.strText);
            // A mark that comes before the NOOP's answer means the transfer has begun. The
            // connection opens now, and the job goes straight to Transferring.
            return event == E::Mark ? S::Transferring : S::AwaitMark;
        }
        if (event == E::FinalError) // the listing ended before any data connection
            return Fail(pReply->Class() == 5 ? Outcome::Refused : Outcome::DataFailed, strReply);
        break;
    case S::AwaitMark:
        if (event == E::Mark)
            return bDataEnded ? S::AwaitFinal : S::Transferring;
        if (event == E::FinalOk) // a server that sends no "1xx"
            return bDataEnded ? Succeed() : S::AwaitDataEnd;
        if (event == E::FinalError)
            return Fail(pReply->Class() == 5 ? Outcome::Refused : Outcome::DataFailed, strReply);
        if (event == E::DataEnded)
            return S::AwaitMark;
        break;
    case S::Transferring:
        if (event == E::DataEnded)
            return S::AwaitFinal;
        if (event == E::FinalOk)
            return S::AwaitDataEnd;
        if (event == E::FinalError)
            return Fail(Outcome::DataFailed, strReply);
        break;
    case S::AwaitFinal:
        if (event == E::FinalOk) {
            // This measures the time from the end of the data connection to the final reply, using
            // m_tDataEnded set by the data channel.
            m_result.finalReplyDelay = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - m_tDataEnded);
            return Succeed();
        }
        if (event == E::FinalError)
            return Fail(Outcome::DataFailed, strReply);
        break;
    case S::AwaitDataEnd:
        if (event == E::DataEnded)
            return Succeed();
        break;
    case S::AwaitStat:
        if (event == E::StatListing)
            return Succeed();
        if (event == E::StatNoListing)
            return Fail(Outcome::Refused, strReply);
        break;
    case S::Start:
    case S::Done:
    case S::Failed:
        return m_state;
    }
    // These are the events that no state above handled. Data failure, size bound, mismatched
    // replies and 421 fail the same way from any state. Anything else is a reply out of step.
    switch (event) {
    case E::DataFailed:
        return Fail(Outcome::DataFailed, m_pData->FailureText());
    case E::PastBound:
        return Fail(Outcome::TooLong, m_context.limits.TooLongText());
    case E::Unfit:
        return Fail(Outcome::Broken, "A reply that does not answer its command: " + strReply);
    case E::Closing:
        return Fail(Outcome::Closing, strReply);
    default:
        return Fail(Outcome::Broken, std::string("A reply out of step (") + EventName(event) +
                                         " while " + StateName(m_state) + "): " + strReply);
    }
}

void CListingJob::Send(const std::string& strCommand,
                       std::function<std::optional<Event>(const CFtpReply&)> toEvent,
                       std::function<void(const CFtpReplyReader::Line&)> onLine,
                       std::size_t nMaxBytes) {
    // Each command sent is owed one final reply. A 1xx mark does not count, because a final reply
    // still follows it.
    ++m_nRepliesAwaited;
    CReplyWaiter waiter;
    waiter.onLine = std::move(onLine);
    waiter.nMaxBytes = nMaxBytes;
    waiter.onReply = [self = shared_from_this(), toEvent](const CFtpReply& reply) {
        if (!reply.IsMark())
            --self->m_nRepliesAwaited;
        // A server that closes the session says so with 421 to whatever came: not an answer.
        const std::optional<Event> event = reply.nCode == 421 ? Event::Closing : toEvent(reply);
        // Final listing and STAT events get m_listingFinal, which the toEvent lambdas set. In the
        // probe path the reply that carries the listing's end may be the one given to the NOOP.
        if (event)
            self->On(*event, event == Event::FinalOk || event == Event::FinalError ||
                                     event == Event::StatListing || event == Event::StatNoListing
                                 ? &self->m_listingFinal
                                 : &reply);
    };
    m_context.pChannel->Send(strCommand, std::move(waiter));
}

void CListingJob::SendEnter() {
    Send("CWD " + m_strPath, [](const CFtpReply& reply) -> std::optional<Event> {
        return reply.IsPositive() ? Event::EnterOk
               : reply.IsError()  ? Event::EnterRefused
                                  : Event::Unfit;
    });
}

void CListingJob::SendStat() {
    Send(
        m_method.bEnter ? "STAT ." : "STAT " + m_strPath,
        [this](const CFtpReply& reply) -> std::optional<Event> {
            // The reply is stored before it is classed, so the final reply is kept even when it is
            // refused or out of step.
            m_listingFinal = reply;
            // STAT answers 211..213, or refuses: any other code answers another command.
            const bool bStatCode = reply.nCode >= 211 && reply.nCode <= 213;
            if (!bStatCode && !reply.IsError())
                return Event::Unfit;
            if (m_pStat->IsPastBound())
                return Event::PastBound;
            return m_pStat->IsListing() && bStatCode ? Event::StatListing : Event::StatNoListing;
        },
        [this](const CFtpReplyReader::Line& line) {
            // Lines are fed to the parser only while STAT is awaited. Lines that come after the
            // job has ended are still read but not parsed.
            if (m_state == State::AwaitStat)
                m_pStat->OnLine(line);
        },
        m_context.limits.nMaxListingBytes);
}

void CListingJob::SendPort() {
    std::string strCommand;
    switch (m_method.dataMode) {
    case DataMode::Epsv:
        strCommand = "EPSV";
        break;
    case DataMode::Pasv:
        strCommand = "PASV";
        break;
    case DataMode::Eprt:
    case DataMode::Port:
        // On failure ListenActive puts the error text in strCommand, and that text becomes the
        // failure message.
        if (!ListenActive(strCommand)) {
            Fail(Outcome::DataFailed, strCommand);
            return;
        }
        break;
    }
    const DataMode mode = m_method.dataMode;
    Send(strCommand, [mode](const CFtpReply& reply) -> std::optional<Event> {
        const int nWanted = mode == DataMode::Epsv ? 229 : mode == DataMode::Pasv ? 227 : 200;
        if (reply.nCode == nWanted)
            return Event::PortOk;
        if (reply.IsError())
            return MeansNotImplemented(reply.nCode) ? Event::PortUnknown : Event::PortRefused;
        return Event::Unfit;
    });
    // With bTogether the listing command goes out straight after the port command, without waiting
    // for its reply.
    if (m_method.bTogether)
        SendListing();
}

namespace {

bool IsListingDone(const CFtpReply& reply) {
    return reply.nCode == 226 || reply.nCode == 250;
}

} // namespace

void CListingJob::SendListing() {
    const char* szCommand = m_method.command == Command::Mlsd ? "MLSD" : "LIST";
    Send(m_method.bEnter ? std::string(szCommand) : std::string(szCommand) + " " + m_strPath,
         [this](const CFtpReply& reply) -> std::optional<Event> {
             if (reply.IsMark())
                 return Event::Mark;
             // In probe mode the listing's reply and the NOOP's reply may each arrive at the
             // other's place. TakeProbeReply tells them apart by their codes once both are in.
             if (m_method.bProbeQueue)
                 return TakeProbeReply(reply, false);
             m_listingFinal = reply;
             if (IsListingDone(reply))
                 return Event::FinalOk;
             return reply.IsError() ? Event::FinalError : Event::Unfit;
         });
}

void CListingJob::SendProbe() {
    // Out of turn, the listing's own replies may come to this command's place.
    Send("NOOP", [this](const CFtpReply& reply) -> std::optional<Event> {
        // A mark sent out of turn can arrive here, and it counts as the listing's mark.
        return reply.IsMark() ? Event::Mark : TakeProbeReply(reply, true);
    });
}

void CListingJob::StartProbeTimer() {
    m_pProbeTimer = std::make_unique<asio::steady_timer>(m_context.io, m_context.probeWait);
    m_pProbeTimer->async_wait([self = shared_from_this()](const asio::error_code& error) {
        // The state check ignores a timer that fires after the NOOP or a mark has already moved
        // the job on. A cancelled wait reports an error and is ignored too.
        if (!error && self->m_state == State::AwaitProbe)
            self->On(Event::ProbeWaitOver);
    });
}

std::optional<CListingJob::Event> CListingJob::TakeProbeReply(const CFtpReply& reply,
                                                              bool bToNoop) {
    m_arrProbeReplies.push_back(reply);
    // Only the first reply given to the NOOP in AwaitProbe counts as the probe's answer. A first
    // reply arriving at the listing's place leaves the job waiting for the timer.
    if (m_arrProbeReplies.size() < 2) // the first: while connecting waits, it may go on
        return bToNoop && m_state == State::AwaitProbe ? std::optional(Event::ProbeAnswered)
                                                       : std::nullopt;
    const CFtpReply& first = m_arrProbeReplies[0];
    const CFtpReply& second = m_arrProbeReplies[1];
    // The listing ends with 226/250 or an error, the NOOP with another 2xx: the codes tell
    // which is which, whatever the order.
    const bool bFirstIsListing =
        IsListingDone(first) || (first.IsError() && !IsListingDone(second));
    m_listingFinal = bFirstIsListing ? first : second;
    const CFtpReply& noop = bFirstIsListing ? second : first;
    m_result.bAnsweredInTurn = bFirstIsListing && noop.IsPositive() && !IsListingDone(noop);
    if (IsListingDone(m_listingFinal))
        return Event::FinalOk;
    return m_listingFinal.IsError() ? Event::FinalError : Event::Unfit;
}

// The listing's data connection, whose data and end come to this job.
void CListingJob::MakeDataChannel() {
    CDataChannel::Events events;
    events.onData = [this](std::string_view data) { OnData(data); };
    events.onEnded = [this](const std::string& strError) {
        // The end time is taken before On runs, so the final-reply delay is measured from the
        // moment the data connection ended.
        m_tDataEnded = std::chrono::steady_clock::now();
        On(strError.empty() ? Event::DataEnded : Event::DataFailed);
    };
    m_pData = std::make_shared<CDataChannel>(m_context.io, m_context.limits.nIdleTimeoutSeconds,
                                             m_context.tls, std::move(events));
}

bool CListingJob::OpenPassive(const CFtpReply& reply) {
    const std::optional<unsigned short> port =
        m_method.dataMode == DataMode::Epsv ? EpsvPort(reply.strText) : PasvPort(reply.strText);
    if (!port)
        return false;
    MakeDataChannel();
    // This asks the data channel to shut down its sending side as soon as it opens.
    if (m_method.bHalfClose)
        m_pData->ShutdownSendWhenOpen();
    // The port comes from the reply, but the address is always the server's own, whatever the
    // reply names.
    m_pData->Connect(asio::ip::tcp::endpoint(m_context.serverAddress, *port));
    return true;
}

bool CListingJob::ListenActive(std::string& strCommand) {
    MakeDataChannel();
    std::string strError;
    if (!m_pData->Listen(m_context.localAddress, m_context.serverAddress, strError)) {
        strCommand = strError;
        return false;
    }
    const unsigned nPort = m_pData->ListenPort();
    if (m_method.dataMode == DataMode::Eprt) {
        const bool bV6 = m_context.localAddress.is_v6();
        // For example, an IPv4 local address with port 5001 gives "EPRT |1|<address>|5001|"; an
        // IPv6 address gives "|2|".
        strCommand = "EPRT |" + std::string(bV6 ? "2" : "1") + "|" +
                     m_context.localAddress.to_string() + "|" + std::to_string(nPort) + "|";
        return true;
    }
    if (!m_context.localAddress.is_v4()) {
        strCommand = "PORT cannot name an IPv6 address";
        return false;
    }
    std::string strAddress = m_context.localAddress.to_string();
    for (char& c : strAddress)
        c = c == '.' ? ',' : c;
    // The port is split into its high and low bytes. Port 5001 becomes ",19,137".
    strCommand = "PORT " + strAddress + "," + std::to_string(nPort / 256) + "," +
                 std::to_string(nPort % 256);
    return true;
}

void CListingJob::OnData(std::string_view data) {
    if (m_state == State::Done || m_state == State::Failed)
        return; // drained
    // Bytes are still counted after the bound is passed, but from then on they are no longer
    // handed to the parser.
    m_nDataBytes += data.size();
    if (m_nDataBytes <= m_context.limits.nMaxListingBytes)
        m_pParser->Feed(data, m_result.arrEntries);
    // PastBound leads to Fail, which sets Failed, so any further data returns early above.
    if (m_nDataBytes > m_context.limits.nMaxListingBytes ||
        m_result.arrEntries.size() > m_context.limits.nMaxListingEntries)
        On(Event::PastBound);
}

CListingJob::State CListingJob::Succeed() {
    m_state = State::Done;
    if (m_pStat) {
        // For STAT the entries come from the control-channel parser. Otherwise the listing parser
        // is finished and the data connection is closed.
        m_result.arrEntries = m_pStat->TakeEntries();
    } else {
        m_pParser->Finish(m_result.arrEntries);
        m_pData->Close();
    }
    const CListingParser& parser = m_pStat ? m_pStat->Parser() : *m_pParser;
    m_result.outcome = Outcome::Listed;
    m_result.finalReply = m_listingFinal;
    m_result.bSawOwnFolderLine = parser.SawOwnFolderLine();
    m_result.ownFolder = parser.OwnFolderEntry();
    m_result.strFolderUnique = parser.FolderUnique();
    m_result.bSectioned = parser.IsSectioned();
    m_result.nOddFactLines = parser.OddFactLines();
    if (m_onEnded)
        m_onEnded(*this);
    return m_state;
}

CListingJob::State CListingJob::Fail(Outcome outcome, const std::string& strError) {
    m_state = State::Failed;
    m_result.outcome = outcome;
    m_result.strError = strError;
    // A failed job reports no entries, and shrink_to_fit also frees the memory already used for
    // the ones parsed.
    m_result.arrEntries.clear();
    m_result.arrEntries.shrink_to_fit();
    if (m_pData)
        m_pData->Close();
    if (m_onEnded)
        m_onEnded(*this);
    return m_state;
}
