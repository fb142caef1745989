#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "download/DownloadDlg.h"
#include "download/TransferModel.h"

// The window's downloads: the rows of the transfers panel and the core downloads that fetch
// them. Each start (Download, Resume All, Retry Failed) is a download of its own, which runs on
// the core's threads; a timer polls their progress into the rows, so the UI thread never waits
// for a server. Pause All stops the downloads and keeps their ".part" files; Resume All fetches
// the paused files again from there. UI thread only.
class CTransfers : public QObject {
    Q_OBJECT
public:
    // pWindow: the parent of the questions about files that are there, and of this.
    explicit CTransfers(QWidget* pWindow);
    ~CTransfers() override;

    CTransferModel* Model() { return &m_model; }

    // Downloads the files into choice's folder; with bOpen, FileThere tells of each one once it
    // is there (done, or skipped as there already). False (strError, no row added) when the
    // folder cannot be made or opened.
    bool Start(const std::vector<CDownloadServerFiles>& arrServers, const CDownloadChoice& choice,
               QString& strError, bool bOpen = false);
    void PauseAll();
    void ResumeAll();
    void CancelAll();
    void RetryFailed();

    bool IsRunning() const { return !m_batches.empty(); }
    bool CanPause() const;
    bool HasRowIn(CTransferRow::State state) const;
    // Files queued, being fetched or asking.
    int UnfinishedCount() const;
    // The totals for the status bar ("" before the first download).
    QString StatusText() const;

Q_SIGNALS:
    // Rows, totals or what the commands can do may have changed.
    void Changed();
    // A file started with bOpen is there, at strPath.
    void FileThere(const QString& strPath);

private:
    // One core download and the rows it fetches, in the order of its files.
    struct Batch {
        enum class Stop { None, Pause, Cancel };
        std::unique_ptr<CDownloader> pDownloader;
        std::vector<int> arrRows;
        Stop stop = Stop::None;
        int nId = 0;                     // found again after a question's modal loop
        std::optional<EExisting> forAll; // the answer for every file of it that asks
        // Files its folders hold that have no row yet, each with its folder's row as it was when
        // they came (the row may go to another download before they all have rows).
        std::deque<std::pair<CFoundFiles, CTransferRow>> found;
        std::size_t nFoundNext = 0; // in found's first: the next file to get a row
    };

    // Starts a download for each target folder and existing-file choice among the rows.
    // False (strError) when a target cannot be made or opened: its rows are left as they were.
    void FetchAgain(CTransferRow::State state);
    bool Launch(const std::vector<int>& arrRows, QString& strError);
    bool LaunchOne(const std::vector<int>& arrRows, QString& strError);
    void RequestStop(Batch::Stop stop);
    // The rows now belong to pKeeper (nullptr: to a download not yet among m_batches): the other
    // downloads, still running with other files, no longer report them.
    void Disown(const std::set<int>& rows, const Batch* pKeeper);
    // Rows for up to nMost of the files the download's folders hold, in the order found; a file
    // that has a row already (the folder fetched again) goes on in that row.
    void AddFoundRows(Batch& batch, std::size_t nMost);
    // Answers the questions of files that meet a different file: those of a download answered
    // "for all" at once, then one question to the user (later ones come back here).
    void AskNext();
    void Answer(Batch& batch, std::size_t nFile, EExisting existing);
    // The row has ended: FileThere when it was started with bOpen and arrived.
    void ReportThere(int nRow);
    void Poll();

    CTransferModel m_model;
    QWidget* m_pWindow;
    std::vector<Batch> m_batches;
    int m_nLastId = 0;
    bool m_bAsking = false; // a question is open
    std::set<int> m_toOpen; // rows started with bOpen that have not yet ended
    std::unordered_map<std::string, int> m_fileRows; // the row of each file, by server, target
                                                     // and path
    QTimer m_timer;
    QElapsedTimer m_sinceLastPoll;
};
