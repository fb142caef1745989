#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/ControlChannel.h"
#include "ftp/DataChannel.h"
#include "ftp/ListingParser.h"
#include "ftp/StatReply.h"
#include "walk/FtpFindData.h"

// How one folder is listed, once: the command, how its data comes, and how it is sent.
struct CListingMethod {
    enum class Command { Stat, Mlsd, List };
    enum class DataMode { Epsv, Pasv, Eprt, Port }; // for MLSD and LIST
    Command command = Command::List;
    DataMode dataMode = DataMode::Epsv;
    bool bEnter = false;     // "CWD path" first, then the command without a path ("STAT .")
    bool bTogether = false;  // the job's commands go out in one write
    bool bHalfClose = false; // the data connection is half-closed as soon as it is open
    // A NOOP goes out once the server has named its port, and the data connection waits for
    // its answer (at most CListingJob::Context::probeWait): a server that answers it before the
    // listing's own reply reads commands while a transfer waits or runs; one that answers it
    // after takes the next command only once a transfer has ended.
    bool bProbeQueue = false;
};

// What one listing job found.
struct CListingJobResult {
    enum class Outcome {
        Listed,      // the folder's listing (possibly empty)
        Refused,     // the server refused the folder or the command (its reply in strError)
        PortUnknown, // the server does not know EPSV or EPRT: list again with PASV or PORT
        DataFailed,  // the data connection failed (refused, reset, silent, never came)
        TooLong,     // the listing went past the limits
        Broken,      // a reply that cannot belong to its command: the connection cannot go on
        Closing,     // the server closed the connection (421) while listing this folder
    };
    Outcome outcome = Outcome::Listed;
    std::vector<CFtpFindData> arrEntries;
    std::string strError;
    CFtpReply finalReply;           // the listing's closing reply (a server may say it cut it)
    bool bSawOwnFolderLine = false; // MLSD "cdir"/"pdir", or a LIST/STAT line "."
    CFtpFindData ownFolder;         // the "." line of a LIST/STAT listing
    std::string strFolderUnique;    // MLSD "cdir"'s unique fact
    bool bSectioned = false;        // the answer came in "path:" sections
    int nOddFactLines = 0;          // MLSD lines with a fact without "="
    // bProbeQueue: true when the NOOP was answered after the listing, false when before (or
    // unclear); empty when the probe did not run to its end.
    std::optional<bool> bAnsweredInTurn;
    // A data listing: how long after the data had ended its final reply came (empty when the
    // reply came first).
    std::optional<std::chrono::microseconds> finalReplyDelay;
};

// One listing of one folder on one control connection, with its named states and one
// transition function (On), each transition traced. For STAT the listing comes in the reply;
// otherwise over a data connection opened as the method says (passive: connected as soon as
// the server names its port; active: listened for before the command, accepted only from the
// server's address, whether "150" comes before it or after).
//
// The job ends with a result (onEnded) as soon as the outcome is known; commands it sent whose
// replies have not come yet are then drained (IsDraining), and their replies discarded, so that
// the replies after them keep their order. Every call on the io_context's thread.
class CListingJob : public std::enable_shared_from_this<CListingJob> {
public:
    enum class State {
        Start,        // nothing sent
        AwaitEnter,   // "CWD path" sent
        AwaitPort,    // EPSV / PASV / EPRT / PORT sent
        AwaitProbe,   // bProbeQueue: the port named, the NOOP sent; connecting waits
        AwaitMark,    // the listing command sent, no "1xx" yet
        Transferring, // "1xx" came; the data goes on
        AwaitFinal,   // the data ended; the closing reply is awaited
        AwaitDataEnd, // the closing reply came; the data goes on
        AwaitStat,    // STAT sent; its reply is the listing
        Done,         // listed
        Failed,       // ended otherwise
    };
    enum class Event {
        EnterOk,       // CWD's reply
        EnterRefused,  //
        PortOk,        // the data port command's reply
        PortRefused,   //
        PortUnknown,   //
        ProbeAnswered, // bProbeQueue: the NOOP's answer while connecting waits
        ProbeWaitOver, // bProbeQueue: none in time
        Mark,          // the listing command's replies
        FinalOk,       //
        FinalError,    //
        StatListing,   // STAT's reply
        StatNoListing, //
        DataEnded,     // the data side
        DataFailed,    //
        PastBound,     // the listing past the limits
        Unfit,         // a reply that cannot answer its command
        Closing,       // 421 to any of its commands: the server is closing the connection
    };

    struct Context {
        asio::io_context& io;
        std::shared_ptr<CControlChannel> pChannel;
        const CRemoteLimits& limits;
        CDataChannel::Tls tls;
        asio::ip::address serverAddress; // the control connection's peer
        asio::ip::address localAddress;  // its own end
        std::string strTracePrefix;
        std::chrono::milliseconds probeWait{0}; // bProbeQueue: how long connecting may wait
    };

    CListingJob(Context context, std::string strPath, CListingMethod method,
                std::function<void(CListingJob&)> onEnded);
    ~CListingJob();

    void Start();
    State GetState() const { return m_state; }
    const std::string& Path() const { return m_strPath; }
    const CListingMethod& Method() const { return m_method; }
    CListingJobResult& Result() { return m_result; }
    // Ended, but replies to its commands are still to come.
    bool IsDraining() const;
    // Commands sent whose replies have not come.
    int RepliesAwaited() const { return m_nRepliesAwaited; }
    // Ends the job's own activity (its data connection) without a result.
    void Abandon();
    // Whether the listing waits for its data connection to open (it has not yet), or failed
    // because it never did.
    bool IsWaitingForData() const;
    bool DataNeverOpened() const { return m_pData && m_pData->FailedBeforeOpen(); }
    std::chrono::steady_clock::time_point StartTime() const { return m_tStarted; }

    static const char* StateName(State state);
    static const char* EventName(Event event);

private:
    // The one transition function.
    void On(Event event, const CFtpReply* pReply = nullptr);
    // What the state table says for (m_state, event); may act (send, open, end).
    State Next(Event event, const CFtpReply* pReply);

    void SendEnter();
    void SendPort();
    void SendListing();
    void SendStat();
    void SendProbe();
    void StartProbeTimer();
    // A final reply to the listing or to the probe's NOOP (bToNoop: in the NOOP's place): once
    // both came, which is which.
    std::optional<Event> TakeProbeReply(const CFtpReply& reply, bool bToNoop);
    void Send(const std::string& strCommand,
              std::function<std::optional<Event>(const CFtpReply&)> toEvent,
              std::function<void(const CFtpReplyReader::Line&)> onLine = nullptr,
              std::size_t nMaxBytes = 0);
    void MakeDataChannel();
    bool OpenPassive(const CFtpReply& reply);
    bool ListenActive(std::string& strCommand);
    void OnData(std::string_view data);
    State Succeed();
    State Fail(CListingJobResult::Outcome outcome, const std::string& strError);
    void Trace(const std::string& strLine) const;

    Context m_context;
    const std::string m_strPath;
    const CListingMethod m_method;
    std::function<void(CListingJob&)> m_onEnded;
    State m_state = State::Start;
    std::chrono::steady_clock::time_point m_tStarted;
    std::chrono::steady_clock::time_point m_tDataEnded;
    int m_nRepliesAwaited = 0;
    std::shared_ptr<CDataChannel> m_pData;
    std::unique_ptr<CListingParser> m_pParser; // a listing over a data connection
    std::unique_ptr<CStatReply> m_pStat;       // a listing in STAT's reply
    std::size_t m_nDataBytes = 0;
    std::vector<CFtpReply> m_arrProbeReplies; // bProbeQueue: the final replies so far
    CFtpReply m_portReply;                    // bProbeQueue: the port to connect to
    std::unique_ptr<asio::steady_timer> m_pProbeTimer;
    CFtpReply m_listingFinal; // bProbeQueue: the one that was the listing's
    CListingJobResult m_result;
};
