#pragma once
#include <asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/HostKeyQuestion.h"
#include "sftp/KnownHosts.h"
#include "sftp/SftpFileRead.h"
#include "sftp/SftpListing.h"
#include "sftp/SftpPacketReader.h"
#include "sftp/SftpServerContext.h"
#include "sftp/SshTransport.h"
#include "walk/ListingConnection.h"

// One SFTP connection of a walk: TCP, the SSH handshake, the host key checked, the login, the
// "sftp" subsystem on one channel, then the folders the walk hands it, up to kFoldersInFlight at
// once: each a CSftpListing, whose requests go out together with every other one's and whose
// replies are matched to them by id, in whatever order they come.
//
// Opening is a state table (State), each change traced; every libssh2 call of a state is made
// again whenever the transport moved, until it no longer answers "again". The whole opening is
// bounded by the limits' connect time, except while the user is asked about a host key.
//
// Host key: a key known_hosts holds for the host goes on; a changed or revoked one ends the
// connection with a warning, always; an unknown one is added to the user's known_hosts when the
// run accepts new keys, else the run asks (once per host and key) and the connection waits for
// the answer (a stop ends the wait): trusted, it is added and the login goes on.
//
// Login, in this order, as far as the server offers each method: the agent's keys
// (SSH_AUTH_SOCK), the key files ~/.ssh/id_ed25519, id_ecdsa and id_rsa (those without a
// passphrase), the line's password, keyboard-interactive answered with that password. What
// logged in goes first on the server's next connections. A server that refuses them all: one
// line names what was tried.
//
// Ready: the connection is lost (every listing in flight handed back to be tried again, the
// oldest one blamed) when the server closes it, sends a message that cannot be read or answers
// no request, or sends no SFTP message for the idle time while listings are in flight. One thread
// (the walk's).
class CSftpSession : public CListingConnection,
                     private CSftpListing::ISender,
                     private CSftpFileRead::ISender {
public:
    static constexpr int kFoldersInFlight = 32;
    static const char* StateName(int nState);

    CSftpSession(asio::io_context& io, CSftpServerContext& server, IListingEvents& events,
                 int nNumber);
    ~CSftpSession() override;

    void Open() override;
    bool CanTake(const CFolderRequest& request) const override;
    void List(const CFolderRequest& request) override;
    int InFlight() const override { return int(m_listings.size()); }
    void Tick(std::chrono::steady_clock::time_point tNow) override;
    void Close() override;
    void Quit() override;

    // Reads one file from nOffset on the ready connection, with no listing in flight
    // (CSftpFileRead). onEnded gets Done or Refused (with the server's reason); any other end
    // loses the connection (OnClosed).
    void Fetch(const std::string& strPath, uint64_t nOffset,
               std::function<bool(std::string_view)> onBytes,
               std::function<void(CSftpFileRead::Outcome, const std::string&)> onEnded);

private:
    enum class State {
        Closed,
        Connecting,     // TCP
        Handshake,      // the SSH handshake
        AwaitTrust,     // an unknown host key: the user's answer
        AuthMethods,    // which login methods the server offers
        Authenticating, // the login attempts, one after the other
        OpenChannel,    // a session channel
        StartSubsystem, // "sftp" on it
        AwaitVersion,   // SFTP INIT sent
        Ready,
    };
    struct Attempt {
        enum class Kind { AgentKey, KeyFile, Password, Keyboard } kind;
        std::string strLabel; // as the log names it
        libssh2_agent_publickey* pIdentity = nullptr;
        std::string strPath; // KeyFile
    };

    void Enter(State state);
    // The bound of the whole opening (FailOpen when it passes).
    void ArmOpenTimer();
    // Makes every libssh2 call due, until one must wait for the transport.
    void Drive();
    void Step();
    void CheckHostKey();
    void OnTrustAnswer(bool bTrust);
    void AwaitAnswer();
    void ListAttempts(const std::string& strMethods);
    int TryAttempt(const Attempt& attempt);
    void FailOpen(const std::string& strError);
    // Writes the SFTP bytes waiting, reads what came and hands every message on.
    void Pump();
    // Hands the requests waiting to the channel as far as it takes them: the bytes written, or
    // libssh2's error (never "again").
    ssize_t WriteQueued();
    void OnMessage(std::string_view message);
    // Ends the connection: every listing in flight goes back to the walk (TryAgain), the one
    // blamed counting (0: the oldest), then OnClosed.
    void Drop(const std::string& strWhy, uint64_t nBlamed);
    // The listing that sent the request a message answers, 0 when its id cannot be read.
    uint64_t Asker(std::string_view message) const;
    void Finish(uint64_t nListing);
    void Trace(const std::string& strLine) const override;
    uint32_t Send(sftp::Type type, std::string_view arg, bool bAnswerIgnored) override;
    uint32_t SendOpenRead(std::string_view path) override;
    uint32_t SendRead(std::string_view handle, uint64_t nOffset, uint32_t nLength) override;
    // Queues a request made for its id; the reply goes to m_nSendingFor (0: to no one).
    uint32_t Queue(sftp::Type type, const std::function<std::string(uint32_t nId)>& make,
                   std::string_view detail, bool bAnswerIgnored);
    // Writes the requests waiting now (WriteQueued); a failed channel is dropped from the loop.
    void WriteOutput();
    void OnFileReply(uint32_t nId, const sftp::CReply& reply);
    std::string Shown() const;

    asio::io_context& m_io;
    CSftpServerContext& m_server;
    IListingEvents& m_events;
    const std::string m_strTracePrefix;
    State m_state = State::Closed;
    std::shared_ptr<CSshTransport> m_pTransport;
    asio::steady_timer m_openTimer;
    asio::steady_timer m_answerTimer; // looks for the user's answer while it is awaited
    CKnownHosts m_knownHosts;         // read as the connection opens
    std::shared_ptr<CHostKeyAnswer> m_pAnswer;
    std::string m_strHostKey; // the server's key, as it sent it
    std::string m_strMethods; // the login methods the server offers
    std::vector<Attempt> m_attempts;
    std::size_t m_nAttempt = 0;
    std::vector<std::string> m_arrTried;
    std::string m_strOutput; // SFTP requests not yet taken by the channel
    CSftpPacketReader m_reader;
    uint32_t m_nNextId = 1;
    // Requests whose replies are awaited: the listing that waits for each (0: none does).
    std::unordered_map<uint32_t, uint64_t> m_requests;
    // Listings in flight by their serial, the oldest first.
    std::map<uint64_t, std::unique_ptr<CSftpListing>> m_listings;
    uint64_t m_nNextListing = 1;
    uint64_t m_nSendingFor = 0; // the listing whose requests Send queues now
    // The file being read, its requests marked with kFileSerial instead of a listing's.
    static constexpr uint64_t kFileSerial = UINT64_MAX;
    std::unique_ptr<CSftpFileRead> m_pFile;
    std::function<void(CSftpFileRead::Outcome, const std::string&)> m_onFileEnded;
    std::chrono::steady_clock::time_point m_tWaitingSince; // the first listing of a busy spell
    std::chrono::steady_clock::time_point m_tLastReply;    // when the last SFTP message came
};
