#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/ControlChannel.h"
#include "ftp/DataChannel.h"
#include "ftp/DataPort.h"
#include "ftp/FtpJobContext.h"

// The transfer of one file on one control connection (RETR), with its named states and one
// transition function (On), each transition traced: "TYPE I" (always binary), "REST offset"
// when it resumes, the data port command, then "RETR path" over a data connection opened as the
// data mode says (as a listing's). With bTogether the commands go out in one write (passive
// only). The file's bytes go to onBytes as they come; onBytes returning false stops the job.
//
// Once the data has ended while the final reply is awaited, onDataDone is called: the moment a
// server that answers in turn may be sent the next file's commands. With bProbeQueue a NOOP
// goes out as the transfer begins ("1xx"), and the order of its answer and the final reply
// tells whether the server reads commands while a transfer runs (AnsweredInTurn).
//
// The job ends (onEnded) once the outcome is known: Done only when the data has ended and the
// server's final reply said the transfer was complete. Every call on the io_context's thread.
class CRetrieveJob : public std::enable_shared_from_this<CRetrieveJob> {
public:
    enum class State {
        Start,        // nothing sent
        AwaitType,    // "TYPE I" sent
        AwaitRest,    // "REST n" sent
        AwaitPort,    // EPSV / PASV / EPRT / PORT sent
        AwaitMark,    // "RETR" sent, no "1xx" yet
        Transferring, // "1xx" came; the data goes on
        AwaitFinal,   // the data ended; the closing reply is awaited
        AwaitDataEnd, // the closing reply came; the data goes on
        Done,         // the whole file came
        Failed,       // ended otherwise
    };
    enum class Event {
        TypeOk,
        RestOk,
        PortOk,
        PortUnknown, // the server does not know the data port command
        Mark,
        FinalOk,
        Refused,   // a 5xx to TYPE, REST, the port command or RETR
        TempError, // a 4xx to any of them
        DataEnded,
        DataFailed,
        Stopped, // onBytes refused the bytes
        Unfit,   // a reply that cannot answer its command
        Closing, // 421 to any of its commands
    };
    enum class Outcome {
        Done,
        Refused,     // the server refused the file: trying again would not help
        PortUnknown, // the server does not know EPSV or EPRT: try again with PASV or PORT
        Lost,        // the transfer or the connection failed: try again on a new connection
        Stopped,     // onBytes stopped it
    };

    // How the job goes: its data mode, whether its commands go out together, whether it tests
    // the server's order of answers, and whom it tells that its data has ended.
    struct Method {
        EDataMode mode = EDataMode::Epsv;
        bool bTogether = false;
        bool bProbeQueue = false;
        std::function<void()> onDataDone; // not with bProbeQueue
    };

    CRetrieveJob(CFtpJobContext context, std::string strPath, uint64_t nOffset, Method method,
                 std::function<bool(std::string_view)> onBytes,
                 std::function<void(CRetrieveJob&)> onEnded);
    ~CRetrieveJob();

    void Start();
    State GetState() const { return m_state; }
    Outcome GetOutcome() const { return m_outcome; }
    const std::string& Error() const { return m_strError; }
    // Commands sent whose replies have not come (after a failure, the connection is out of
    // step until they have).
    int RepliesAwaited() const { return m_nRepliesAwaited; }
    bool ProbesQueue() const { return m_bProbeQueue; }
    // Failed on a server's reply (other than 421): what a reply out of step ends in.
    bool FailedOnReply() const { return m_bFailedOnReply; }
    // bProbeQueue: true when the NOOP was answered after the final reply, false when before;
    // empty when the test did not run to its end.
    std::optional<bool> AnsweredInTurn() const { return m_bAnsweredInTurn; }
    // Ends the job's own activity (its data connection) without a result.
    void Abandon();

    static const char* StateName(State state);
    static const char* EventName(Event event);

private:
    void On(Event event, const CFtpReply* pReply = nullptr);
    State Next(Event event, const CFtpReply* pReply);
    // toEvent: the event a reply makes, if any.
    void Send(const std::string& strCommand,
              std::function<std::optional<Event>(const CFtpReply&)> toEvent);
    void SendRest();
    void SendPort();
    void SendRetrieve();
    // The data has ended before the final reply: onDataDone.
    void DataDone();
    void SendProbe();
    // bProbeQueue: the final reply and the NOOP's answer, in either order; the event once both
    // have come.
    std::optional<Event> TakeProbeReply(const CFtpReply& reply);
    CDataChannel::Events DataEvents();
    State Succeed();
    State Fail(Outcome outcome, const std::string& strError);
    void End();
    void Trace(const std::string& strLine) const;

    CFtpJobContext m_context;
    const std::string m_strPath;
    const uint64_t m_nOffset;
    const EDataMode m_mode;
    const bool m_bTogether;
    const bool m_bProbeQueue;
    std::function<void()> m_onDataDone;
    std::function<bool(std::string_view)> m_onBytes;
    std::function<void(CRetrieveJob&)> m_onEnded;
    State m_state = State::Start;
    Outcome m_outcome = Outcome::Lost;
    std::string m_strError;
    int m_nRepliesAwaited = 0;
    std::shared_ptr<CDataChannel> m_pData;
    bool m_bProbeSent = false;
    bool m_bFailedOnReply = false;
    std::vector<CFtpReply> m_arrProbeReplies; // bProbeQueue: the final reply and the NOOP's
    std::optional<bool> m_bAnsweredInTurn;
};
