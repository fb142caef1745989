// trawlex-cli as a process against the test FTP server.
#include "CliProcess.h"
#include "TempDir.h"
#include "TestFtpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace {

using Strings = std::vector<std::string>;

class CliFtpSearch : public testing::Test {
protected:
    void SetUp() override {
        m_dir.WriteFile("pub/a.txt", std::string(10, 'a'));
        m_dir.WriteFile("pub/big.iso", std::string(5000, 'i'));
        m_dir.WriteFile("pub/docs/c.txt", "c");
        m_dir.WriteFile("pub/docs/deep/d.iso", "d");
        m_dir.WriteFile("mirror/m.iso", std::string(4000, 'm'));
    }
    std::string Server(const CTestFtpServer& server, const std::string& strPath) const {
        return "ftp://127.0.0.1:" + std::to_string(server.Port()) + strPath;
    }
    static Strings Sorted(Strings s) {
        std::sort(s.begin(), s.end());
        return s;
    }

    CTempDir m_dir;
};

TEST_F(CliFtpSearch, TwoServersNamesAndSizes) {
    CTestFtpServer anonymous(m_dir.Path());
    CTestFtpOptions login;
    login.listing = CTestFtpOptions::Listing::Unix;
    login.strUser = "demo";
    login.strPassword = "secret";
    CTestFtpServer named(m_dir.Path(), login);
    std::string named_line =
        "ftp://demo:secret@127.0.0.1:" + std::to_string(named.Port()) + "/mirror 1";
    CCliOutcome outcome = RunCliProcess(
        {"-s", Server(anonymous, "/pub"), "-s", named_line, "-n", "*.iso", "--larger", "1"});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(Sorted(Lines(outcome.strOut)),
              (Strings{"ftp://127.0.0.1/mirror/m.iso", "ftp://127.0.0.1/pub/big.iso"}));
    EXPECT_EQ(outcome.strErr, "2 file(s) found\n") << "stderr is no terminal: no progress line";
}

TEST_F(CliFtpSearch, ConnectionsChangeNothingInTheOutput) {
    CTestFtpServer server(m_dir.Path());
    CCliOutcome one = RunCliProcess({"-s", Server(server, "/"), "-n", "*", "--connections", "1"});
    EXPECT_EQ(one.nStatus, 0) << one.strErr;
    EXPECT_EQ(Lines(one.strOut).size(), 9u);
    CCliOutcome many = RunCliProcess({"-s", Server(server, "/"), "-n", "*", "--connections", "16"});
    EXPECT_EQ(many.strOut, one.strOut);
}

TEST_F(CliFtpSearch, JsonLinesParseAsJson) {
    m_dir.WriteFile("pub/caf\xe9 \"q\".txt", "");
    CTestFtpServer server(m_dir.Path());
    CCliOutcome outcome = RunCliProcess({"-s", Server(server, "/pub"), "--json", "-q"});
    ASSERT_EQ(outcome.nStatus, 0) << outcome.strErr;
    ASSERT_EQ(Lines(outcome.strOut).size(), 7u) << outcome.strOut;
    std::string json = m_dir.WriteFile("lines.json", outcome.strOut);
    std::string check =
        "/usr/bin/python3 -c \"import json,sys\n"
        "for l in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(l)\n"
        "    assert set(o) == {'name','folder','path','url','size','attributes',"
        "'is_folder','type','modified','server'}, o\n"
        "    assert o['server'] == 0 and o['url'].startswith('ftp://127.0.0.1:'), o\n"
        "\" " +
        json;
    EXPECT_EQ(std::system(check.c_str()), 0) << outcome.strOut;
}

TEST_F(CliFtpSearch, CtrlCKeepsWhatWasFound) {
    CTestFtpOptions options;
    options.arrStall = {"/pub/docs"};
    CTestFtpServer server(m_dir.Path(), options);
    std::string sr = m_dir / "Result.sr";
    CCliOutcome outcome =
        RunCliProcess({"-s", Server(server, "/pub"), "-n", "*.txt", "--save", sr}, [&](int nPid) {
            ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(60)));
            kill(nPid, SIGINT);
        });
    EXPECT_EQ(outcome.nStatus, 130) << outcome.strErr;
    EXPECT_EQ(Lines(outcome.strOut), Strings{"ftp://127.0.0.1/pub/a.txt"});
    EXPECT_EQ(outcome.strErr, "1 file(s) found\n");
    EXPECT_TRUE(std::ifstream(sr).good()) << "the result file is written all the same";
}

} // namespace
