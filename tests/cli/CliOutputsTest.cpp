// What the command writes and where: stdout that goes away or fails, output files that fail,
// a forced end during a save, names on a terminal.
#include "Cli.h"
#include "CliProcess.h"
#include "StopRequest.h"
#include "TempDir.h"
#include "results/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CliOutputs : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 200; ++i)
            m_tree.WriteFile(std::string("f").append(std::to_string(i)).append(".txt"), "x");
    }
    std::string Tree() const { return m_tree.Path().string(); }

    CTempDir m_tree; // what is searched
    CTempDir m_out;  // where the outputs go
};

TEST_F(CliOutputs, AReaderThatGoesAwayStopsThePrintingNotTheRun) {
    // As with "| head -1": stdout is a pipe nobody reads any more.
    CCliOutcome outcome = RunCliProcess(
        {"--local", Tree(), "--save", m_out / "r.sr", "--export-text", m_out / "r.txt"}, {},
        {{}, "|closed", {}});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_TRUE(std::filesystem::exists(m_out / "r.sr"));
    std::ifstream text(m_out / "r.txt");
    int nLines = 0;
    for (std::string line; std::getline(text, line);)
        ++nLines;
    EXPECT_EQ(nLines, 200);
}

TEST_F(CliOutputs, AStdoutThatCannotBeWrittenIsAnError) {
    CCliOutcome outcome = RunCliProcess({"--local", Tree()}, {}, {{}, "/dev/full", {}});
    EXPECT_EQ(outcome.nStatus, 2);
    EXPECT_NE(outcome.strErr.find("trawlex-cli: cannot write to standard output: No space left"),
              std::string::npos)
        << outcome.strErr;
}

TEST_F(CliOutputs, EveryOutputIsAttemptedAndEachFailureReported) {
    const std::string strBadSave = m_out / "no/r.sr", strBadHtml = m_out / "no/r.html";
    std::ostringstream out, err;
    int nStatus = RunCli({"--local", Tree(), "-q", "--save", strBadSave, "--export-text",
                          m_out / "r.txt", "--export-html", strBadHtml},
                         out, err, false, false);
    EXPECT_EQ(nStatus, 2);
    EXPECT_TRUE(std::filesystem::exists(m_out / "r.txt"));
    EXPECT_EQ(err.str(),
              "trawlex-cli: " + strBadSave + " contains an invalid path.\n" +
                  "trawlex-cli: Open file error, can't export to text file: " + strBadHtml + "\n");
}

TEST_F(CliOutputs, TheProgressLineIsClearedBeforeAResultLine) {
    // stdout and stderr on one terminal: a sorted result is printed after the last progress line.
    std::ostringstream terminal;
    ASSERT_EQ(RunCli({"--local", Tree(), "-n", "f1.txt", "--sort", "name"}, terminal, terminal,
                     true, true),
              0);
    const std::string text = terminal.str();
    const std::size_t nResult = text.find(Tree() + "/f1.txt\n");
    ASSERT_NE(nResult, std::string::npos) << text;
    // Even a run that is over at once shows its progress line, which the result line clears.
    ASSERT_NE(text.find("found "), std::string::npos) << text;
    ASSERT_GE(nResult, 4u) << text;
    EXPECT_EQ(text.substr(nResult - 4, 4), "\r\033[K") << text;
}

// A save in progress when the process is ended by a signal: its hidden temporary file is removed
// and the process ends as that signal says (a second Ctrl+C with status 130, SIGTERM and SIGHUP
// by the signal itself).
TEST(CliStop, ASignalThatEndsASaveRemovesItsTemporaryFile) {
    struct Case {
        std::vector<int> arrSignals;
        bool bExited;
        int nStatus; // the exit status, or the signal that ended the process
    };
    const Case cases[] = {
        {{SIGINT, SIGINT}, true, 130}, // the first asks the search to stop, the second ends it
        {{SIGTERM}, false, SIGTERM},
        {{SIGHUP}, false, SIGHUP},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        pid_t pid = fork();
        if (pid == 0) {
            InstallStopHandler();
            CArchiveWriter save(dir / "big.sr", false);
            save.WriteRaw("partial", 7);
            for (int nSignal : c.arrSignals)
                raise(nSignal);
            _exit(0);
        }
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        if (c.bExited) {
            ASSERT_TRUE(WIFEXITED(nStatus)) << c.nStatus;
            EXPECT_EQ(WEXITSTATUS(nStatus), c.nStatus);
        } else {
            ASSERT_TRUE(WIFSIGNALED(nStatus)) << c.nStatus;
            EXPECT_EQ(WTERMSIG(nStatus), c.nStatus);
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.nStatus;
    }
}

TEST(CliTerminal, ControlBytesInNamesAreEscapedOnATerminalOnly) {
    CTempDir dir;
    dir.WriteFile("red\x1b[31m\x7f\xc2\x9b.txt", "x");
    dir.WriteFile("caf\xc3\xa9.txt", "x");
    for (bool bTerminal : {true, false}) {
        std::ostringstream out, err;
        ASSERT_EQ(
            RunCli({"--local", dir.Path().string(), "--sort", "name"}, out, err, false, bTerminal),
            0);
        const std::string strRoot = dir.Path().string() + "/";
        EXPECT_EQ(out.str(), bTerminal ? strRoot + "caf\xc3\xa9.txt\n" + strRoot +
                                             "red\\x1B[31m\\x7F\\xC2\\x9B.txt\n"
                                       : strRoot + "caf\xc3\xa9.txt\n" + strRoot +
                                             "red\x1b[31m\x7f\xc2\x9b.txt\n");
    }
}

} // namespace
