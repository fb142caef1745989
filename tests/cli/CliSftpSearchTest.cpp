// trawlex-cli as a process against a test sshd (and a test FTP server in the same run).
#include "CliProcess.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestSshd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

using Strings = std::vector<std::string>;

TEST(CliSftpSearch, UnknownHostKeyIsNamedThenAcceptedFtpAndSftpInOneRun) {
    if (std::string why = CTestSshd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CTempDir dir;
    dir.WriteFile("pub/a.txt", "a");
    dir.WriteFile("pub/sub/b.txt", "b");
    CTestSshHome home;
    CTestSshd::Options options;
    options.arrAuthorizedKeys = {home.UserKey()};
    ASSERT_TRUE(GiveToOrdinaryUser(dir.Path().string()));
    CTestSshd sshd(options);
    CTestFtpServer ftp(dir.Path());
    const std::string strSftp =
        "sftp://trawlex@127.0.0.1:" + std::to_string(sshd.Port()) + dir.Path().string() + "/pub";
    const std::string strFtp = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/pub";

    CCliOutcome refused = RunCliProcess({"-s", strSftp, "-n", "*.txt"});
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_EQ(refused.strOut, "");
    const std::string strKnown = sshd.KnownHostsLine();
    EXPECT_NE(refused.strErr.find("trawlex-cli: 127.0.0.1 port " + std::to_string(sshd.Port()) +
                                  ": the host key is not known (ssh-ed25519 SHA256:"),
              std::string::npos)
        << refused.strErr;
    EXPECT_NE(refused.strErr.find("; not trusted. --accept-new-host-keys adds it to "
                                  "~/.ssh/known_hosts\n0 file(s) found\ntrawlex-cli: the search "
                                  "is incomplete: 1 server(s) not reached (--log tells where)\n"),
              std::string::npos)
        << refused.strErr;

    for (const char* szRun : {"accepted", "known"}) {
        Strings args = {"-s", strFtp, "-s", strSftp, "-n", "*.txt", "--sort", "url"};
        if (szRun[0] == 'a')
            args.push_back("--accept-new-host-keys");
        CCliOutcome outcome = RunCliProcess(args);
        EXPECT_EQ(outcome.nStatus, 0) << szRun << "\n" << outcome.strErr;
        const std::string strPath = dir.Path().string() + "/pub";
        EXPECT_EQ(outcome.strOut, "ftp://127.0.0.1/pub/a.txt\nftp://127.0.0.1/pub/sub/b.txt\n"
                                  "sftp://127.0.0.1" +
                                      strPath + "/a.txt\nsftp://127.0.0.1" + strPath +
                                      "/sub/b.txt\n")
            << szRun;
        EXPECT_EQ(outcome.strErr, "4 file(s) found\n") << szRun;
    }
    std::ifstream in(home.KnownHosts());
    std::string strLine;
    std::getline(in, strLine);
    EXPECT_EQ(strLine, strKnown);
}

} // namespace

namespace {

// --download takes the FTP and the SFTP results of one run, each under its server's folder.
TEST(CliSftpSearch, DownloadFromFtpAndSftpInOneRun) {
    if (std::string why = CTestSshd::WhyUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CTempDir dir, target;
    dir.WriteFile("pub/a.txt", "a");
    dir.WriteFile("pub/sub/b.txt", std::string(100000, 'b'));
    CTestSshHome home;
    CTestSshd::Options options;
    options.arrAuthorizedKeys = {home.UserKey()};
    ASSERT_TRUE(GiveToOrdinaryUser(dir.Path().string()));
    CTestSshd sshd(options);
    CTestFtpServer ftp(dir.Path());
    const std::string strSftpPort = std::to_string(sshd.Port());
    const std::string strFtpPort = std::to_string(ftp.Port());
    CCliOutcome outcome = RunCliProcess(
        {"-s", "sftp://trawlex@127.0.0.1:" + strSftpPort + dir.Path().string() + "/pub", "-s",
         "ftp://127.0.0.1:" + strFtpPort + "/pub", "-n", "*.txt", "--accept-new-host-keys",
         "--download", target.Path().string()});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strErr, "4 file(s) found\n4 file(s) downloaded, 0 skipped, 0 failed\n");
    const std::string strSftpFolder = target / ("127.0.0.1_" + strSftpPort) + dir.Path().string();
    const std::string strFtpFolder = target / ("127.0.0.1_" + strFtpPort);
    for (const std::string& strFolder : {strSftpFolder, strFtpFolder}) {
        EXPECT_EQ(ReadWholeFile(strFolder + "/pub/a.txt"), "a") << strFolder;
        EXPECT_EQ(ReadWholeFile(strFolder + "/pub/sub/b.txt"), std::string(100000, 'b'))
            << strFolder;
    }
}

} // namespace
