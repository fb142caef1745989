/*
 * Downloads one file over one control connection as a state machine. Start sends TYPE I, and every
 * reply or data-connection event then goes through On, which asks Next for the following state.
 * Next sends the following command (REST when resuming from an offset, the data port command, then
 * RETR) or opens the data connection. With bTogether, Start sends all the commands at once, and
 * the states then only take their replies. Succeed and Fail close the data connection and report
 * once through onEnded; replies that come later are passed over.
 */
#include "ftp/RetrieveJob.h"

#include "log/Log.h"

namespace {

// The event of a reply that refuses its command: 5xx for good, 4xx for now.
CRetrieveJob::Event RefusalEvent(const CFtpReply& reply) {
    // Callers pass only error replies here; anything that is not 5xx becomes TempError.
    return reply.Class() == 5 ? CRetrieveJob::Event::Refused : CRetrieveJob::Event::TempError;
}

bool IsTransferDone(const CFtpReply& reply) {
    // TakeProbeReply also relies on these two codes to tell RETR's final reply from the NOOP's
    // 2xx.
    return reply.nCode == 226 || reply.nCode == 250;
}

// The event of RETR's final reply.
CRetrieveJob::Event FinalEvent(const CFtpReply& reply) {
    if (IsTransferDone(reply))
        return CRetrieveJob::Event::FinalOk;
    // A positive reply other than 226 or 250, such as 200, cannot close RETR, so it is Unfit.
    return reply.IsError() ? RefusalEvent(reply) : CRetrieveJob::Event::Unfit;
}

} // namespace

CRetrieveJob::CRetrieveJob(CFtpJobContext context, std::string strPath, uint64_t nOffset,
                           Method method, std::function<bool(std::string_view)> onBytes,
                           std::function<void(CRetrieveJob&)> onEnded)
    : m_context(std::move(context)), m_strPath(std::move(strPath)), m_nOffset(nOffset),
      m_mode(method.mode), m_bTogether(method.bTogether && IsPassiveMode(method.mode)),
      m_bProbeQueue(method.bProbeQueue), m_onDataDone(std::move(method.onDataDone)),
      m_onBytes(std::move(onBytes)), m_onEnded(std::move(onEnded)) {}

CRetrieveJob::~CRetrieveJob() {
    if (m_pData)
        m_pData->Close();
}

const char* CRetrieveJob::StateName(State state) {
    // Indexed by the enum's value, so the names must follow State's enumerators in the same order.
    static const char* const kNames[] = {"Start",     "AwaitType",    "AwaitRest",  "AwaitPort",
                                         "AwaitMark", "Transferring", "AwaitFinal", "AwaitDataEnd",
                                         "Done",      "Failed"};
    return kNames[int(state)];
}

const char* CRetrieveJob::EventName(Event event) {
    static const char* const kNames[] = {
        "TypeOk",    "RestOk",    "PortOk",     "PortUnknown", "Mark",  "FinalOk", "Refused",
        "TempError", "DataEnded", "DataFailed", "Stopped",     "Unfit", "Closing"};
    return kNames[int(event)];
}

void CRetrieveJob::Trace(const std::string& strLine) const {
    AppendDebugLog(m_context.strTracePrefix + " RETR " + m_strPath + ": " + strLine);
}

void CRetrieveJob::Abandon() {
    // With the callbacks cleared, later replies and data still move the state, but they reach no
    // one.
    m_onEnded = nullptr;
    m_onBytes = nullptr;
    m_onDataDone = nullptr;
    if (m_pData)
        m_pData->Close();
}

void CRetrieveJob::Start() {
    Send("TYPE I", [](const CFtpReply& reply) -> std::optional<Event> {
        return reply.nCode / 100 == 2 ? Event::TypeOk
               : reply.IsError()      ? RefusalEvent(reply)
                                      : Event::Unfit;
    });
    // The further commands are queued behind TYPE at once; SendRest itself skips REST when the
    // offset is 0.
    if (m_bTogether) {
        SendRest();
        SendPort();
        SendRetrieve();
    }
    if (IsDebugLogEnabled())
        Trace("Start -> AwaitType");
    // The state moves only from Start, so a state set during the sends above is not overwritten.
    if (m_state == State::Start)
        m_state = State::AwaitType;
}

void CRetrieveJob::On(Event event, const CFtpReply* pReply) {
    // Keeps the job alive to the end of this call, since onEnded may drop the owner's last
    // reference.
    std::shared_ptr<CRetrieveJob> self = shared_from_this(); // onEnded may drop the job
    if (m_state == State::Done || m_state == State::Failed)
        return; // replies to what was sent together come after a failure: passed over
    const State before = m_state;
    const State after = Next(event, pReply);
    // Next may already have stored a state itself (through Succeed or Fail, including a Fail
    // inside SendPort).
    if (m_state == before) // Succeed and Fail set it themselves
        m_state = after;
    // Set only for a failure caused by a reply other than 421; data events pass no reply and leave
    // it false.
    m_bFailedOnReply = m_state == State::Failed && pReply && event != Event::Closing;
    if (IsDebugLogEnabled())
        Trace(std::string(StateName(before)) + " + " + EventName(event) + " -> " +
              StateName(m_state));
}

CRetrieveJob::State CRetrieveJob::Next(Event event, const CFtpReply* pReply) {
    using E = Event;
    using S = State;
    const std::string strReply = pReply ? pReply->strText : std::string();
    switch (m_state) {
    case S::AwaitType:
        if (event == E::TypeOk) {
            // Example: offset 0 goes AwaitType, AwaitPort; offset 4096 goes AwaitType, AwaitRest,
            // AwaitPort.
            if (m_nOffset == 0) {
                if (!m_bTogether)
                    SendPort();
                // In an active mode SendPort fails the job when it cannot listen; that state is
                // kept.
                return m_state == S::Failed ? S::Failed : S::AwaitPort;
            }
            if (!m_bTogether)
                SendRest();
            return S::AwaitRest;
        }
        break;
    case S::AwaitRest:
        if (event == E::RestOk) {
            if (!m_bTogether)
                SendPort();
            return m_state == S::Failed ? S::Failed : S::AwaitPort;
        }
        if (event == E::Refused)
            return Fail(Outcome::Refused,
                        "the server cannot resume the file (REST: " + strReply + ")");
        break;
    case S::AwaitPort:
        if (event == E::PortOk) {
            if (IsPassiveMode(m_mode)) {
                // The data connection is opened from the reply's text before RETR is even
                // answered.
                m_pData = ConnectPassive(m_context, m_mode, strReply, DataEvents());
                if (!m_pData)
                    return Fail(Outcome::Lost, "The server named no usable port: " + strReply);
            }
            if (!m_bTogether)
                SendRetrieve();
            return S::AwaitMark;
        }
        if (event == E::PortUnknown)
            return Fail(Outcome::PortUnknown, strReply);
        if (event == E::Refused)
            return Fail(Outcome::Lost, strReply);
        if (event == E::DataEnded) // active: the data may come before the replies are read
            return S::AwaitPort;
        break;
    case S::AwaitMark:
        // The NOOP goes out once RETR is accepted, so its reply and RETR's final reply may come in
        // either order.
        if (event == E::Mark && m_bProbeQueue)
            SendProbe();
        // The data may end before the 1xx is read; the job then awaits only the final reply.
        if (event == E::Mark && m_pData->HasEnded()) {
            DataDone();
            return S::AwaitFinal;
        }
        if (event == E::Mark)
            return S::Transferring;
        if (event == E::FinalOk) // a server that sends no "1xx"
            return m_pData->HasEnded() ? Succeed() : S::AwaitDataEnd;
        if (event == E::DataEnded)
            return S::AwaitMark;
        break;
    case S::Transferring:
        if (event == E::DataEnded) {
            DataDone();
            return S::AwaitFinal;
        }
        if (event == E::FinalOk)
            return S::AwaitDataEnd;
        break;
    case S::AwaitFinal:
        if (event == E::FinalOk)
            return Succeed();
        break;
    case S::AwaitDataEnd:
        if (event == E::DataEnded)
            return Succeed();
        break;
    case S::Start:
    case S::Done:
    case S::Failed:
        return m_state;
    }
    // Any event that a state did not take ends the job: refusals and 421 with the reply's text, a
    // data failure with the channel's own text.
    switch (event) {
    case E::Refused:
        return Fail(Outcome::Refused, strReply);
    case E::TempError:
    case E::Closing:
        return Fail(Outcome::Lost, strReply);
    case E::DataFailed:
        return Fail(Outcome::Lost, m_pData->FailureText());
    case E::Stopped:
        return Fail(Outcome::Stopped, "stopped");
    case E::Unfit:
        return Fail(Outcome::Lost, "A reply that does not answer its command: " + strReply);
    default:
        return Fail(Outcome::Lost, std::string("A reply out of step (") + EventName(event) +
                                       " while " + StateName(m_state) + "): " + strReply);
    }
}

void CRetrieveJob::Send(const std::string& strCommand,
                        std::function<std::optional<Event>(const CFtpReply&)> toEvent) {
    // The count drops on the first reply that is not 1xx, so a 1xx mark leaves the command still
    // awaited.
    ++m_nRepliesAwaited;
    CReplyWaiter waiter;
    // The waiter holds a shared reference, so the job stays alive until each of its commands is
    // answered.
    waiter.onReply = [self = shared_from_this(), toEvent](const CFtpReply& reply) {
        if (!reply.IsMark())
            --self->m_nRepliesAwaited;
        // A server that closes the session says so with 421 to whatever came: not an answer.
        if (reply.nCode == 421)
            return self->On(Event::Closing, &reply);
        // toEvent gives no event when a reply must wait for its pair (the probe's), and On is then
        // not called.
        if (const std::optional<Event> event = toEvent(reply))
            self->On(*event, &reply);
    };
    m_context.pChannel->Send(strCommand, std::move(waiter));
}

void CRetrieveJob::SendRest() {
    if (m_nOffset == 0)
        return;
    Send("REST " + std::to_string(m_nOffset), [](const CFtpReply& reply) -> std::optional<Event> {
        return reply.nCode == 350 ? Event::RestOk
               : reply.IsError()  ? RefusalEvent(reply)
                                  : Event::Unfit;
    });
}

void CRetrieveJob::SendPort() {
    std::string strCommand;
    if (IsPassiveMode(m_mode)) {
        strCommand = PassiveCommand(m_mode);
    } else {
        // In active modes the listener opens before the command and fills its text; on failure
        // that text is passed as the error.
        m_pData = ListenActive(m_context, m_mode, DataEvents(), strCommand);
        if (!m_pData) {
            Fail(Outcome::Lost, strCommand);
            return;
        }
    }
    const EDataMode mode = m_mode;
    Send(strCommand, [mode](const CFtpReply& reply) -> std::optional<Event> {
        // Each mode has its own accept code; a not-implemented error means the mode itself is
        // unknown, so the job can be run again with another one.
        if (reply.nCode == DataPortAcceptCode(mode))
            return Event::PortOk;
        if (reply.IsError())
            return MeansNotImplemented(reply.nCode) ? Event::PortUnknown : Event::Refused;
        return Event::Unfit;
    });
}

void CRetrieveJob::SendRetrieve() {
    Send("RETR " + m_strPath, [this](const CFtpReply& reply) -> std::optional<Event> {
        if (reply.IsMark())
            return Event::Mark;
        // Once the NOOP is out, RETR's final reply may arrive in either waiter, so both go through
        // TakeProbeReply.
        if (m_bProbeSent)
            return TakeProbeReply(reply);
        return FinalEvent(reply);
    });
}

void CRetrieveJob::DataDone() {
    if (m_onDataDone)
        m_onDataDone();
}

void CRetrieveJob::SendProbe() {
    m_bProbeSent = true;
    // Out of turn, RETR's final reply may come to this command's place.
    Send("NOOP", [this](const CFtpReply& reply) -> std::optional<Event> {
        return reply.IsMark() ? std::optional(Event::Unfit) : TakeProbeReply(reply);
    });
}

std::optional<CRetrieveJob::Event> CRetrieveJob::TakeProbeReply(const CFtpReply& reply) {
    m_arrProbeReplies.push_back(reply);
    // The first of the two final replies only waits; the event comes with the second.
    if (m_arrProbeReplies.size() < 2)
        return std::nullopt;
    // The transfer ends with 226/250 or an error, the NOOP with another 2xx: the codes tell
    // which is which, whatever the order.
    const CFtpReply& first = m_arrProbeReplies[0];
    const CFtpReply& second = m_arrProbeReplies[1];
    // Examples: 226 then 200 means the first is final; 200 then 226 means the second; 550 then 200
    // means the first, an error followed by no 226 or 250; 200 then 550 means the second.
    const bool bFirstIsFinal =
        IsTransferDone(first) || (first.IsError() && !IsTransferDone(second));
    const CFtpReply& finalReply = bFirstIsFinal ? first : second;
    const CFtpReply& noop = bFirstIsFinal ? second : first;
    // True only when the final reply came first and the other reply is positive and not 226 or
    // 250, e.g. 226 then 200.
    m_bAnsweredInTurn = bFirstIsFinal && noop.IsPositive() && !IsTransferDone(noop);
    return FinalEvent(finalReply);
}

CDataChannel::Events CRetrieveJob::DataEvents() {
    CDataChannel::Events events;
    events.onData = [this](std::string_view data) {
        // Bytes that come after the end or after Abandon are dropped; onBytes returning false
        // stops the transfer.
        if (m_state == State::Done || m_state == State::Failed || !m_onBytes)
            return;
        if (!m_onBytes(data))
            On(Event::Stopped);
    };
    events.onEnded = [this](const std::string& strError) {
        // An empty error text means the data connection closed normally.
        On(strError.empty() ? Event::DataEnded : Event::DataFailed);
    };
    return events;
}

CRetrieveJob::State CRetrieveJob::Succeed() {
    m_state = State::Done;
    m_outcome = Outcome::Done;
    m_pData->Close();
    End();
    return m_state;
}

CRetrieveJob::State CRetrieveJob::Fail(Outcome outcome, const std::string& strError) {
    m_state = State::Failed;
    m_outcome = outcome;
    m_strError = strError;
    if (m_pData)
        m_pData->Close();
    End();
    return m_state;
}

void CRetrieveJob::End() {
    // Taken out first: the owner may abandon the job (and so clear it) while it is told.
    std::function<void(CRetrieveJob&)> onEnded = std::move(m_onEnded);
    // A moved-from std::function is left valid but unspecified, so it is cleared explicitly.
    m_onEnded = nullptr;
    if (onEnded)
        onEnded(*this);
}
