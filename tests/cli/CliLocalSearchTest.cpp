#include "CliTestSupport.h"
#include "TempDir.h"
#include "options/SearchCriteria.h"
#include "search/FileTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Strings = std::vector<std::string>;

// docs/a.txt (100 B, 2024-03-01 12:00)  docs/b.doc (3000 B)  docs/old/c.txt  tmp/d.txt
class CliLocalSearch : public testing::Test {
protected:
    void SetUp() override {
        m_dir.WriteFile("docs/a.txt", std::string(100, 'a'));
        m_dir.WriteFile("docs/b.doc", std::string(3000, 'b'));
        m_dir.WriteFile("docs/old/c.txt", "c");
        m_dir.WriteFile("tmp/d.txt", "d");
        SetModified("docs/a.txt", FileTimeFromLocal(2024, 3, 1, 12, 0, 0));
        SetModified("docs/old/c.txt", FileTimeFromLocal(2024, 2, 29, 23, 0, 0));
        SetModified("tmp/d.txt", FileTimeFromLocal(2024, 3, 2, 0, 0, 1));
    }
    void SetModified(const std::string& strRelative, uint64_t ft) {
        struct timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = UnixFromFileTime(ft);
        times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, (m_dir / strRelative).c_str(), times, 0), 0);
    }
    // Runs a local search of the tree and returns the found paths relative to it, sorted.
    Strings Found(Strings args, int nExpectedStatus = 0) {
        args.insert(args.begin(), {"--local", Root()});
        CCliOutcome outcome = RunCliInProcess(args);
        EXPECT_EQ(outcome.nStatus, nExpectedStatus) << outcome.strErr;
        Strings paths;
        for (const std::string& line : Lines(outcome.strOut))
            paths.push_back(line.substr(Root().size() + 1));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::string Root() const { return m_dir.Path().string(); }

    CTempDir m_dir;
};

TEST_F(CliLocalSearch, NamesTypesAndSubfolders) {
    EXPECT_EQ(Found({"-n", "*.txt"}), (Strings{"docs/a.txt", "docs/old/c.txt", "tmp/d.txt"}));
    EXPECT_EQ(Found({"-n", "*.TXT;b*", "--no-subfolders"}, 1), Strings{});
    EXPECT_EQ(Found({"-t", "folders"}), (Strings{"docs", "docs/old", "tmp"}));
    EXPECT_EQ(Found({"-t", "files", "-n", "*.doc a*"}), (Strings{"docs/a.txt", "docs/b.doc"}));
    EXPECT_EQ(Found({"-n", "*.zip"}, 1), Strings{}) << "nothing found: status 1";
}

TEST_F(CliLocalSearch, SizesDatesAndFolderModes) {
    EXPECT_EQ(Found({"--larger", "2"}), (Strings{"docs/b.doc"}));
    EXPECT_EQ(Found({"--smaller", "1", "-n", "*.txt"}),
              (Strings{"docs/a.txt", "docs/old/c.txt", "tmp/d.txt"}));
    EXPECT_EQ(Found({"--between", "2024-03-01", "2024-03-01", "-n", "*.txt"}),
              (Strings{"docs/a.txt"}));
    EXPECT_EQ(Found({"--date", "modified", "--between", "2024-02-29", "2024-03-02", "-n", "*.txt"}),
              (Strings{"docs/a.txt", "docs/old/c.txt", "tmp/d.txt"}));
    EXPECT_EQ(Found({"--during", "1", "days", "-n", "*.txt"}, 1), Strings{});
    EXPECT_EQ(Found({"--folder-mode", "exclude", "-f", "OLD", "-f", "/tmp/", "-n", "*.txt"}),
              (Strings{"docs/a.txt"}));
    m_dir.WriteFile("list.fop", "nothing\n" + m_dir.Path().filename().string() + "\n");
    EXPECT_EQ(Found({"--folder-mode", "only", "--folders", m_dir / "list.fop", "-n", "c*"}),
              (Strings{"docs/old/c.txt"}));
}

TEST_F(CliLocalSearch, SortedAndJsonOutput) {
    CCliOutcome sorted =
        RunCliInProcess({"--local", Root(), "-t", "files", "--sort", "size", "--descending", "-q"});
    ASSERT_EQ(sorted.nStatus, 0);
    EXPECT_EQ(sorted.strErr, "") << "--quiet: nothing on stderr";
    Strings lines = Lines(sorted.strOut);
    ASSERT_EQ(lines.size(), 4u) << sorted.strOut;
    EXPECT_TRUE(lines.front().ends_with("docs/b.doc"));

    CCliOutcome json = RunCliInProcess({"--local", Root(), "-n", "a.txt", "--json"});
    ASSERT_EQ(json.nStatus, 0);
    EXPECT_EQ(json.strErr, "1 file(s) found\n");
    std::string line = Lines(json.strOut).at(0);
    EXPECT_NE(line.find("\"name\":\"a.txt\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"size\":100,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"is_folder\":false"), std::string::npos) << line;
    EXPECT_NE(line.find("\"modified\":\"" +
                        FormatIsoUtcFileTime(FileTimeFromLocal(2024, 3, 1, 12, 0, 0)) + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"server\":null"), std::string::npos) << line;
}

TEST_F(CliLocalSearch, SaveThenNarrowTheSavedResult) {
    std::string sr = m_dir / "out/Result.sr";
    std::filesystem::create_directories(m_dir.Path() / "out");
    CCliOutcome saved =
        RunCliInProcess({"--local", Root(), "-n", "*.txt *.doc", "--save", sr, "--export-text",
                         m_dir / "out/Result.txt", "--export-html", m_dir / "out/Result.html"});
    ASSERT_EQ(saved.nStatus, 0) << saved.strErr;
    EXPECT_EQ(saved.strErr, "4 file(s) found\n");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "out/Result.html"));

    CCliOutcome narrowed = RunCliInProcess({"--in-result", sr, "-n", "*.doc"});
    EXPECT_EQ(narrowed.nStatus, 0) << narrowed.strErr;
    EXPECT_EQ(Lines(narrowed.strOut), (Strings{Root() + "/docs/b.doc"}));
    CCliOutcome none = RunCliInProcess({"--in-result", sr, "--larger", "100"});
    EXPECT_EQ(none.nStatus, 1);
    EXPECT_EQ(none.strErr, "0 file(s) found\n");
}

TEST_F(CliLocalSearch, ConfigurationInAndOut) {
    std::string opt = m_dir / "Search.opt";
    CCliOutcome saved =
        RunCliInProcess({"--local", Root(), "-n", "*.txt", "--larger", "0", "--save-config", opt});
    ASSERT_EQ(saved.nStatus, 0) << saved.strErr;
    CSearchCriteria loaded;
    loaded.SaveLoadFile(false, opt, int(kFileFormatVersion));
    EXPECT_EQ(loaded.m_strNames, "*.txt");
    EXPECT_EQ(loaded.m_bLarger, 1);
    EXPECT_EQ(loaded.m_nTarget, TARGET_LOCAL);
    EXPECT_EQ(Found({"-c", opt}), (Strings{"docs/a.txt", "docs/old/c.txt", "tmp/d.txt"}));
    EXPECT_EQ(Found({"-c", opt, "-n", "a*"}), (Strings{"docs/a.txt"})) << "options override";
}

TEST_F(CliLocalSearch, UnreachableServersAreLoggedNotFatal) {
    std::string top = m_dir / "servers.top";
    std::string txt = m_dir.WriteFile("servers.txt", "# a comment\nftp://127.0.0.1:1/pub 1\n");
    CCliOutcome outcome = RunCliInProcess({"-s", "ftp://u:p@127.0.0.1:1", "--servers", txt, "--log",
                                           "--save-config", m_dir / "s.opt"});
    EXPECT_EQ(outcome.nStatus, 1) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(
                  ": Starting to search on ftp://127.0.0.1 : port1 : User:u, Password:***"),
              std::string::npos)
        << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(": Failed to connect to 127.0.0.1.\n"), std::string::npos);
    EXPECT_NE(outcome.strErr.find("Search finished,0 file(s) found"), std::string::npos);
    CSearchCriteria loaded;
    loaded.SaveLoadFile(false, m_dir / "s.opt", int(kFileFormatVersion));
    ASSERT_EQ(loaded.m_ftpServers.GetCount(), 2);
    EXPECT_EQ(loaded.m_ftpServers.m_arrHosts[1], "ftp://127.0.0.1/pub");
    EXPECT_EQ(loaded.m_ftpServers.m_arrPassive[1], 1);
}

} // namespace
