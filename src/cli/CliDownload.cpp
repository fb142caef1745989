/*
 * Runs the download stage after a search. It puts every result row of the engine into a download
 * selection and starts a downloader with settings taken from the options. It then looks at the
 * downloader every 100 ms until it stops running, passing a Ctrl+C stop on once, printing failures
 * and log text, and redrawing a one-line progress display on the error stream. It ends with a
 * summary and an exit status.
 */
#include "CliDownload.h"

#include "StopRequest.h"
#include "engine/DownloadSelection.h"
#include "engine/Downloader.h"
#include "engine/SearchEngine.h"
#include "log/Log.h"
#include "text/AmountText.h"
#include "text/EscapeControl.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <ostream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// How often the outcomes and the progress line are looked at.
constexpr std::chrono::milliseconds kLookInterval(100);

// Any text other than "skip" or "overwrite", the default "rename" included, becomes Rename.
EExisting ExistingChoice(const std::string& strChoice) {
    return strChoice == "skip"        ? EExisting::Skip
           : strChoice == "overwrite" ? EExisting::Overwrite
                                      : EExisting::Rename;
}

class CCliDownload {
public:
    // --quiet wins: no progress line even when the caller allows one.
    CCliDownload(const CCliOptions& o, std::ostream& err, bool bProgress)
        : m_o(o), m_err(err), m_bProgress(bProgress && !o.bQuiet) {}

    int Run(const CSearchEngine& engine, const CFtpServerList* pServers) {
        // iota fills rows 0 to count-1, so every row of the engine's view is offered; with zero
        // results the selection is empty.
        std::vector<int> arrRows(std::size_t(engine.GetResultCount()));
        std::iota(arrRows.begin(), arrRows.end(), 0);
        CDownloadSelection selection = CollectDownloads(engine, arrRows, m_o.bFlat, pServers);
        if (!m_o.bQuiet && selection.nNotRemote > 0)
            m_err << "trawlex-cli: " << selection.nNotRemote
                  << " result(s) not on a server, not downloaded\n";
        CDownloadSettings settings;
        settings.strTarget = m_o.strDownload;
        // Files at once per server are capped by the connection count: --transfers 6 with
        // --connections 2 gives 2.
        settings.nTransfers = std::min(m_o.nTransfers, m_o.nConnections);
        settings.existing = ExistingChoice(m_o.strExisting);
        settings.bInsecure = m_o.bInsecure;
        settings.bAcceptNewHostKeys = m_o.bAcceptNewHostKeys;
        settings.nMaxServers = m_o.nWorkers;
        CDownloader downloader(settings);
        std::string strError;
        // The selection's servers are moved into the downloader. When Start fails, strError is
        // printed as the target that cannot be used, and the run returns 2 before any polling.
        if (!downloader.Start(std::move(selection.arrServers), strError)) {
            m_err << "trawlex-cli: cannot download into " << strError << "\n";
            return 2;
        }
        // Set after Start, so the rate measures only the transfer time.
        m_start = Clock::now();
        bool bStopSent = false;
        // At least one look even when the downloader ends at once. After a stop is sent, looking
        // goes on until the downloader stops running, so what the stop caused is still shown.
        do {
            std::this_thread::sleep_for(kLookInterval);
            if (IsCliStopRequested() && !bStopSent) {
                downloader.RequestStop();
                bStopSent = true;
            }
            Follow(downloader.Progress());
        } while (downloader.IsRunning());
        // A last look after Join picks up outcomes reported since the previous one. The progress
        // line is then cleared, so the summary starts on a clean line.
        downloader.Join();
        Follow(downloader.Progress());
        ClearProgress();
        const CDownloadProgress& progress = downloader.Progress();
        if (!m_o.bQuiet) {
            m_err << progress.Done() << " file(s) downloaded, " << progress.Skipped()
                  << " skipped, " << progress.Failed() << " failed";
            if (progress.FoldersFailed() > 0)
                m_err << ", " << progress.FoldersFailed() << " folder(s) not wholly listed";
            m_err << "\n";
        }
        // A stop outranks failures: 130 even when files failed.
        if (IsCliStopRequested())
            return 130;
        // Folders not wholly listed count as a failure, like files.
        return progress.Failed() > 0 || progress.FoldersFailed() > 0 ? 2 : 0;
    }

private:
    // Says what became of files since the last look, the log's lines, and the progress line.
    void Follow(CDownloadProgress& progress) {
        progress.TakeFound(); // the totals count them; this shows no list of them
        for (const CDownloadOutcome& outcome : progress.TakeOutcomes()) {
            // Done outcomes print nothing, and skipped ones print only without --quiet; failures
            // print even with --quiet.
            if (outcome.kind == CDownloadOutcome::Kind::Done ||
                (outcome.kind == CDownloadOutcome::Kind::Skipped && m_o.bQuiet))
                continue;
            const char* pszWhat = outcome.kind == CDownloadOutcome::Kind::Skipped ? ": skipped: "
                                  : outcome.bFolder ? ": not wholly listed: "
                                                    : ": not downloaded: ";
            // Erased first, so the message does not get appended to the progress text.
            ClearProgress();
            // Names and reasons are escaped so that control bytes in them cannot move the cursor
            // or erase the line.
            m_err << "trawlex-cli: " << EscapeControlBytes(outcome.strShown) << pszWhat
                  << EscapeControlBytes(outcome.strWhy) << "\n";
        }
        if (m_o.bLog) {
            const std::string strText = TakePendingLog();
            if (!strText.empty()) {
                ClearProgress();
                m_err << strText;
            }
        }
        ShowProgress(progress);
    }

    // "files 3/10, 1.2 MB of 5.0 MB, 850.0 KB/s, 5 s left"
    void ShowProgress(const CDownloadProgress& progress) {
        if (!m_bProgress)
            return;
        // The rate is bytes done over elapsed seconds: 1,200,000 bytes after 2 s gives 600,000
        // B/s, and with 3,000,000 bytes left the estimate is 5 s. At zero seconds the rate is 0
        // and no estimate is shown.
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double nDone = double(progress.BytesDone());
        const double nRate = seconds > 0 ? nDone / seconds : 0;
        const double nLeft = double(progress.BytesTotal()) - nDone;
        // "\r\033[K" returns to the line start and erases to its end, and no newline follows, so
        // each draw replaces the previous one.
        std::string strLine = "\r\033[Kfiles " + std::to_string(progress.Ended()) + "/" +
                              std::to_string(progress.Files()) + ", " + ByteAmountText(nDone) +
                              " of " + ByteAmountText(double(progress.BytesTotal())) + ", " +
                              ByteAmountText(nRate) + "/s";
        if (nRate > 0 && nLeft > 0)
            strLine += ", " + DurationText(nLeft / nRate) + " left";
        m_err << strLine << std::flush;
        m_bProgressShown = true;
    }
    // Erases only while progress text is on the line, so nothing is written when the progress line
    // is off.
    void ClearProgress() {
        if (!m_bProgressShown)
            return;
        m_err << "\r\033[K" << std::flush;
        m_bProgressShown = false;
    }

    const CCliOptions& m_o;
    std::ostream& m_err;
    const bool m_bProgress;
    // Whether the terminal line currently holds progress text that a message must erase first.
    bool m_bProgressShown = false;
    Clock::time_point m_start;
};

} // namespace

// Each call builds its own one-shot runner.
int RunCliDownload(const CSearchEngine& engine, const CFtpServerList* pServers,
                   const CCliOptions& options, std::ostream& err, bool bProgress) {
    return CCliDownload(options, err, bProgress).Run(engine, pServers);
}
