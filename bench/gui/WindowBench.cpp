// The window's own costs, with the real main window shown on the offscreen platform.
//
//   WindowBench stream [--no-window] [--niced-appenders]
//                                      1,000,000 FTP results appended by ten threads into a
//                                      running search as fast as the engine takes them; the UI
//                                      thread's longest stall (a 5 ms probe timer), the time, and
//                                      the resident memory grown per result. --no-window runs
//                                      the same search on an engine alone, for the difference;
//                                      --niced-appenders runs the ten threads at nice 19.
//   WindowBench ftp PORT               a search of every entry on the FTP server at
//                                      127.0.0.1:PORT through the window: the UI thread's
//                                      longest stall, the time, and every row in the list.
//   WindowBench startup                from the process's start and from main() to the first
//                                      paint of the shown window.
//   WindowBench downloads              8 files of 256 MiB searched on two vsftpd servers on
//                                      127.0.0.1 (as root), all selected and downloaded from
//                                      the window, 8 at once: the UI thread's longest stall and
//                                      99th percentile (a 5 ms probe timer), the longest wait of
//                                      an event posted to it, and the time; every file's size.
//   WindowBench folder                 one folder of 20,000 small files (100 folders of 200) on
//                                      a vsftpd server on 127.0.0.1 (as root), found as a
//                                      folder, selected and downloaded from the window: the UI
//                                      thread's longest stall and 99th percentile while the
//                                      folder is walked, its 20,000 rows come and the files
//                                      arrive, and the time.
//
// The search is a real FTP search whose only server stalls on its first listing, so the engine
// runs (and the window shows a search in progress) until the appends are done and Stop ends it.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../tests/gui/GuiTestEnvironment.h"
#include "../RealisticNames.h"
#include "../ResidentMemory.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestVsftpd.h"
#include "common/Settings.h"
#include "download/DownloadDlg.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/StatusPane.h"
#include "options/OptionSheet.h"

namespace {

constexpr int kThreads = 10;
constexpr int kPerThread = 100000;

// The processor time the calling thread has used.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Runs the event loop until the condition holds (at most ten minutes).
bool WaitFor(const std::function<bool()>& condition) {
    QCoreApplication::processEvents();
    if (condition())
        return true;
    // An event loop that sleeps between events, as the program's own does: a loop that kept
    // polling would compete for the processors like the threads it waits for.
    QEventLoop loop;
    QTimer check;
    QDeadlineTimer deadline(600000);
    bool bMet = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        bMet = condition();
        if (bMet || deadline.hasExpired())
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return bMet;
}

constexpr int kProbeMs = 5;

// The nth percentile (0 to 100) of the samples, in milliseconds.
double PercentileMs(std::vector<qint64> arrNs, double fPercent) {
    if (arrNs.empty())
        return 0;
    const auto nth = arrNs.begin() + std::ptrdiff_t((arrNs.size() - 1) * fPercent / 100);
    std::nth_element(arrNs.begin(), nth, arrNs.end());
    return *nth / 1e6;
}

// The event loop's latency: a 5 ms timer on the UI thread, and the gaps between its ticks since
// the start (a stall is a gap less the 5 ms it should have been).
class CStallProbe {
public:
    CStallProbe() {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 nNow = m_clock.nsecsElapsed();
            m_arrGapNs.push_back(nNow - m_nLastNs);
            m_nLastNs = nNow;
        });
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double Seconds() const { return m_clock.nsecsElapsed() / 1e9; }
    double WorstMs() const { return PercentileMs(m_arrGapNs, 100); }
    double StallMs(double fPercent) const {
        return std::max(0.0, PercentileMs(m_arrGapNs, fPercent) - kProbeMs);
    }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_nLastNs = 0;
    std::vector<qint64> m_arrGapNs;
};

// How long events posted to the UI thread wait there: a thread posts one every 5 ms, as the
// core's threads post theirs, and the UI thread notes how long each waited.
class CPostedEventProbe {
public:
    CPostedEventProbe() {
        m_clock.start();
        m_poster = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                QMetaObject::invokeMethod(
                    &m_receiver,
                    [this, nPosted = m_clock.nsecsElapsed()] {
                        m_arrWaitNs.push_back(m_clock.nsecsElapsed() - nPosted);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
            }
        });
    }
    void Stop() {
        m_poster.request_stop();
        m_poster.join();
    }
    double WaitMs(double fPercent) const { return PercentileMs(m_arrWaitNs, fPercent); }

private:
    QElapsedTimer m_clock;
    QObject m_receiver; // destroyed after the poster ends, with what is still posted to it
    std::vector<qint64> m_arrWaitNs;
    std::jthread m_poster;
};

// An FTP search of the names (every entry when empty) on the servers on 127.0.0.1 at the ports.
CSearchCriteria LocalFtpSearch(const std::vector<int>& arrPorts, const std::string& strNames = {}) {
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_FTP;
    criteria.m_strNames = strNames;
    for (int nPort : arrPorts)
        criteria.m_ftpServers.Append({"ftp://127.0.0.1", "", "", 0, nPort, 1});
    return criteria;
}

// Ten threads, each appending its own stream of results as server 0's; with bNiced at the
// lowest CPU priority, so that the UI thread is not starved of the CPU by them (FTP workers wait
// on the network most of the time; these never wait).
void AppendFromTenThreads(CSearchEngine& engine, std::atomic<int>& nDone, bool bNiced) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&engine, &nDone, t, bNiced] {
            if (bNiced)
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
            CResultStream stream(uint64_t(100 + t), "ftp://127.0.0.1/pub");
            CResultItem item;
            for (int i = 0; i < kPerThread; ++i) {
                stream.Next(item);
                engine.AddFtpResult(item, 0);
            }
            ++nDone;
        });
}

int Stream(bool bWindow, bool bNiced) {
    CTempDir root;
    CTestFtpOptions options;
    options.arrStall = {"/"};
    CTestFtpServer server(root.Path(), options);

    std::unique_ptr<CDaroVizaDlg> pWindow;
    std::unique_ptr<CSearchEngine> pEngine;
    if (bWindow) {
        pWindow = std::make_unique<CDaroVizaDlg>();
        pWindow->resize(1280, 800);
        pWindow->show();
        CSearchCriteria criteria = LocalFtpSearch({server.Port()});
        pWindow->findChild<COptionSheet*>()->ExchangeCriteria(criteria, false);
        pWindow->OnSearchNow();
    } else {
        pEngine = std::make_unique<CSearchEngine>();
        pEngine->SetCriteria(LocalFtpSearch({server.Port()}));
        pEngine->Start();
    }
    CSearchEngine& engine = bWindow ? pWindow->Engine() : *pEngine;
    if (!server.WaitForStall(std::chrono::seconds(60))) {
        std::fprintf(stderr, "the server did not stall\n");
        return 1;
    }
    WaitFor([] { return true; }); // what the start posted is handled before measuring

    const long nBefore = ResidentBytes();
    const double fCpuBefore = ThreadCpuSeconds();
    CStallProbe probe;

    std::atomic<int> nDone{0};
    std::jthread appender([&] { AppendFromTenThreads(engine, nDone, bNiced); });
    WaitFor([&] { return nDone == kThreads; });
    const double fAppendSeconds = probe.Seconds();
    const double fAppendWorstMs = probe.WorstMs();
    const double fAppendCpuMs = (ThreadCpuSeconds() - fCpuBefore) * 1e3;
    if (bWindow) {
        pWindow->OnStop();
        WaitFor([&] { return !pWindow->IsSearching(); });
    } else {
        engine.RequestStop();
        WaitFor([&] { return engine.Finish(); });
    }
    const double fFinishSeconds = probe.Seconds();
    probe.Stop();
    const long nAfter = ResidentBytes();

    std::printf("results in the engine:   %d\n", engine.GetResultCount());
    if (bWindow)
        std::printf("rows in the list:        %d\n",
                    pWindow->findChild<QTableView*>()->model()->rowCount());
    std::printf("appended in:             %.2f s\n", fAppendSeconds);
    std::printf("finished after:          %.2f s\n", fFinishSeconds);
    std::printf("longest UI-thread stall: %.1f ms (probe every 5 ms)\n", probe.WorstMs());
    std::printf("  while rows streamed in: %.1f ms\n", fAppendWorstMs);
    std::printf("UI thread processor time while rows streamed in: %.0f ms\n", fAppendCpuMs);
    std::printf("RSS growth:              %.1f MB, %.1f bytes per result\n",
                (nAfter - nBefore) / 1e6, double(nAfter - nBefore) / (kThreads * kPerThread));
    return 0;
}

// A real search through the window: every entry of the FTP server on 127.0.0.1 at nPort.
int FtpSearch(int nPort) {
    CDaroVizaDlg window;
    window.resize(1280, 800);
    window.show();
    CSearchCriteria criteria = LocalFtpSearch({nPort});
    window.findChild<COptionSheet*>()->ExchangeCriteria(criteria, false);
    WaitFor([] { return true; });
    CStallProbe probe;
    window.OnSearchNow();
    WaitFor([&] { return !window.IsSearching(); });
    probe.Stop();
    std::printf("results in the engine:   %d\n", window.Engine().GetResultCount());
    std::printf("rows in the list:        %d\n",
                window.findChild<QTableView*>()->model()->rowCount());
    std::printf("finished after:          %.2f s\n", probe.Seconds());
    std::printf("longest UI-thread stall: %.1f ms (probe every 5 ms)\n", probe.WorstMs());
    return 0;
}

// Searches through the shown window and selects every result; returns the status bar's
// download pane.
const CStatusPane* SearchAndSelectAll(CDaroVizaDlg& window, CSearchCriteria criteria) {
    window.resize(1280, 800);
    window.show();
    window.findChild<COptionSheet*>()->ExchangeCriteria(criteria, false);
    window.OnSearchNow();
    WaitFor([&] { return !window.IsSearching(); });
    window.OnSelectAll();
    WaitFor([] { return true; }); // what the search posted is handled before measuring
    return window.findChild<CStatusPane*>(QStringLiteral("downloadPane"));
}

// Eight files of 256 MiB, four on each of two servers (the window fetches at most four files
// at once from a server), searched, selected and downloaded from the window into a folder of
// their own, eight at once; the probes run from Download until the status bar says all ended.
int Downloads() {
    if (const std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty()) {
        std::fprintf(stderr, "%s\n", strWhy.c_str());
        return 1;
    }
    constexpr int kFiles = 8;
    constexpr std::size_t kFileBytes = std::size_t(256) << 20;
    CTempDir remote, target;
    for (int i = 0; i < kFiles; ++i)
        remote.WriteFile((i < kFiles / 2 ? "a/" : "b/") + std::to_string(i) + ".bin",
                         PatternBytes(kFileBytes, unsigned(i)));
    CTestVsftpd serverA(remote.Path() / "a"), serverB(remote.Path() / "b");

    WriteConnectionsPerServer(kFiles); // the setting caps the transfers per server too
    SetDownloadChoiceHandler([&target](CDownloadChoice& choice) {
        choice.strFolder = QString::fromStdString(target.Path().string());
        choice.bFlat = true;
        return true;
    });
    CDaroVizaDlg window;
    const CStatusPane* pStatus =
        SearchAndSelectAll(window, LocalFtpSearch({serverA.Port(), serverB.Port()}, "*.bin"));

    CStallProbe stalls;
    CPostedEventProbe posted;
    window.Action(ECommand::Download)->trigger();
    // The status bar says "Downloads: ..." once every file has ended (polled every 250 ms).
    WaitFor([&] { return pStatus->Text().startsWith(QStringLiteral("Downloads: ")); });
    stalls.Stop();
    posted.Stop();
    SetDownloadChoiceHandler({});

    int nArrived = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::error_code error;
        if (std::filesystem::file_size(target / (std::to_string(i) + ".bin"), error) == kFileBytes)
            ++nArrived;
    }
    std::printf("results in the list:     %d\n",
                window.findChild<QTableView*>()->model()->rowCount());
    std::printf("status bar:              %s\n", qPrintable(pStatus->Text()));
    std::printf("files of the right size: %d of %d\n", nArrived, kFiles);
    std::printf("downloaded in:           %.2f s (to the poll that saw the end)\n",
                stalls.Seconds());
    std::printf("UI-thread stall:         longest %.1f ms, 99th percentile %.1f ms (probe every "
                "%d ms, less its interval)\n",
                stalls.StallMs(100), stalls.StallMs(99), kProbeMs);
    std::printf("posted event's wait:     longest %.1f ms, 99th percentile %.1f ms\n",
                posted.WaitMs(100), posted.WaitMs(99));
    return nArrived == kFiles ? 0 : 1;
}

// One folder of many small files, downloaded from the window as the one result of a search for
// folders: its rows come all at once when its walk ends, then they are polled while the files
// arrive.
int FolderDownload() {
    if (const std::string strWhy = CTestVsftpd::WhyUnavailable(); !strWhy.empty()) {
        std::fprintf(stderr, "%s\n", strWhy.c_str());
        return 1;
    }
    constexpr int kFolders = 100, kFilesPerFolder = 200;
    CTempDir remote, target;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFilesPerFolder; ++i)
            remote.WriteFile("big/d" + std::to_string(f) + "/f" + std::to_string(i) + ".txt", "x");
    CTestVsftpd server(remote.Path());
    SetDownloadChoiceHandler([&target](CDownloadChoice& choice) {
        choice.strFolder = QString::fromStdString(target.Path().string());
        return true;
    });
    CSearchCriteria criteria = LocalFtpSearch({server.Port()}, "big");
    criteria.m_nFileType = 2; // folders
    CDaroVizaDlg window;
    const CStatusPane* pStatus = SearchAndSelectAll(window, criteria);

    CStallProbe stalls;
    window.Action(ECommand::Download)->trigger();
    WaitFor([&] { return pStatus->Text().startsWith(QStringLiteral("Downloads: ")); });
    stalls.Stop();
    SetDownloadChoiceHandler({});

    std::printf("results in the list:     %d\n",
                window.findChild<QTableView*>()->model()->rowCount());
    std::printf("rows in the panel:       %d\n",
                window.findChild<QTableView*>(QStringLiteral("transferList"))->model()->rowCount());
    std::printf("status bar:              %s\n", qPrintable(pStatus->Text()));
    std::printf("downloaded in:           %.2f s (to the poll that saw the end)\n",
                stalls.Seconds());
    std::printf("UI-thread stall:         longest %.1f ms, 99th percentile %.1f ms (probe every "
                "%d ms, less its interval)\n",
                stalls.StallMs(100), stalls.StallMs(99), kProbeMs);
    return 0;
}

// Seconds since the process started, from /proc (in clock ticks, so 10 ms resolution).
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string strField;
    for (int i = 0; i < 22 && stat >> strField; ++i) {
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - std::stod(strField) / double(sysconf(_SC_CLK_TCK));
}

class CPaintSpy : public QObject {
public:
    bool m_bPainted = false;
    bool eventFilter(QObject*, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint)
            m_bPainted = true;
        return false;
    }
};

int Startup(const QElapsedTimer& sinceMain) {
    CDaroVizaDlg window;
    CPaintSpy spy;
    window.findChild<QTableView*>()->viewport()->installEventFilter(&spy);
    window.show();
    WaitFor([&] { return spy.m_bPainted; });
    std::printf("main() to first paint:        %.1f ms\n", sinceMain.nsecsElapsed() / 1e6);
    std::printf("process start to first paint: %.0f ms (10 ms resolution)\n",
                SecondsSinceProcessStart() * 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    // Downloads write trawlex.ini: a HOME of its own leaves the user's as it was.
    std::optional<CGuiTestEnvironment> environment;
    if (argc > 1 && (std::strcmp(argv[1], "downloads") == 0 || std::strcmp(argv[1], "folder") == 0))
        environment.emplace();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.value(1) == QLatin1String("stream"))
        return Stream(!args.contains(QLatin1String("--no-window")),
                      args.contains(QLatin1String("--niced-appenders")));
    if (args.value(1) == QLatin1String("ftp") && args.size() == 3)
        return FtpSearch(args.value(2).toInt());
    if (args.value(1) == QLatin1String("startup"))
        return Startup(sinceMain);
    if (args.value(1) == QLatin1String("downloads"))
        return Downloads();
    if (args.value(1) == QLatin1String("folder"))
        return FolderDownload();
    std::fprintf(stderr, "usage: WindowBench stream [--no-window] [--niced-appenders] | ftp PORT | "
                         "startup | downloads | folder\n");
    return 2;
}
