#include "CliSearch.h"

#include "CliCriteria.h"
#include "CliDownload.h"
#include "CliErrors.h"
#include "ResultJson.h"
#include "StopRequest.h"
#include "engine/ExportKind.h"
#include "engine/ResultColumn.h"
#include "engine/SearchEngine.h"
#include "engine/StatusTexts.h"
#include "log/Log.h"
#include "results/FileException.h"
#include "text/EscapeControl.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// How often the main thread prints what was found meanwhile and updates the progress line.
constexpr std::chrono::milliseconds kFollowInterval(50);

// Wakes the main thread when a thread of the run ends; counts the folders listed; refuses the
// host keys known_hosts does not know (without --accept-new-host-keys nobody is there to ask),
// keeping them for the main thread to name. New results and log lines are picked up by the main
// thread's regular look (kFollowInterval).
class CCliObserver : public ISearchObserver {
public:
    void OnSearchThreadEnded() override { Wake(); }
    void OnWorkerStarted(bool) override { Wake(); }
    void OnStatusText(const std::string&) override { ++m_nFolders; }
    void OnHostKeyQuestion(const CHostKeyQuestion& question,
                           std::shared_ptr<CHostKeyAnswer> pAnswer) override {
        pAnswer->Give(false);
        std::lock_guard lock(m_lock);
        m_arrRefusedKeys.push_back(question);
        m_bWoken = true;
        m_cv.notify_one();
    }
    // The keys refused since the last call.
    std::vector<CHostKeyQuestion> TakeRefusedKeys() {
        std::lock_guard lock(m_lock);
        return std::exchange(m_arrRefusedKeys, {});
    }

    // Waits until woken or the time has passed.
    void Wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_lock);
        m_cv.wait_for(lock, bound, [this] { return m_bWoken; });
        m_bWoken = false;
    }
    int Folders() const { return m_nFolders; }

private:
    void Wake() {
        std::lock_guard lock(m_lock);
        m_bWoken = true;
        m_cv.notify_one();
    }
    std::mutex m_lock; // guards m_bWoken and m_arrRefusedKeys
    std::condition_variable m_cv;
    bool m_bWoken = false;
    std::vector<CHostKeyQuestion> m_arrRefusedKeys;
    std::atomic<int> m_nFolders{0};
};

// The --sort names of the columns, in COLUMN_* order.
int SortColumn(const std::string& strColumn) {
    const char* columns[kColumnCount] = {"name", "url", "size", "type", "modified"};
    for (int i = 0; i < kColumnCount; ++i)
        if (strColumn == columns[i])
            return i;
    return COLUMN_NAME;
}

class CCliRun {
public:
    CCliRun(const CCliOptions& o, std::ostream& out, std::ostream& err, bool bProgress,
            bool bEscape)
        : m_o(o), m_out(out), m_err(err), m_bProgress(bProgress && !o.bQuiet), m_bEscape(bEscape),
          m_engine(&m_observer) {}

    int Run() {
        CSearchCriteria criteria = BuildCliCriteria(m_o);
        if (!m_o.strSaveConfig.empty())
            criteria.SaveLoadFile(true, m_o.strSaveConfig, int(kFileFormatVersion));
        if (!m_o.strInResult.empty())
            m_engine.OpenResultFile(m_o.strInResult);
        m_engine.SetMaxWorkers(m_o.nWorkers);
        m_engine.SetFtpConnections(m_o.nConnections);
        m_engine.SetFtpInsecure(m_o.bInsecure);
        m_engine.SetAcceptNewHostKeys(m_o.bAcceptNewHostKeys);
        if (m_o.nMaxMemoryMB)
            m_engine.SetMemoryBudget(std::size_t(*m_o.nMaxMemoryMB) << 20);
        m_engine.SetStartFolders(m_o.arrLocalFolders);
        m_engine.SetCriteria(criteria);
        m_nServers = criteria.m_nTarget == TARGET_FTP ? criteria.m_ftpServers.GetCount() : 0;
        if (criteria.m_nTarget == TARGET_FTP)
            m_servers = criteria.m_ftpServers;

        // Without --log nobody reads the log: keep it off so it does not grow with every folder.
        m_bLogWasEnabled = SetLogEnabled(m_o.bLog);
        m_bTraceWasEnabled = SetDebugLogEnabled(m_o.bTrace);
        ClearLog();
        AppendLog(StartStatusText(criteria.m_nTarget));
        if (!m_engine.Start()) {
            FlushLog();
            RestoreLog();
            m_err << "trawlex-cli: the search could not be started: the system refused to create "
                     "a thread\n";
            return 2;
        }
        Follow();
        return Finish();
    }

private:
    // Prints results as they come until the run has ended.
    void Follow() {
        m_start = Clock::now();
        bool bStopSent = false;
        // At least one round, so that even a run that is over at once shows its progress line.
        do {
            m_observer.Wait(kFollowInterval);
            if (IsCliStopRequested() && !bStopSent) {
                m_engine.RequestStop();
                bStopSent = true;
                AppendLog("Stop Searching...");
            }
            FlushLog();
            SayRefusedKeys();
            if (!m_o.strSort)
                PrintNewResults();
            ShowProgress();
        } while (m_engine.IsRunning());
        SayRefusedKeys();
        m_engine.Finish();
    }

    int Finish() {
        const bool bStopped = IsCliStopRequested();
        if (m_o.strSort) {
            int nColumn = SortColumn(*m_o.strSort);
            m_engine.SortByColumn(nColumn);
            if (m_o.bDescending)
                m_engine.SortByColumn(nColumn); // the same column again reverses
        }
        PrintNewResults();
        m_out.flush();
        ClearProgress();
        bool bOutputFailed = false;
        if (!m_o.strSave.empty())
            bOutputFailed |= !WriteOutput([&] { m_engine.SaveResultFile(m_o.strSave); });
        if (!m_o.strExportText.empty())
            bOutputFailed |= !WriteOutput([&] { m_engine.Export(m_o.strExportText, EXPORT_TEXT); });
        if (!m_o.strExportHtml.empty())
            bOutputFailed |= !WriteOutput([&] { m_engine.Export(m_o.strExportHtml, EXPORT_HTML); });

        const int nCount = m_engine.GetResultCount();
        AppendLog(SearchFinishedText(nCount));
        FlushLog();
        if (!m_o.bQuiet) {
            m_err << FoundCountText(nCount) << "\n";
            ReportProblems();
        }
        int nDownload = 0;
        if (!m_o.strDownload.empty() && !bStopped && nCount > 0)
            nDownload = RunCliDownload(m_engine, &m_servers, m_o, m_err, m_bProgress);
        RestoreLog();
        if (bOutputFailed)
            return 2;
        if (bStopped)
            return 130;
        if (nDownload != 0)
            return nDownload;
        return nCount > 0 ? 0 : 1;
    }

    // One line on what the run could not do, when there was anything.
    void ReportProblems() {
        const CSearchProblemCounts counts = m_engine.GetProblemCounts();
        if (!counts.Any())
            return;
        std::string strLine;
        auto add = [&](ESearchProblem problem, const char* pszWhat) {
            if (int n = counts.Get(problem); n > 0)
                strLine += (strLine.empty() ? "" : ", ") + std::to_string(n) + " " + pszWhat;
        };
        add(ESearchProblem::ServerNotReached, "server(s) not reached");
        add(ESearchProblem::FolderNotListed, "folder(s) not listed");
        add(ESearchProblem::LocalFolderUnreadable, "local folder(s) not readable");
        if (counts.Get(ESearchProblem::ResultCut) > 0)
            strLine += std::string(strLine.empty() ? "" : ", ") + "the result was cut by a limit";
        m_err << "trawlex-cli: the search is incomplete: " << strLine
              << (m_o.bLog ? "\n" : " (--log tells where)\n");
    }

    // Writes one output file; a failure is reported and does not keep the others from being
    // written.
    template <class Write> bool WriteOutput(Write write) {
        try {
            write();
            return true;
        } catch (const CFileException& e) {
            m_err << "trawlex-cli: " << CliErrorText(e) << "\n";
            return false;
        }
    }

    void PrintNewResults() {
        int nCount = m_engine.GetResultCount();
        if (!m_out) { // the reader went away or writing failed: nothing more is printed
            m_nPrinted = nCount;
            return;
        }
        if (m_nPrinted < nCount)
            ClearProgress(); // a result line never lands after the progress text
        for (; m_nPrinted < nCount; ++m_nPrinted) {
            if (m_o.bJson) {
                m_out << FormatResultJson(m_engine, m_nPrinted) << '\n';
            } else if (std::optional<CResultItem> item = m_engine.GetResult(m_nPrinted)) {
                std::string strPath = m_engine.GetFullPath(*item);
                m_out << (m_bEscape ? EscapeControlBytes(strPath) : strPath) << '\n';
            }
        }
    }

    // What --accept-new-host-keys would have done, said as soon as a key was refused.
    void SayRefusedKeys() {
        for (const CHostKeyQuestion& key : m_observer.TakeRefusedKeys()) {
            ClearProgress();
            m_err << "trawlex-cli: " << key.strHost << " port " << key.nPort
                  << ": the host key is not known (" << key.strKeyType << " " << key.strFingerprint
                  << "); not trusted. --accept-new-host-keys adds it to ~/.ssh/known_hosts\n";
        }
    }

    void FlushLog() {
        if (!m_o.bLog)
            return;
        std::string strText = TakePendingLog();
        if (strText.empty())
            return;
        ClearProgress();
        m_err << strText;
    }
    void RestoreLog() {
        SetLogEnabled(m_bLogWasEnabled);
        SetDebugLogEnabled(m_bTraceWasEnabled);
    }

    void ShowProgress() {
        if (!m_bProgress)
            return;
        m_out.flush();
        double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        char line[160];
        if (m_nServers > 0) {
            int nDone =
                m_nServers - m_engine.GetQueuedServerCount() - m_engine.GetActiveWorkerCount();
            std::snprintf(line, sizeof line, "\r\033[Kservers %d/%d, folders %d, found %d, %.1f s",
                          std::max(nDone, 0), m_nServers, m_observer.Folders(),
                          m_engine.GetResultCount(), seconds);
        } else {
            std::snprintf(line, sizeof line, "\r\033[Kfolders %d, found %d, %.1f s",
                          m_observer.Folders(), m_engine.GetResultCount(), seconds);
        }
        m_err << line << std::flush;
        m_bProgressShown = true;
    }
    void ClearProgress() {
        if (!m_bProgressShown)
            return;
        m_out.flush();
        m_err << "\r\033[K" << std::flush;
        m_bProgressShown = false;
    }

    const CCliOptions& m_o;
    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_bProgress;
    const bool m_bEscape;
    bool m_bProgressShown = false;
    CCliObserver m_observer;
    CSearchEngine m_engine;
    bool m_bLogWasEnabled = true;
    bool m_bTraceWasEnabled = false;
    int m_nPrinted = 0;
    int m_nServers = 0;
    CFtpServerList m_servers; // the run's servers, for their passive flags in a download
    Clock::time_point m_start;
};
} // namespace

int RunCliSearch(const CCliOptions& options, std::ostream& out, std::ostream& err, bool bProgress,
                 bool bEscape) {
    return CCliRun(options, out, err, bProgress, bEscape).Run();
}
