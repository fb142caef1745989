#include "CliOptions.h"
#include "CliCriteria.h"
#include "CliTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(CliOptions, HelpAndVersion) {
    CCliOutcome help = RunCliInProcess({"--help"});
    EXPECT_EQ(help.nStatus, 0);
    for (const char* option :
         {"--server",      "--servers",     "--local",         "--in-result",   "--config",
          "--names",       "--type",        "--no-subfolders", "--folder-mode", "--folder",
          "--folders",     "--date",        "--between",       "--during",      "--larger",
          "--smaller",     "--sort",        "--descending",    "--json",        "--save",
          "--export-text", "--export-html", "--save-config",   "--log",         "--quiet",
          "--workers",     "--version"})
        EXPECT_NE(help.strOut.find(option), std::string::npos) << option;
    CCliOutcome version = RunCliInProcess({"--version"});
    EXPECT_EQ(version.nStatus, 0);
    EXPECT_NE(version.strOut.find("trawlex-cli"), std::string::npos);
}

TEST(CliOptions, BadCommandLinesAreOneLineErrorsWithStatus2) {
    CTempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-n", "*.txt"}, // no server given
        {"-s", "http://example.org"},
        {"--local", dir.Path().string(), "--type", "links"},
        {"--local", dir.Path().string(), "--workers", "11"},
        {"--local", dir.Path().string(), "--between", "2024-13-01", "2024-12-01"},
        {"--local", dir.Path().string(), "--between", "2024-03-02", "2024-03-01"},
        {"--local", dir.Path().string(), "--during", "3", "fortnights"},
        {"--local", dir.Path().string(), "--during", "x", "days"},
        {"--local", dir.Path().string(), "--between", "2024-02-30", "2024-03-01"},
        {"--local", dir.Path().string(), "--between", "2023-01-01", "2023-02-29"},
        {"--local", dir.Path().string(), "--between", "2024-01-01", "2107-01-01"},
        {"--local", dir.Path().string(), "--during", "1201", "months"},
        {"--local", dir.Path().string(), "--during", "5219", "weeks"},
        {"--local", dir.Path().string(), "--during", "36526", "days"},
        {"--local", dir.Path().string(), "--descending"},
        {"--local", ""},
        {"--local", dir / "missing"},
        {"--local", dir.WriteFile("plain.txt", "x")},
        {"--in-result", ""},
        {"--servers", ""},
        {"-c", "", "--local", dir.Path().string()},
        {"--local", dir.Path().string(), "--folders", ""},
        {"--local", dir.Path().string(), "--save", ""},
        {"--local", dir.Path().string(), "--export-text", ""},
        {"--local", dir.Path().string(), "--export-html", ""},
        {"--local", dir.Path().string(), "--save-config", ""},
        {"--local", dir.Path().string(), "--larger", "-5"},
        {"--local", dir.Path().string(), "--in-result", dir / "r.sr"},
        {"--in-result", dir / "missing.sr"},
        {"-c", dir / "missing.opt", "--local", dir.Path().string()},
        {"--servers", dir / "missing.top"},
    };
    for (const auto& args : cases) {
        CCliOutcome outcome = RunCliInProcess(args);
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        EXPECT_EQ(outcome.nStatus, 2) << joined;
        EXPECT_EQ(outcome.strOut, "") << joined;
        ASSERT_EQ(Lines(outcome.strErr).size(), 1u) << joined << "\n" << outcome.strErr;
        EXPECT_TRUE(outcome.strErr.starts_with("trawlex-cli: ")) << outcome.strErr;
    }
}

TEST(CliOptions, FileErrorsUseTheProgramsMessages) {
    CTempDir dir;
    CCliOutcome outcome = RunCliInProcess({"--in-result", dir / "missing.sr"});
    EXPECT_EQ(outcome.strErr, "trawlex-cli: " + (dir / "missing.sr") + " was not found.\n");
}

} // namespace

namespace {

TEST(CliOptions, MoreServersThanA16BitNumberHoldsAreAnError) {
    CTempDir dir;
    std::string strLines;
    for (int i = 0; i < 65536; ++i)
        strLines += "ftp://127.0.0.1:1\n";
    CCliOutcome outcome = RunCliInProcess({"--servers", dir.WriteFile("many.txt", strLines)});
    EXPECT_EQ(outcome.nStatus, 2);
    EXPECT_EQ(outcome.strErr, "trawlex-cli: too many FTP servers: 65536 (at most 65535)\n");
}

TEST(CliOptions, DateEdgesThatAreValid) {
    CTempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--between", "2024-02-29", "2106-02-06"},
             {"--between", "1970-01-01", "1970-01-02"},
             {"--during", "1200", "months"},
             {"--during", "36525", "days"},
             {"--sort", "name", "--descending"},
         }) {
        std::vector<std::string> full = {"--local", dir.Path().string(), "-q"};
        full.insert(full.end(), args.begin(), args.end());
        CCliOutcome outcome = RunCliInProcess(full);
        EXPECT_EQ(outcome.nStatus, 1) << args[0] << " " << args[1] << ": " << outcome.strErr;
    }
}

TEST(CliOptions, ServerLinesAndFilesAreUsedInTheOrderTyped) {
    CTempDir dir;
    std::string strFile = dir.WriteFile("more.txt", "ftp://b.example\nftp://c.example\n");
    std::ostringstream out, err;
    int nExit = 0;
    std::optional<CCliOptions> options = ParseCliOptions(
        {"-s", "ftp://a.example", "--servers", strFile, "-s", "ftp://d.example"}, out, err, nExit);
    ASSERT_TRUE(options);
    CSearchCriteria criteria = BuildCliCriteria(*options);
    EXPECT_EQ(criteria.m_ftpServers.m_arrHosts,
              (std::vector<std::string>{"ftp://a.example", "ftp://b.example", "ftp://c.example",
                                        "ftp://d.example"}));
}

} // namespace
