// Downloads over SFTP from a real OpenSSH sshd (its internal-sftp, or a scripted SFTP server as
// its subsystem for replies out of order, short reads and a connection dropped mid-file): each
// file compared byte for byte with the server's; a folder walked for its content.
#include "EngineTestSupport.h"
#include "FileBytes.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestSshd.h"
#include "engine/Downloader.h"
#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Kind = CDownloadOutcome::Kind;

constexpr int64_t kFileTime = 1709280900;

class SftpDownload : public testing::Test {
protected:
    void SetUp() override {
        if (std::string why = CTestSshd::WhyUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
        m_pHome = std::make_unique<CTestSshHome>();
        const std::string strBig = m_dir.WriteFile("big.bin", m_strBig);
        const struct timeval times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        ::utimes(strBig.c_str(), times); // as Files() says: a folder's walk reads it
        m_dir.WriteFile("small.txt", "small");
        m_dir.WriteFile("empty", "");
        ASSERT_TRUE(GiveToOrdinaryUser(m_dir.Path().string()));
    }
    void TearDown() override { m_pHome.reset(); }

    std::unique_ptr<CTestSshd> Sshd(std::vector<std::string> arrScript = {}) {
        CTestSshd::Options options;
        options.arrAuthorizedKeys.push_back(m_pHome->UserKey());
        options.arrScript = std::move(arrScript);
        auto pSshd = std::make_unique<CTestSshd>(options);
        m_pHome->Trust(*pSshd);
        return pSshd;
    }
    // The server's files under strRoot ("/" of a scripted server, the tree's own path for
    // internal-sftp) into the target's folder "host".
    CDownloadServerFiles Files(const CTestSshd& sshd, const std::string& strRoot) const {
        CDownloadServerFiles server;
        server.server.m_strHost = "sftp://127.0.0.1";
        server.server.m_nPort = sshd.Port();
        server.server.m_nLogonKind = 1;
        server.server.m_strUser = CTestSshd::kUser;
        for (const auto& [strName, nSize] : std::vector<std::pair<std::string, uint64_t>>{
                 {"big.bin", m_strBig.size()}, {"small.txt", 5}, {"empty", 0}}) {
            CDownloadFile file;
            file.strRemotePath = strRoot + "/" + strName;
            file.arrFolders = {"host"};
            file.strName = strName;
            file.remote.nSize = nSize;
            file.remote.nModified = kFileTime;
            file.strShown = "sftp://127.0.0.1" + file.strRemotePath;
            server.arrFiles.push_back(file);
        }
        return server;
    }
    // Downloads to the end and checks that every file arrived whole, with the listed time.
    // Returns the log.
    std::string DownloadAndCompare(CDownloadServerFiles server) {
        CDownloadSettings settings;
        settings.strTarget = m_target / "in";
        settings.nTransfers = 2;
        settings.limits.nIdleTimeoutSeconds = 5;
        settings.limits.nConnectTimeoutSeconds = 10;
        CDownloader downloader(settings);
        std::string strError;
        EXPECT_TRUE(downloader.Start({std::move(server)}, strError)) << strError;
        EXPECT_TRUE(WaitFor([&] { return !downloader.IsRunning(); }));
        downloader.Join();
        const std::vector<CDownloadOutcome> outcomes = downloader.Progress().TakeOutcomes();
        const std::string strLog = TakePendingLog();
        std::size_t nFiles = 0;
        for (const CDownloadOutcome& outcome : outcomes) {
            EXPECT_EQ(outcome.kind, Kind::Done)
                << outcome.strShown << ": " << outcome.strWhy << "\n"
                << strLog;
            nFiles += outcome.bFolder ? 0 : 1;
        }
        EXPECT_EQ(nFiles, 3u);
        EXPECT_EQ(ReadBytes(m_target / "in/host/big.bin"), m_strBig);
        EXPECT_EQ(ReadBytes(m_target / "in/host/small.txt"), "small");
        EXPECT_TRUE(fs::is_regular_file(m_target / "in/host/empty"));
        struct stat st {};
        EXPECT_EQ(::stat((m_target / "in/host/big.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, kFileTime);
        return strLog;
    }

    const std::string m_strBig = PatternBytes(300000, 7);
    std::unique_ptr<CTestSshHome> m_pHome;
    CTempDir m_dir;
    CTempDir m_target;
};

// From OpenSSH's own SFTP server, a ".part" left by an earlier download resumed from its end.
TEST_F(SftpDownload, WholeFilesAndAResumedPart) {
    std::unique_ptr<CTestSshd> pSshd = Sshd();
    fs::create_directories(m_target / "in/host");
    ASSERT_TRUE(WriteBytes(m_target / "in/host/big.bin.part", m_strBig.substr(0, 100000)));
    DownloadAndCompare(Files(*pSshd, m_dir.Path().string()));
    EXPECT_FALSE(fs::exists(m_target / "in/host/big.bin.part"));
}

// A folder's whole content, walked over SFTP as a search walks it, into the folder's place.
TEST_F(SftpDownload, AFolderWithItsContent) {
    std::unique_ptr<CTestSshd> pSshd = Sshd();
    CDownloadServerFiles server = Files(*pSshd, m_dir.Path().string());
    CDownloadFile folder;
    folder.bFolder = true;
    folder.strRemotePath = m_dir.Path().string();
    folder.strName = "host";
    folder.strShown = "sftp://127.0.0.1" + folder.strRemotePath;
    server.arrFiles = {folder};
    DownloadAndCompare(server);
}

// Replies out of order, short reads, a connection dropped in the middle of a file.
TEST_F(SftpDownload, ServerFaultsStillGiveTheWholeFile) {
    for (const std::vector<std::string>& arrFault : {std::vector<std::string>{"--reverse"},
                                                     {"--short-reads"},
                                                     {"--drop-read-once", "/big.bin"}}) {
        SCOPED_TRACE(arrFault[0]);
        std::vector<std::string> arrScript = {"scripted_sftp_server.py", "--root",
                                              m_dir.Path().string()};
        arrScript.insert(arrScript.end(), arrFault.begin(), arrFault.end());
        std::unique_ptr<CTestSshd> pSshd = Sshd(arrScript);
        const std::string strLog = DownloadAndCompare(Files(*pSshd, ""));
        EXPECT_EQ(strLog.find("big.bin: the connection was lost") != std::string::npos,
                  arrFault[0] == "--drop-read-once")
            << strLog;
        fs::remove_all(m_target / "in");
    }
}

} // namespace
