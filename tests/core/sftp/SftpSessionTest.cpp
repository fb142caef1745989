// One SFTP connection driven by the test with short limits: each way a server can hold it up
// ends it within its bound, with a clear reason.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestSshd.h"
#include "sftp/SftpSession.h"

namespace {

// Upper bound for any one Run loop, far above the one-second limits, so a session that never ends
// makes the test fail on its expectations instead of hanging it.
constexpr std::chrono::seconds kWaitBound(60);

// Test client that owns the io_context and the session and records each IListingEvents callback in
// plain fields, which the tests inspect after Run returns.
struct CClient : IListingEvents {
    CClient(int nPort, const std::string& strSshFolder) {
        context.strHost = "127.0.0.1";
        context.nPort = nPort;
        context.strUser = CTestSshd::kUser;
        context.strSshFolder = strSshFolder;
        context.arrKnownHostsFiles = {strSshFolder + "/known_hosts"};
        // One-second connect and idle limits keep each test short; the expected close reasons
        // quote "1 s", so changing these changes those strings.
        context.limits.nConnectTimeoutSeconds = 1;
        context.limits.nIdleTimeoutSeconds = 1;
        context.strLogPrefix = "Thread1: 127.0.0.1";
        // The session gets this object by reference as its event sink; pSession is declared after
        // io and context, so it is destroyed before them.
        pSession = std::make_unique<CSftpSession>(io, context, *this, 1);
    }
    // Turns the loop until the condition holds, at most kWaitBound.
    template <class Done> void Run(Done done) {
        const auto tEnd = std::chrono::steady_clock::now() + kWaitBound;
        while (!done() && std::chrono::steady_clock::now() < tEnd) {
            // run_one_for returns after at most 50 ms even when no handler is ready, so Tick is
            // handed the current time on a steady cadence even while no I/O arrives.
            io.run_one_for(std::chrono::milliseconds(50));
            pSession->Tick(std::chrono::steady_clock::now());
        }
    }
    bool Open() {
        pSession->Open();
        // Stops on either outcome; a failed open leaves bReady false with bClosed set and the
        // reason in strError.
        Run([this] { return bReady || bClosed; });
        return bReady;
    }
    void List(const std::string& strPath) {
        CFolderRequest request;
        // Ids start at 1 and rise with each request, so no two requests share an id.
        request.nId = ++nLastId;
        request.strPath = strPath;
        pSession->List(request);
    }

    void OnReady(CListingConnection&) override { bReady = true; }
    void OnListed(CListingConnection&, const CFolderRequest&, CFolderListing listing) override {
        arrDone.push_back(std::move(listing));
    }
    void OnClosed(CListingConnection&, const std::string& strWhy) override {
        bClosed = true;
        strError = strWhy;
    }

    asio::io_context io;
    CSftpServerContext context;
    std::unique_ptr<CSftpSession> pSession;
    bool bReady = false;
    bool bClosed = false;
    std::string strError;
    std::vector<CFolderListing> arrDone;
    uint64_t nLastId = 0;
};

// The socket listens but is never accepted, so the system completes the TCP handshake and the
// client then waits for an SSH greeting that never comes.
TEST(SftpSession, AServerThatNeverSpeaksEndsTheOpeningAtTheConnectTime) {
    // The system completes the connection (a listening socket's backlog); nothing more comes.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof addr;
    // The zero-initialised address has port 0, so the system picks a free port, which getsockname
    // then reads back into addr.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
    CTempDir home;
    CClient client(ntohs(addr.sin_port), (home.Path() / ".ssh").string());
    EXPECT_FALSE(client.Open());
    EXPECT_TRUE(client.bClosed);
    // The reason names the one-second connect limit set by CClient.
    EXPECT_EQ(client.strError, "No answer from the server within 1 s");
    close(fd);
}

TEST(SftpSession, AListingTheServerNeverAnswersEndsTheConnectionAtTheIdleTime) {
    if (std::string why = CTestSshd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CTempDir home, tree;
    tree.WriteFile("t/a.txt", "a");
    tree.WriteFile("t/sub/b.txt", "b");
    ASSERT_TRUE(GiveToOrdinaryUser(tree.Path().string()));
    const std::string strSsh = (home.Path() / ".ssh").string();
    CTestSshd::Options options;
    options.arrAuthorizedKeys = {MakeSshKey(strSsh)};
    // The scripted server serves the tree as its root and stalls on /t/sub, so the first listing
    // is answered and the second never is.
    options.arrScript = {"scripted_sftp_server.py", "--root", tree.Path().string(), "--stall",
                         "/t/sub"};
    CTestSshd sshd(options);
    std::ofstream(strSsh + "/known_hosts") << sshd.KnownHostsLine() << "\n";

    CClient client(sshd.Port(), strSsh);
    ASSERT_TRUE(client.Open()) << client.strError;
    client.List("/t");
    client.Run([&] { return !client.arrDone.empty(); });
    ASSERT_EQ(client.arrDone.size(), 1u);
    EXPECT_EQ(client.arrDone[0].kind, CFolderListing::Kind::Listed);

    client.List("/t/sub");
    // The stalled listing ends only when the idle limit closes the connection, so the loop waits
    // for bClosed, not for a second listing.
    client.Run([&] { return client.bClosed; });
    ASSERT_EQ(client.arrDone.size(), 2u);
    // The listing still in flight at the close is handed back as TryAgain with bCounts set instead
    // of being dropped.
    EXPECT_EQ(client.arrDone[1].kind, CFolderListing::Kind::TryAgain);
    EXPECT_TRUE(client.arrDone[1].bCounts) << "the folder is the likely cause";
    EXPECT_EQ(client.strError, "No answer from the server for 1 s");
}

} // namespace
