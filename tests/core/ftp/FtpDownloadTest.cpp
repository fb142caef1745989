// Downloads over FTP against real servers: the layout, resuming, what is already there, names a
// server should not be able to send, sizes that do not match, lost connections and many servers
// at once. Each test compares what arrived with the server's bytes.
#include "EngineTestSupport.h"
#include "FileBytes.h"
#include "ScriptedFtpServer.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestVsftpd.h"
#include "engine/DownloadSelection.h"
#include "engine/Downloader.h"
#include "log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using Kind = CDownloadOutcome::Kind;

// 2024-03-01 08:15:00 UTC.
constexpr int64_t kFileTime = 1709280900;

void SetTime(const std::string& strPath, int64_t nTime) {
    const struct timeval times[2] = {{nTime, 0}, {nTime, 0}};
    ::utimes(strPath.c_str(), times);
}

int64_t TimeOf(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : -1;
}

CFtpItem Server(int nPort) {
    CFtpItem item;
    item.m_strHost = "ftp://127.0.0.1";
    item.m_nPort = nPort;
    item.m_nPassive = 1;
    return item;
}

// A file at /NAME on the server, into the target's folder "host".
CDownloadFile File(const std::string& strName, std::optional<uint64_t> nSize,
                   std::optional<int64_t> nTime = kFileTime) {
    CDownloadFile file;
    file.strRemotePath = "/" + strName;
    file.arrFolders = {"host"};
    file.strName = strName;
    file.remote.nSize = nSize;
    file.remote.nModified = nTime;
    file.strShown = "ftp://127.0.0.1/" + strName;
    return file;
}

class FtpDownload : public testing::Test {
protected:
    void SetUp() override {
        AttachLogView(nullptr);
        ClearLog();
        SetLogEnabled(true);
    }

    // Runs the download to its end (a minute at most) and returns the outcomes; m_states holds
    // each file's state at the end.
    std::vector<CDownloadOutcome> Download(std::vector<CDownloadServerFiles> arrServers,
                                           EExisting existing = EExisting::Rename,
                                           int nTransfers = 4) {
        CDownloadSettings settings;
        settings.strTarget = m_target / "in";
        settings.existing = existing;
        settings.nTransfers = nTransfers;
        settings.limits.nIdleTimeoutSeconds = 3;
        settings.limits.nConnectTimeoutSeconds = 5;
        CDownloader downloader(settings);
        std::string strError;
        EXPECT_TRUE(downloader.Start(std::move(arrServers), strError)) << strError;
        EXPECT_TRUE(WaitFor([&] { return !downloader.IsRunning(); }));
        downloader.Join();
        m_states = downloader.Progress().FileStates();
        return downloader.Progress().TakeOutcomes();
    }
    std::string Local(const std::string& strRelative) const {
        return m_target / ("in/" + strRelative);
    }

    CTempDir m_remote;
    CTempDir m_target;
    std::vector<CDownloadFileState> m_states;
};

// The search's results, downloaded: with the server's layout (host, then its folders) or flat;
// each file whole, with the listing's time.
TEST_F(FtpDownload, SearchResultsKeepTheLayoutOrGoFlat) {
    const std::string strTop = PatternBytes(70000, 1), strDeep = PatternBytes(3, 2);
    SetTime(m_remote.WriteFile("pub/top.bin", strTop), kFileTime);
    SetTime(m_remote.WriteFile("pub/a/b/deep.bin", strDeep), kFileTime);
    CTestFtpServer server(m_remote.Path());
    const std::string strHost = "127.0.0.1_" + std::to_string(server.Port());
    struct Case {
        bool bFlat;
        std::string strTop, strDeep;
    };
    for (const Case& c : {Case{false, strHost + "/pub/top.bin", strHost + "/pub/a/b/deep.bin"},
                          Case{true, "top.bin", "deep.bin"}}) {
        SCOPED_TRACE(c.bFlat ? "flat" : "layout");
        CSearchEngine engine;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        criteria.m_nFileType = 1;
        std::vector<std::string> paths;
        ASSERT_TRUE(SearchServers(engine, criteria, {Server(server.Port())}, paths));
        ASSERT_EQ(paths.size(), 2u);
        const CDownloadSelection selection = CollectDownloads(engine, {0, 1}, c.bFlat, nullptr);
        const std::vector<CDownloadOutcome> outcomes = Download(selection.arrServers);
        ASSERT_EQ(outcomes.size(), 2u);
        for (const CDownloadOutcome& outcome : outcomes)
            EXPECT_EQ(outcome.kind, Kind::Done) << outcome.strWhy;
        EXPECT_EQ(ReadBytes(Local(c.strTop)), strTop);
        EXPECT_EQ(ReadBytes(Local(c.strDeep)), strDeep);
        EXPECT_EQ(TimeOf(Local(c.strTop)), kFileTime);
        EXPECT_FALSE(fs::exists(Local(c.strTop + ".part")));
        fs::remove_all(m_target / "in");
    }
}

// Folders among the results come with their whole content, walked to any depth: below the
// server's layout or, flat, as a folder of the target; a result inside a folder among the
// results is left out (the folder brings it). The folder's outcome counts its files.
TEST_F(FtpDownload, FoldersComeWithTheirWholeContent) {
    const std::string strOne = PatternBytes(5000, 4), strTwo = PatternBytes(70000, 5);
    SetTime(m_remote.WriteFile("pub/d/one.bin", strOne), kFileTime);
    SetTime(m_remote.WriteFile("pub/d/e/two.bin", strTwo), kFileTime);
    m_remote.WriteFile("pub/d/e/f/empty.bin", "");
    m_remote.WriteFile("pub/other.txt", "not asked for");
    CTestFtpServer server(m_remote.Path());
    const std::string strHost = "127.0.0.1_" + std::to_string(server.Port());
    struct Case {
        bool bFlat;
        std::string strFolder; // where d's content goes
    };
    for (const Case& c : {Case{false, strHost + "/pub/d"}, Case{true, "d"}}) {
        SCOPED_TRACE(c.bFlat ? "flat" : "layout");
        CSearchEngine engine;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        criteria.m_strNames = "d;e;two.bin"; // d, and d/e and d/e/two.bin inside it
        std::vector<std::string> paths;
        CFtpItem item = Server(server.Port());
        item.m_strHost += "/pub";
        ASSERT_TRUE(SearchServers(engine, criteria, {item}, paths));
        ASSERT_EQ(paths.size(), 3u);
        const CDownloadSelection selection = CollectDownloads(engine, {0, 1, 2}, c.bFlat, nullptr);
        ASSERT_EQ(selection.arrServers.size(), 1u);
        ASSERT_EQ(selection.arrServers[0].arrFiles.size(), 1u);
        EXPECT_TRUE(selection.arrServers[0].arrFiles[0].bFolder);

        const std::vector<CDownloadOutcome> outcomes = Download(selection.arrServers);
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_TRUE(outcomes[0].bFolder);
        EXPECT_EQ(outcomes[0].kind, Kind::Done);
        EXPECT_EQ(outcomes[0].strWhy, "3 file(s)");
        EXPECT_EQ(outcomes[0].strLocal, c.strFolder);
        for (std::size_t i = 1; i < outcomes.size(); ++i)
            EXPECT_EQ(outcomes[i].kind, Kind::Done) << outcomes[i].strShown << outcomes[i].strWhy;
        EXPECT_EQ(ReadBytes(Local(c.strFolder + "/one.bin")), strOne);
        EXPECT_EQ(ReadBytes(Local(c.strFolder + "/e/two.bin")), strTwo);
        EXPECT_EQ(TimeOf(Local(c.strFolder + "/e/two.bin")), kFileTime);
        EXPECT_TRUE(fs::is_regular_file(Local(c.strFolder + "/e/f/empty.bin")));
        EXPECT_EQ(m_states.size(), 4u);
        fs::remove_all(m_target / "in");
    }
}

// A folder with a folder in it that cannot be listed ends "not wholly listed" with the reason;
// the files that were found still arrive. A stop while a folder is listed ends it at once.
TEST_F(FtpDownload, AFolderNotWhollyListedStillBringsWhatWasFound) {
    m_remote.WriteFile("d/one.bin", "one");
    m_remote.WriteFile("d/bad/lost.bin", "lost");
    CDownloadFile folder = File("d", std::nullopt, std::nullopt);
    folder.bFolder = true;
    {
        CScriptedFtpServer server(m_remote.Path(), {"--mlsd", "--reset-data", "/d/bad"});
        const std::vector<CDownloadOutcome> outcomes =
            Download({{Server(server.Port()), {folder}}});
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_EQ(outcomes[0].kind, Kind::Failed);
        EXPECT_EQ(outcomes[0].strWhy,
                  "1 folder(s) in it could not be listed; the 1 file(s) found are downloaded");
        EXPECT_EQ(outcomes[1].kind, Kind::Done);
        EXPECT_EQ(ReadBytes(Local("host/d/one.bin")), "one");
    }
    CScriptedFtpServer server(m_remote.Path(), {"--mlsd", "--stall", "/d"});
    CDownloadSettings settings;
    settings.strTarget = m_target / "in";
    CDownloader downloader(settings);
    std::string strError;
    ASSERT_TRUE(downloader.Start({{Server(server.Port()), {folder}}}, strError));
    ASSERT_TRUE(server.WaitForLine("stalled", std::chrono::seconds(30)));
    EXPECT_EQ(downloader.Progress().FileStates().at(0).stage, CDownloadFileState::Stage::Listing);
    downloader.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !downloader.IsRunning(); }));
    downloader.Join();
    const std::vector<CDownloadOutcome> outcomes = downloader.Progress().TakeOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].strWhy, "stopped");
    EXPECT_EQ(downloader.Progress().FoldersFailed(), 1);
}

// A ".part" left by an earlier download is resumed from its end (REST), and a connection lost
// in the middle of a file is resumed on a new one: the file is the server's, byte for byte.
TEST_F(FtpDownload, ResumesAPartAndALostConnection) {
    const std::string strBytes = PatternBytes(200000, 3);
    m_remote.WriteFile("part.bin", strBytes);
    m_remote.WriteFile("dropped.bin", strBytes);
    const std::string strLog = m_target / "commands.log";
    CScriptedFtpServer server(m_remote.Path(),
                              {"--drop-retr-once", "50000", "--log-commands", strLog});
    fs::create_directories(Local("host"));
    ASSERT_TRUE(WriteBytes(Local("host/part.bin.part"), strBytes.substr(0, 1234)));

    CDownloadServerFiles files{
        Server(server.Port()),
        {File("part.bin", strBytes.size()), File("dropped.bin", strBytes.size())}};
    for (const CDownloadOutcome& outcome : Download({files}, EExisting::Rename, 1))
        EXPECT_EQ(outcome.kind, Kind::Done) << outcome.strShown << ": " << outcome.strWhy;
    EXPECT_EQ(ReadBytes(Local("host/part.bin")), strBytes);
    EXPECT_EQ(ReadBytes(Local("host/dropped.bin")), strBytes);
    const std::string strCommands = ReadBytes(strLog);
    EXPECT_NE(strCommands.find("REST 1234"), std::string::npos);
    EXPECT_NE(strCommands.find("REST 50000"), std::string::npos);
    EXPECT_NE(TakePendingLog().find("dropped.bin: the connection was lost"), std::string::npos);
}

// A server that drops every transfer: the file is tried kFileTries times, then fails with what
// came (1000 bytes a try) kept in its ".part".
TEST_F(FtpDownload, AConnectionLostEveryTimeEndsInAFailure) {
    const std::string strBytes = PatternBytes(100000, 6);
    m_remote.WriteFile("f.bin", strBytes);
    CScriptedFtpServer server(m_remote.Path(), {"--drop-retr-every", "1000"});
    const std::vector<CDownloadOutcome> outcomes =
        Download({{Server(server.Port()), {File("f.bin", strBytes.size())}}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_NE(outcomes[0].strWhy.find("the connection was lost 3 times"), std::string::npos)
        << outcomes[0].strWhy;
    EXPECT_EQ(ReadBytes(Local("host/f.bin.part")), strBytes.substr(0, 3000));
    EXPECT_FALSE(fs::exists(Local("host/f.bin")));
}

// A server that cannot be reached fails its own files (after its tries), and only those.
TEST_F(FtpDownload, AServerNotReachedFailsOnlyItsFiles) {
    m_remote.WriteFile("f.bin", "content");
    CTestFtpServer server(m_remote.Path());
    int nDeadPort = 0;
    {
        CTestFtpServer gone(m_remote.Path());
        nDeadPort = gone.Port();
    }
    CDownloadServerFiles dead{Server(nDeadPort), {File("f.bin", 7), File("g.bin", 7)}};
    for (CDownloadFile& file : dead.arrFiles)
        file.arrFolders = {"dead"};
    const std::vector<CDownloadOutcome> outcomes =
        Download({dead, {Server(server.Port()), {File("f.bin", 7)}}});
    ASSERT_EQ(outcomes.size(), 3u);
    for (const CDownloadOutcome& outcome : outcomes) {
        const bool bDead = outcome.strLocal.empty();
        EXPECT_EQ(outcome.kind, bDead ? Kind::Failed : Kind::Done) << outcome.strWhy;
        if (bDead) {
            EXPECT_NE(outcome.strWhy.find("the server was not reached"), std::string::npos)
                << outcome.strWhy;
        }
    }
    EXPECT_EQ(ReadBytes(Local("host/f.bin")), "content");
    // Each file's state, numbered across the servers in the order they were given.
    using Stage = CDownloadFileState::Stage;
    ASSERT_EQ(m_states.size(), 3u);
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(m_states[i].stage, Stage::Failed) << i;
        EXPECT_NE(m_states[i].strWhy.find("the server was not reached"), std::string::npos) << i;
        EXPECT_EQ(m_states[i].nBytes, 0u) << i;
    }
    EXPECT_EQ(m_states[2].stage, Stage::Done);
    EXPECT_EQ(m_states[2].nBytes, 7u);
    EXPECT_EQ(m_states[2].strLocal, "host/f.bin");
}

// Stop in the middle of a transfer: the file fails as stopped, and what came stays in its
// ".part", never under the file's own name.
TEST_F(FtpDownload, StopMidTransferLeavesOnlyThePart) {
    const std::string strBytes = PatternBytes(100000, 8);
    m_remote.WriteFile("f.bin", strBytes);
    CScriptedFtpServer server(m_remote.Path(), {"--stall-retr", "4000"});
    CDownloadSettings settings;
    settings.strTarget = m_target / "in";
    CDownloader downloader(settings);
    std::string strError;
    ASSERT_TRUE(
        downloader.Start({{Server(server.Port()), {File("f.bin", strBytes.size())}}}, strError));
    ASSERT_TRUE(server.WaitForLine("stalled", std::chrono::seconds(30)));
    ASSERT_TRUE(WaitFor([&] { return downloader.Progress().BytesDone() == 4000; }));
    using Stage = CDownloadFileState::Stage;
    const CDownloadFileState during = downloader.Progress().FileStates().at(0);
    EXPECT_EQ(during.stage, Stage::Transferring);
    EXPECT_EQ(during.nBytes, 4000u);
    downloader.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !downloader.IsRunning(); }));
    downloader.Join();
    const std::vector<CDownloadOutcome> outcomes = downloader.Progress().TakeOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_EQ(outcomes[0].strWhy, "stopped");
    EXPECT_EQ(downloader.Progress().FileStates().at(0).stage, Stage::Failed);
    EXPECT_FALSE(fs::exists(Local("host/f.bin")));
    EXPECT_EQ(ReadBytes(Local("host/f.bin.part")), strBytes.substr(0, 4000));
}

// Asked about what is there: each file that meets a different one waits for its answer while the
// others go on; it is then fetched as answered. A stop while a question waits ends its file.
TEST_F(FtpDownload, AskedAboutWhatIsThere) {
    const std::string strNew = PatternBytes(5000, 7), strOld = "old content";
    for (const char* pszName : {"f.txt", "g.txt", "h.txt"})
        m_remote.WriteFile(pszName, strNew);
    CTestFtpServer server(m_remote.Path());
    fs::create_directories(Local("host"));
    ASSERT_TRUE(WriteBytes(Local("host/f.txt"), strOld));
    ASSERT_TRUE(WriteBytes(Local("host/g.txt"), strOld));
    using Stage = CDownloadFileState::Stage;
    for (const bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stopped" : "answered");
        CDownloadSettings settings;
        settings.strTarget = m_target / "in";
        settings.existing = EExisting::Ask;
        CDownloader downloader(settings);
        std::string strError;
        ASSERT_TRUE(downloader.Start({{Server(server.Port()),
                                       {File("f.txt", strNew.size()), File("g.txt", strNew.size()),
                                        File("h.txt", strNew.size())}}},
                                     strError));
        CDownloadProgress& progress = downloader.Progress();
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<CDownloadFileState> states = progress.FileStates();
            return states[0].stage == Stage::Asking && states[1].stage == Stage::Asking;
        }));
        EXPECT_EQ(progress.FileStates()[0].strLocal, "host/f.txt");
        EXPECT_EQ(progress.FileStates()[0].strWhy, "a different file of that name is there");
        EXPECT_TRUE(downloader.IsRunning()); // the questions keep it going
        if (bStop) {
            downloader.RequestStop();
        } else {
            progress.Answer(0, EExisting::Overwrite);
            progress.Answer(1, EExisting::Skip);
        }
        ASSERT_TRUE(WaitFor([&] { return !downloader.IsRunning(); }));
        downloader.Join();
        const std::vector<CDownloadFileState> states = progress.FileStates();
        if (bStop) {
            EXPECT_EQ(states[0].stage, Stage::Failed);
            EXPECT_EQ(states[0].strWhy, "stopped");
            continue;
        }
        EXPECT_EQ(states[0].stage, Stage::Done);
        EXPECT_EQ(states[1].stage, Stage::Skipped);
        EXPECT_EQ(states[2].stage, Stage::Done);
        EXPECT_EQ(ReadBytes(Local("host/f.txt")), strNew);
        EXPECT_EQ(ReadBytes(Local("host/g.txt")), strOld);
        ASSERT_TRUE(WriteBytes(Local("host/f.txt"), strOld)); // for the stop: asked again
    }
    EXPECT_FALSE(fs::exists(Local("host/f (1).txt")));
}

// What is there already: the same size and time is skipped whatever the choice; a file that
// differs is skipped, overwritten, or kept beside a "NAME (1).ext".
TEST_F(FtpDownload, WhatIsThereAlready) {
    const std::string strNew = PatternBytes(5000, 4), strOld = "old content";
    m_remote.WriteFile("f.txt", strNew);
    CTestFtpServer server(m_remote.Path());
    struct Case {
        EExisting existing;
        std::string strLocalBefore; // "" : the server's own file, with its time
        Kind kind;
        std::string strAtName, strAtNumbered;
    };
    const Case cases[] = {
        {EExisting::Skip, "", Kind::Skipped, strNew, ""},
        {EExisting::Overwrite, "", Kind::Skipped, strNew, ""},
        {EExisting::Rename, "", Kind::Skipped, strNew, ""},
        {EExisting::Skip, strOld, Kind::Skipped, strOld, ""},
        {EExisting::Overwrite, strOld, Kind::Done, strNew, ""},
        {EExisting::Rename, strOld, Kind::Done, strOld, strNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.existing));
        SCOPED_TRACE(c.strLocalBefore);
        fs::create_directories(Local("host"));
        ASSERT_TRUE(
            WriteBytes(Local("host/f.txt"), c.strLocalBefore.empty() ? strNew : c.strLocalBefore));
        SetTime(Local("host/f.txt"), kFileTime);
        const std::vector<CDownloadOutcome> outcomes =
            Download({{Server(server.Port()), {File("f.txt", strNew.size())}}}, c.existing);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, c.kind) << outcomes[0].strWhy;
        EXPECT_EQ(ReadBytes(Local("host/f.txt")), c.strAtName);
        EXPECT_EQ(ReadBytes(Local("host/f (1).txt")), c.strAtNumbered);
        if (c.kind == Kind::Done) {
            EXPECT_EQ(outcomes[0].strLocal,
                      c.strAtNumbered.empty() ? "host/f.txt" : "host/f (1).txt");
        }
        fs::remove_all(m_target / "in");
    }
}

// Two files of one name for one folder (flat) are never written into one ".part" at once: the
// second waits for the first, then goes beside it.
TEST_F(FtpDownload, FilesOfOneNameWaitForEachOther) {
    const std::string strA = PatternBytes(300000, 11), strB = PatternBytes(200000, 12);
    m_remote.WriteFile("a/same.bin", strA);
    m_remote.WriteFile("b/same.bin", strB);
    CTestFtpServer server(m_remote.Path());
    CDownloadServerFiles files{Server(server.Port()), {}};
    for (const char* szFolder : {"a", "b"}) {
        files.arrFiles.push_back(File("same.bin", szFolder[0] == 'a' ? strA.size() : strB.size()));
        files.arrFiles.back().strRemotePath = std::string("/") + szFolder + "/same.bin";
    }
    for (const CDownloadOutcome& outcome : Download({files}, EExisting::Rename, 2))
        EXPECT_EQ(outcome.kind, Kind::Done) << outcome.strWhy;
    const std::set<std::string> contents = {ReadBytes(Local("host/same.bin")),
                                            ReadBytes(Local("host/same (1).bin"))};
    EXPECT_EQ(contents, (std::set<std::string>{strA, strB}));
    EXPECT_FALSE(fs::exists(Local("host/same.bin.part")));
}

// Names a server sends that would reach outside the target, or cannot be local names, are
// rewritten (and logged); a link in the target is never followed, whether it stands for a
// folder or for the file.
TEST_F(FtpDownload, HostileNamesStayInsideTheTarget) {
    const std::vector<std::string> arrNames = {"../../etc/x", "/abs",      "ctl\x01\x1b\x7fname",
                                               "..",          "link-file", "part-is-link"};
    std::vector<std::string> arrArgs;
    for (const std::string& strName : arrNames)
        arrArgs.insert(arrArgs.end(), {"--virtual-file", strName});
    CScriptedFtpServer server(m_remote.Path(), arrArgs);
    CTempDir outside;
    const std::string strOutsideFile = outside.WriteFile("victim", "untouched");
    fs::create_directories(Local("host"));
    fs::create_symlink(strOutsideFile, Local("host/link-file"));
    fs::create_symlink(outside.Path(), Local("host/linked"));
    fs::create_symlink(strOutsideFile, Local("host/part-is-link.part"));

    std::vector<CDownloadFile> arrFiles;
    for (const std::string& strName : arrNames)
        arrFiles.push_back(File(strName, 1000, std::nullopt));
    CDownloadFile throughLink = File("link-file", 1000, std::nullopt);
    throughLink.arrFolders = {"host", "linked"};
    throughLink.strShown = "ftp://127.0.0.1/linked/link-file";
    arrFiles.push_back(throughLink);
    const std::vector<CDownloadOutcome> outcomes =
        Download({{Server(server.Port()), arrFiles}}, EExisting::Overwrite);

    struct Expected {
        std::string strShown, strLocal; // strLocal "": it fails
    };
    const Expected expected[] = {
        {"ftp://127.0.0.1/../../etc/x", "host/.._.._etc_x"},
        {"ftp://127.0.0.1//abs", "host/_abs"},
        {"ftp://127.0.0.1/ctl\x01\x1b\x7fname", "host/ctl___name"},
        {"ftp://127.0.0.1/..", "host/_.."},
        {"ftp://127.0.0.1/link-file", "host/link-file"}, // the link is replaced, not followed
        {"ftp://127.0.0.1/part-is-link", ""},            // its ".part" is a link
        {"ftp://127.0.0.1/linked/link-file", ""},        // its folder is a link
    };
    ASSERT_EQ(outcomes.size(), arrFiles.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.strShown);
        auto it = std::find_if(outcomes.begin(), outcomes.end(),
                               [&](const CDownloadOutcome& o) { return o.strShown == e.strShown; });
        ASSERT_NE(it, outcomes.end());
        EXPECT_EQ(it->kind, e.strLocal.empty() ? Kind::Failed : Kind::Done) << it->strWhy;
        EXPECT_EQ(it->strLocal, e.strLocal);
        if (e.strLocal.empty())
            EXPECT_NE(it->strWhy.find("not followed"), std::string::npos) << it->strWhy;
        else
            EXPECT_EQ(fs::symlink_status(Local(e.strLocal)).type(), fs::file_type::regular);
    }
    EXPECT_EQ(ReadBytes(strOutsideFile), "untouched");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(m_target / "etc"));
    EXPECT_NE(TakePendingLog().find("is written as host/.._.._etc_x"), std::string::npos);
}

// The listing's size is checked: fewer bytes than listed fail and keep the ".part" for a later
// resume, more than listed stop the transfer; a file the server refuses fails; none of these
// keeps the next file from coming.
TEST_F(FtpDownload, SizeMismatchAndRefusalFailOnlyTheirFile) {
    const std::string strBytes = PatternBytes(30000, 5);
    m_remote.WriteFile("f.bin", strBytes);
    m_remote.WriteFile("g.bin", strBytes);
    CTestFtpServer server(m_remote.Path());
    CDownloadFile longer = File("f.bin", strBytes.size() + 10);
    CDownloadFile shorter = File("g.bin", strBytes.size() - 10);
    shorter.arrFolders = {"short"};
    const std::vector<CDownloadOutcome> outcomes =
        Download({{Server(server.Port()),
                   {longer, shorter, File("missing.bin", 5), File("g.bin", strBytes.size())}}},
                 EExisting::Rename, 1);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].kind, Kind::Failed);
    EXPECT_NE(outcomes[0].strWhy.find("size mismatch"), std::string::npos) << outcomes[0].strWhy;
    EXPECT_EQ(ReadBytes(Local("host/f.bin.part")), strBytes);
    EXPECT_FALSE(fs::exists(Local("host/f.bin")));
    EXPECT_EQ(outcomes[1].kind, Kind::Failed);
    EXPECT_NE(outcomes[1].strWhy.find("more than the listed size"), std::string::npos)
        << outcomes[1].strWhy;
    EXPECT_FALSE(fs::exists(Local("short/g.bin")));
    EXPECT_EQ(outcomes[2].kind, Kind::Failed);
    EXPECT_EQ(outcomes[3].kind, Kind::Done) << outcomes[3].strWhy;
    EXPECT_EQ(ReadBytes(Local("host/g.bin")), strBytes);
}

// On one connection, a server that answers in turn gets the next file's commands while the
// current file ends (once two files showed it answers the NOOP sent as their transfer began
// after their "226"); one that answers commands while a transfer runs does not. Every file
// arrives whole either way.
TEST_F(FtpDownload, NextFileQueuedOnlyWhereTheServerAnswersInTurn) {
    std::vector<std::string> arrContents;
    CDownloadServerFiles files{Server(0), {}};
    for (unsigned i = 0; i < 6; ++i) {
        arrContents.push_back(PatternBytes(30000 + i * 1000, 20 + i));
        m_remote.WriteFile("q" + std::to_string(i) + ".bin", arrContents.back());
        files.arrFiles.push_back(File("q" + std::to_string(i) + ".bin", arrContents.back().size()));
    }
    struct Case {
        const char* pszServer;
        std::vector<std::string> arrArgs; // the scripted server's, else pyftpdlib or vsftpd
        std::optional<bool> bQueued;      // empty: either, as the timing goes
    };
    const Case cases[] = {
        {"scripted", {}, true},
        {"scripted, reads commands during a transfer", {"--epsv-during-transfer", "refuse"}, false},
        // Reads commands during a transfer, but a short one may end before the NOOP comes.
        {"pyftpdlib", {}, std::nullopt},
        {"vsftpd", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszServer);
        std::unique_ptr<CScriptedFtpServer> pScripted;
        std::unique_ptr<CTestFtpServer> pPyftpd;
        std::unique_ptr<CTestVsftpd> pVsftpd;
        const std::string strServer = c.pszServer;
        if (strServer.starts_with("scripted"))
            pScripted = std::make_unique<CScriptedFtpServer>(m_remote.Path(), c.arrArgs);
        else if (strServer == "pyftpdlib")
            pPyftpd = std::make_unique<CTestFtpServer>(m_remote.Path());
        else if (CTestVsftpd::WhyUnavailable().empty())
            pVsftpd = std::make_unique<CTestVsftpd>(m_remote.Path());
        else
            continue;
        files.server.m_nPort = pScripted ? pScripted->Port()
                               : pPyftpd ? pPyftpd->Port()
                                         : pVsftpd->Port();
        TakePendingLog();
        for (const CDownloadOutcome& outcome : Download({files}, EExisting::Rename, 1))
            EXPECT_EQ(outcome.kind, Kind::Done) << outcome.strShown << ": " << outcome.strWhy;
        const std::string strLog = TakePendingLog();
        if (c.bQueued) {
            EXPECT_EQ(strLog.find("transfers queued on each connection") != std::string::npos,
                      *c.bQueued)
                << strLog;
        }
        for (std::size_t i = 0; i < arrContents.size(); ++i)
            EXPECT_EQ(ReadBytes(Local("host/q" + std::to_string(i) + ".bin")), arrContents[i]) << i;
        fs::remove_all(m_target / "in");
    }
}

// Several servers at once (pyftpdlib, the scripted server, and vsftpd where it runs), several
// files on each: every file arrives under its own server's folder.
TEST_F(FtpDownload, ManyServersAtOnce) {
    std::vector<std::string> arrContents;
    for (unsigned i = 0; i < 6; ++i) {
        arrContents.push_back(PatternBytes(20000 + i * 1000, 10 + i));
        m_remote.WriteFile("f" + std::to_string(i) + ".bin", arrContents.back());
    }
    std::vector<std::unique_ptr<CTestFtpServer>> pyftpd;
    for (int i = 0; i < 3; ++i)
        pyftpd.push_back(std::make_unique<CTestFtpServer>(m_remote.Path()));
    CScriptedFtpServer scripted(m_remote.Path());
    std::unique_ptr<CTestVsftpd> pVsftpd;
    if (CTestVsftpd::WhyUnavailable().empty())
        pVsftpd = std::make_unique<CTestVsftpd>(m_remote.Path());
    std::vector<int> arrPorts = {scripted.Port()};
    for (const auto& p : pyftpd)
        arrPorts.push_back(p->Port());
    if (pVsftpd)
        arrPorts.push_back(pVsftpd->Port());

    std::vector<CDownloadServerFiles> arrServers;
    for (int nPort : arrPorts) {
        CDownloadServerFiles server{Server(nPort), {}};
        for (std::size_t i = 0; i < arrContents.size(); ++i) {
            server.arrFiles.push_back(
                File("f" + std::to_string(i) + ".bin", arrContents[i].size()));
            server.arrFiles.back().arrFolders = {std::to_string(nPort)};
        }
        arrServers.push_back(server);
    }
    const std::vector<CDownloadOutcome> outcomes = Download(arrServers, EExisting::Rename, 3);
    EXPECT_EQ(outcomes.size(), arrPorts.size() * arrContents.size());
    for (const CDownloadOutcome& outcome : outcomes)
        EXPECT_EQ(outcome.kind, Kind::Done) << outcome.strShown << ": " << outcome.strWhy;
    for (int nPort : arrPorts)
        for (std::size_t i = 0; i < arrContents.size(); ++i)
            EXPECT_EQ(ReadBytes(Local(std::to_string(nPort) + "/f" + std::to_string(i) + ".bin")),
                      arrContents[i])
                << nPort << " " << i;
}

} // namespace
