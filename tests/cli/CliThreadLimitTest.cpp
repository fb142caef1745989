// trawlex-cli when the system refuses to create threads (a process limit of the user).
#include "CliProcess.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestFtpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Runs the command (a copy that the user can run) as user nUser whose process limit is nLimit
// (each thread counts), so that thread creation fails once the limit is reached. Needs the
// superuser's rights to switch users; each test takes a user id of its own that runs nothing else,
// since tests may run at once.
CCliOutcome RunWithProcessLimit(const CCliCopyForOthers& cli, int nUser, int nLimit,
                                const std::vector<std::string>& arrArgs) {
    // The leak checker of a sanitizer build needs a thread of its own at exit.
    const char* pszAsan = std::getenv("ASAN_OPTIONS");
    const std::string strAsan =
        "ASAN_OPTIONS=" + (pszAsan ? std::string(pszAsan) + ":" : std::string()) + "detect_leaks=0";
    return RunCliProcess(
        arrArgs, {},
        {{"/usr/bin/env", strAsan, "/usr/bin/setpriv", "--reuid=" + std::to_string(nUser),
          "--regid=" + std::to_string(nUser), "--clear-groups", "/usr/bin/prlimit",
          "--nproc=" + std::to_string(nLimit)},
         "",
         cli.Path()});
}

class CliThreadLimit : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "switching to a user with a process limit needs the superuser";
        m_dir.WriteFile("pub/a.txt", "a");
        m_dir.WriteFile("pub/b.txt", "b");
        std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0755));
        std::filesystem::permissions(m_dir.Path() / "pub", std::filesystem::perms(0755));
        for (const std::string& strWhy : {m_cli.WhyNot(), WhyOthersCannotReach(m_dir.Path())})
            if (!strWhy.empty())
                GTEST_SKIP() << strWhy;
    }
    CTempDir m_dir;
    CCliCopyForOthers m_cli;
};

TEST_F(CliThreadLimit, NoSearchThreadIsAnErrorNotACrash) {
    CCliOutcome outcome = RunWithProcessLimit(m_cli, 54321, 1, {"--local", m_dir / "pub", "-q"});
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_EQ(outcome.strErr, "trawlex-cli: the search could not be started: the system refused "
                              "to create a thread\n");
}

TEST_F(CliThreadLimit, AWorkerThatCannotStartIsSkipped) {
    // Room for one worker beside the main thread: the first worker serves both servers.
    CTestFtpServer server(m_dir.Path());
    const std::string strServer = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/pub";
    CCliOutcome outcome = RunWithProcessLimit(
        m_cli, 54322, 2,
        {"-s", strServer, "-s", strServer, "--workers", "2", "--sort", "name", "-q"});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strOut, "ftp://127.0.0.1/pub/a.txt\nftp://127.0.0.1/pub/a.txt\n"
                              "ftp://127.0.0.1/pub/b.txt\nftp://127.0.0.1/pub/b.txt\n");
}

} // namespace
