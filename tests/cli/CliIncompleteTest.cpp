// A search that could not do all it was asked says so.
#include "CliProcess.h"
#include "CliTestSupport.h"
#include "OrdinaryUser.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CliIncomplete : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 20; ++i)
            m_dir.WriteFile("tree/f" + std::to_string(i) + ".txt", "x");
        m_dir.WriteFile("tree/locked/secret.txt", "x");
    }
    std::string Tree() const { return m_dir / "tree"; }
    CTempDir m_dir;
};

TEST_F(CliIncomplete, AResultCutByTheMemoryLimitIsReported) {
    // 5,000 results of about 250 bytes each: 1 MB holds thousands of them, not all.
    const std::string strLong(240, 'n');
    for (int i = 0; i < 5000; ++i)
        m_dir.WriteFile("many/" + std::to_string(i) + strLong, "");
    const std::string strMany = m_dir / "many";
    CCliOutcome outcome = RunCliInProcess({"--local", strMany, "--max-memory", "1"});
    EXPECT_EQ(outcome.nStatus, 0);
    const std::size_t nFound = std::stoul(outcome.strErr);
    EXPECT_GT(nFound, 2000u) << outcome.strErr;
    EXPECT_LT(nFound, 5000u) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(" file(s) found\ntrawlex-cli: the search is incomplete: the "
                                  "result was cut by a limit (--log tells where)\n"),
              std::string::npos)
        << outcome.strErr;
    outcome = RunCliInProcess({"--local", strMany, "--max-memory", "1", "-q"});
    EXPECT_EQ(outcome.strErr, "");
}

TEST_F(CliIncomplete, AnUnreadableLocalFolderIsReported) {
    chmod((m_dir / "tree/locked").c_str(), 0);
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0755));
    CCliProcessSetup setup;
    CCliCopyForOthers cli;
    if (geteuid() == 0) { // the superuser reads every folder: search as an ordinary user
        for (const std::string& strWhy : {cli.WhyNot(), WhyOthersCannotReach(Tree())})
            if (!strWhy.empty())
                GTEST_SKIP() << strWhy;
        setup.arrPrefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        setup.strProgram = cli.Path();
    }
    CCliOutcome outcome = RunCliProcess({"--local", Tree(), "-n", "*.txt", "--log"}, {}, setup);
    chmod((m_dir / "tree/locked").c_str(), 0755);
    EXPECT_EQ(outcome.nStatus, 0);
    EXPECT_NE(
        outcome.strErr.find("Could not read folder " + Tree() + "/locked: Permission denied\n"),
        std::string::npos)
        << outcome.strErr;
    EXPECT_NE(outcome.strErr.find("20 file(s) found\ntrawlex-cli: the search is incomplete: 1 "
                                  "local folder(s) not readable\n"),
              std::string::npos)
        << outcome.strErr;
}

} // namespace
