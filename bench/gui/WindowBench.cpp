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
//
// The search is a real FTP search whose only server stalls on its first listing, so the engine
// runs (and the window shows a search in progress) until the appends are done and Stop ends it.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../RealisticNames.h"
#include "../ResidentMemory.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "mainwnd/DaroVizaDlg.h"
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

// The event loop's latency: a 5 ms timer on the UI thread, and the longest gap between two of
// its ticks since the start.
class CStallProbe {
public:
    CStallProbe() {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 nNow = m_clock.nsecsElapsed();
            m_nWorstNs = std::max(m_nWorstNs, nNow - m_nLastNs);
            m_nLastNs = nNow;
        });
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double Seconds() const { return m_clock.nsecsElapsed() / 1e9; }
    double WorstMs() const { return m_nWorstNs / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_nLastNs = 0;
    qint64 m_nWorstNs = 0;
};

CSearchCriteria StallingSearch(int nPort) {
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_FTP;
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
        CSearchCriteria criteria = StallingSearch(server.Port());
        pWindow->findChild<COptionSheet*>()->ExchangeCriteria(criteria, false);
        pWindow->OnSearchNow();
    } else {
        pEngine = std::make_unique<CSearchEngine>();
        pEngine->SetCriteria(StallingSearch(server.Port()));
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
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_FTP;
    criteria.m_ftpServers.Append({"ftp://127.0.0.1", "", "", 0, nPort, 1});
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
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.value(1) == QLatin1String("stream"))
        return Stream(!args.contains(QLatin1String("--no-window")),
                      args.contains(QLatin1String("--niced-appenders")));
    if (args.value(1) == QLatin1String("ftp") && args.size() == 3)
        return FtpSearch(args.value(2).toInt());
    if (args.value(1) == QLatin1String("startup"))
        return Startup(sinceMain);
    std::fprintf(
        stderr,
        "usage: WindowBench stream [--no-window] [--niced-appenders] | ftp PORT | startup\n");
    return 2;
}
