#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "ftp/ControlChannel.h"
#include "ftp/FtpServerContext.h"
#include "ftp/ListingJob.h"
#include "ftp/RetrieveJob.h"
#include "walk/ListingConnection.h"

// One FTP connection of a walk: it logs in, then lists the folders the walk hands it, several
// at a time where the server answers commands sent together in turn. It owns its control
// channel and its listing jobs; what it learns about the server goes to the server's record,
// which every connection to the server reads.
//
// Opening is a state table (State, traced); each folder is a task with its own steps (Step):
// the listing with the best method the record allows, then, where needed, a second listing
// (LIST after a failed MLSD or STAT; the comparisons that teach the record whether STAT lists
// as LIST does and whether paths with spaces go as they are) or a check that a start folder is
// a folder. One thread (the walk's).
class CFtpSession : public CListingConnection {
public:
    // Listings in flight on one connection where the server answers commands sent together.
    static constexpr int kStatsInFlight = 64;
    static constexpr int kDataListingsInFlight = 4;
    static const char* StateName(int nState);

    CFtpSession(asio::io_context& io, CFtpServerContext& server, IListingEvents& events,
                int nNumber);
    ~CFtpSession() override;

    void Open() override;
    bool CanTake(const CFolderRequest& request) const override;
    void List(const CFolderRequest& request) override;
    int InFlight() const override { return int(m_tasks.size()); }
    void Tick(std::chrono::steady_clock::time_point tNow) override;
    void Close() override;
    void Quit() override;

    // Whether the server has greeted this connection (it took it; the login may still fail).
    bool IsGreeted() const;

    // Fetches one file on the ready connection: RETR in binary mode from nOffset (REST), in the
    // data mode the server's record says. With no other listing or file in flight, or queued
    // behind the file being fetched once its onMayQueue was called: the file's data has all
    // come, and the server answers in turn, so the commands go out at once and are read after
    // the first file's final reply (one round trip less a file). onEnded gets the job once it
    // has ended; a connection that is lost meanwhile drops the jobs and says OnClosed.
    void Retrieve(const std::string& strPath, uint64_t nOffset,
                  std::function<bool(std::string_view)> onBytes, std::function<void()> onMayQueue,
                  std::function<void(CRetrieveJob&)> onEnded);
    // A file queued behind the one being fetched.
    bool HasQueuedRetrieval() const { return m_retrievals.size() > 1; }

private:
    enum class State {
        Closed,
        Connecting,    // TCP (and TLS, when implicit)
        AwaitGreeting, // "220"
        AwaitAuth,     // "AUTH TLS"
        AwaitTls,      // the TLS handshake after "AUTH TLS"
        AwaitPbsz,     // "PBSZ 0"
        AwaitProt,     // "PROT P"
        AwaitUser,     // "USER"
        AwaitPass,     // "PASS" (sent with USER where commands go together, or to test that)
        AwaitPassEcho, // the answer to a PASS sent with a USER that logged in alone
        AwaitFeatures, // "FEAT"
        AwaitOpts,     // "OPTS UTF8 ON", one command at a time
        Ready,
    };
    enum class Step {
        List,          // the folder's listing
        ListAfterMlsd, // MLSD failed, or was empty without the folder's own line: LIST
        ListAfterStat, // STAT gave no listing: LIST
        CompareStat,   // the start folder again with STAT: does it list as LIST did?
        CompareSpaces, // a path with spaces sent as it is: does it list as entering did?
        CheckFolder,   // a start folder that listed empty or as a file: is it a folder?
    };
    struct Task {
        CFolderRequest request;
        Step step = Step::List;
        std::shared_ptr<CListingJob> pJob;
        CListingJobResult first; // the listing a comparison compares with
        // STAT of a start folder sent along with its LIST, for the comparison after it.
        std::shared_ptr<CListingJob> pAhead;
        bool bMarkerDue = false; // STATs sent together: the NOOP after it not yet answered
        std::optional<CFolderListing> held; // its result, until that NOOP is answered
    };

    void Enter(State state);
    void OnLoginReply(State state, const CFtpReply& reply);
    void OnFeatureLine(const CFtpReplyReader::Line& line);
    // The first connection to a server sends USER and PASS together: a server that reads one
    // command at a time never answers PASS. Once USER is answered, PASS's answer must follow
    // within kSecondReplyWait, or the connection is opened again, one command at a time.
    void AwaitSecondReply();
    void SecondReplyCame();
    // The login's commands went together and the server did not answer them in turn: it
    // is opened again and logged in one command at a time.
    void LogInOneAtATime();
    void AfterLogin();
    // USER and PASS go out together; on plain FTP even before the greeting has come.
    bool CommandsGoTogether() const;
    bool LoginBeforeGreeting() const;
    void BecomeReady();
    void FailOpen(const std::string& strError);
    void OnChannelFailed(CControlChannel::Failure failure, const std::string& strWhy);
    // Ends the connection: every task in flight goes back to the walk (TryAgain, the first one
    // counting when bBlameFirst), then OnClosed.
    void Drop(const std::string& strWhy, bool bBlameFirst, bool bOneAtATime);
    void FallBackToPassive(const std::string& strWhy);

    CListingMethod ChooseMethod(const std::string& strPath, bool bAlone, bool bStart) const;
    bool NeedsEnter(const std::string& strPath, CListingMethod::Command command) const;
    void StartJob(Task& task, const CListingMethod& method);
    // On a start folder whose server may list with STAT: its STAT goes just before its LIST, so
    // that the two can be compared as soon as the LIST is in.
    void SendStatAhead(Task& task, const CListingMethod& method);
    void OnJobEnded(Task& task, CListingJob& job);
    // What the task does once a listing ended; false when the task went on with a next step.
    bool Conclude(Task& task, CListingJobResult& result, CFolderListing& listing);
    bool NeedsFolderCheck(const Task& task, const CListingJobResult& result) const;
    void StartCheckFolder(Task& task);
    void Finish(Task& task, CFolderListing listing);
    void OnMarker(Task* pTask, const CFtpReply& reply);
    // A check of the record the task was making ends unfinished: the fact is unknown again.
    void AbandonCheck(const Task& task);
    Task* FindTask(const CListingJob& job);
    bool HasTask(const Task* pTask) const;
    void RemoveTask(Task* pTask);
    CListingJob::Context JobContext() const;
    std::string AbsolutePath(const std::string& strPath) const;
    std::string Shown(const std::string& strPath) const;

    asio::io_context& m_io;
    CFtpServerContext& m_server;
    IListingEvents& m_events;
    const std::string m_strTracePrefix;
    State m_state = State::Closed;
    std::shared_ptr<CControlChannel> m_pChannel;
    std::deque<std::unique_ptr<Task>> m_tasks;              // in the order they were sent
    std::deque<std::shared_ptr<CListingJob>> m_draining;    // ended, replies still to come
    std::deque<std::shared_ptr<CRetrieveJob>> m_retrievals; // the file being fetched, then the
                                                            // one queued behind it
    asio::steady_timer m_openTimer;
    asio::steady_timer m_testTimer;    // the wait for the second of two commands sent together
    bool m_bOneAtATime = false;        // replies came out of step here: no commands sent together
    bool m_bSawMlst = false;           // the FEAT reply being read announced MLST
    asio::ip::address m_serverAddress; // the control connection's two ends, once connected
    asio::ip::address m_localAddress;
    std::chrono::steady_clock::time_point m_tDrainSince;
    std::chrono::steady_clock::time_point m_tUserSent;
    bool m_bFeatSent = false; // FEAT went out on this connection (with the login, or after it)
};
