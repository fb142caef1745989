#include "CliTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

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
          "--workers",     "--connections", "--insecure",      "--version"})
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
        {"--local", dir.Path().string(), "--connections", "17"},
        {"--local", dir.Path().string(), "--connections", "0"},
        {"--local", dir.Path().string(), "--between", "2024-13-01", "2024-12-01"},
        {"--local", dir.Path().string(), "--between", "2024-03-02", "2024-03-01"},
        {"--local", dir.Path().string(), "--during", "3", "fortnights"},
        {"--local", dir.Path().string(), "--during", "x", "days"},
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
