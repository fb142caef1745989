// trawlex-cli --download as a process against the test FTP server: where files go, what stderr
// says, and the exit status.
#include "Cli.h"
#include "CliProcess.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "TestFtpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class CliDownload : public testing::Test {
protected:
    void SetUp() override {
        m_remote.WriteFile("pub/a.txt", std::string(10, 'a'));
        m_remote.WriteFile("pub/docs/deep/d.txt", std::string(70000, 'd'));
    }
    std::string Line(const CTestFtpServer& server) const {
        return "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/pub";
    }
    std::string Host(const CTestFtpServer& server) const {
        return "127.0.0.1_" + std::to_string(server.Port());
    }

    CTempDir m_remote;
    CTempDir m_local;
};

TEST_F(CliDownload, LayoutKeptOrFlatThenSkippedTheSecondTime) {
    CTestFtpServer server(m_remote.Path());
    struct Case {
        std::vector<std::string> arrExtra;
        std::string strA, strD;
    };
    const Case cases[] = {
        {{}, Host(server) + "/pub/a.txt", Host(server) + "/pub/docs/deep/d.txt"},
        {{"--flat"}, "a.txt", "d.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strA);
        const std::string strTarget = m_local / "in";
        std::vector<std::string> arrArgs = {"-s",    Line(server), "-n",
                                            "*.txt", "--download", strTarget};
        arrArgs.insert(arrArgs.end(), c.arrExtra.begin(), c.arrExtra.end());
        CCliOutcome first = RunCliProcess(arrArgs);
        EXPECT_EQ(first.nStatus, 0) << first.strErr;
        EXPECT_EQ(first.strErr, "2 file(s) found\n2 file(s) downloaded, 0 skipped, 0 failed\n")
            << "stderr is no terminal: no progress line";
        EXPECT_EQ(ReadBytes(strTarget + "/" + c.strA), std::string(10, 'a'));
        EXPECT_EQ(ReadBytes(strTarget + "/" + c.strD), std::string(70000, 'd'));

        CCliOutcome second = RunCliProcess(arrArgs);
        EXPECT_EQ(second.nStatus, 0) << second.strErr;
        EXPECT_NE(second.strErr.find("/pub/a.txt: skipped: already there with the same size and "
                                     "time\n"),
                  std::string::npos)
            << second.strErr;
        EXPECT_NE(second.strErr.find("0 file(s) downloaded, 2 skipped, 0 failed\n"),
                  std::string::npos);
        fs::remove_all(strTarget);
    }
}

// A file that cannot be written fails alone, is named on stderr, and makes the status 2.
TEST_F(CliDownload, AFailureIsNamedAndTheStatusIsTwo) {
    CTestFtpServer server(m_remote.Path());
    const std::string strTarget = m_local / "in";
    CTempDir outside;
    fs::create_directories(strTarget + "/" + Host(server) + "/pub");
    fs::create_symlink(outside.Path(), strTarget + "/" + Host(server) + "/pub/docs");
    CCliOutcome outcome =
        RunCliProcess({"-s", Line(server), "-n", "*.txt", "--download", strTarget, "-q"});
    EXPECT_EQ(outcome.nStatus, 2);
    EXPECT_EQ(outcome.strErr, "trawlex-cli: ftp://127.0.0.1:" + std::to_string(server.Port()) +
                                  "/pub/docs/deep/d.txt: not downloaded: " + Host(server) +
                                  "/pub/docs: a symbolic link or no folder; not followed\n");
    EXPECT_EQ(ReadBytes(strTarget + "/" + Host(server) + "/pub/a.txt"), std::string(10, 'a'));
    EXPECT_TRUE(fs::is_empty(outside.Path()));
}

// A saved result, narrowed with --in-result, is downloaded with the logins it stored; a folder
// among it comes with its whole content (walked with that login), which holds the other two.
TEST_F(CliDownload, FromASavedResult) {
    CTestFtpOptions login;
    login.strUser = "demo";
    login.strPassword = "secret";
    CTestFtpServer server(m_remote.Path(), login);
    const std::string strSaved = m_local / "r.sr";
    CCliOutcome search = RunCliProcess(
        {"-s", "ftp://demo:secret@127.0.0.1:" + std::to_string(server.Port()) + "/pub", "-n", "*",
         "--save", strSaved, "-q"});
    ASSERT_EQ(search.nStatus, 0) << search.strErr;
    const std::string strTarget = m_local / "in";
    CCliOutcome outcome =
        RunCliProcess({"--in-result", strSaved, "-n", "d*", "--download", strTarget, "--flat"});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strErr, "3 file(s) found\n1 file(s) downloaded, 0 skipped, 0 failed\n");
    EXPECT_EQ(ReadBytes(strTarget + "/docs/deep/d.txt"), std::string(70000, 'd'));
}

// On a terminal the download keeps one progress line (files, bytes, rate), cleared at the end.
TEST_F(CliDownload, TheProgressLineIsForATerminal) {
    CTestFtpServer server(m_remote.Path());
    std::ostringstream out, err;
    const int nStatus = RunCli({"-s", Line(server), "-n", "*.txt", "--download", m_local / "in"},
                               out, err, true, false);
    EXPECT_EQ(nStatus, 0) << err.str();
    const std::string strErr = err.str();
    const std::size_t at = strErr.rfind("\r\033[Kfiles 2/2, 68.4 KB of 68.4 KB, ");
    ASSERT_NE(at, std::string::npos) << strErr;
    EXPECT_NE(strErr.find("/s\r\033[K2 file(s) downloaded, 0 skipped, 0 failed\n", at),
              std::string::npos)
        << strErr;
}

TEST_F(CliDownload, DownloadIsForServers) {
    CCliOutcome outcome =
        RunCliInProcess({"--local", m_remote.Path().string(), "--download", m_local / "in"});
    EXPECT_EQ(outcome.nStatus, 2);
    EXPECT_EQ(outcome.strErr,
              "trawlex-cli: --download takes files from servers, not from --local folders\n");
}

TEST_F(CliDownload, DownloadOptionsNeedDownload) {
    for (const std::vector<std::string>& arrArgs :
         {std::vector<std::string>{"--flat"}, {"--transfers", "2"}, {"--existing", "skip"}}) {
        std::vector<std::string> arrAll = {"--local", m_remote.Path().string()};
        arrAll.insert(arrAll.end(), arrArgs.begin(), arrArgs.end());
        CCliOutcome outcome = RunCliProcess(arrAll);
        EXPECT_EQ(outcome.nStatus, 2) << arrArgs[0];
        EXPECT_NE(outcome.strErr.find("--download"), std::string::npos) << outcome.strErr;
    }
}

} // namespace
