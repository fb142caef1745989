/*
 * Runs downloads for the transfers panel. Start turns the chosen files into queued rows; Launch
 * groups rows by target folder and existing-file rule and starts one CDownloader, a batch, per
 * group; a 250 ms timer polls every batch while any is running. Each batch's arrRows maps the
 * core's file numbers to model rows, and kNoRow marks a file whose row a later batch has taken, so
 * only the batch that took a row last updates it. Poll turns folders' found files into rows,
 * copies file states into the model and drops ended batches. Existing-file questions are asked one
 * at a time from the event loop.
 */
#include "download/Transfers.h"

#include <algorithm>
#include <map>

#include "common/ByteText.h"
#include "common/Settings.h"
#include "download/ExistingQuestion.h"
#include "engine/DownloadSelection.h"
#include "text/AmountText.h"

namespace {

// Polls run four times a second, but the rate uses the elapsed time actually measured between
// polls, not this interval.
constexpr int kPollMs = 250;
// Rows added a poll for the files folders hold: a folder of very many files fills the panel
// over a few polls instead of holding the UI thread at once (about 1.5 us a row).
constexpr std::size_t kFoundRowsPerPoll = 5000;
// Parallel transfers per server in the window (never more than the connections setting).
constexpr int kTransfersPerServer = 4;

using State = CTransferRow::State;

// In a download's rows: a file that a later download fetches instead.
constexpr int kNoRow = -1;

// What the core says of a file, as the panel shows it (Poll makes a file the core stopped
// paused or cancelled, as the user asked).
State RowState(CDownloadFileState::Stage stage) {
    // Each core stage maps to the panel state of the same name. Paused never comes from the core;
    // Poll derives it.
    switch (stage) {
    case CDownloadFileState::Stage::Queued:
        return State::Queued;
    case CDownloadFileState::Stage::Listing:
        return State::Listing;
    case CDownloadFileState::Stage::Transferring:
        return State::Transferring;
    case CDownloadFileState::Stage::Asking:
        return State::Asking;
    case CDownloadFileState::Stage::Done:
        return State::Done;
    case CDownloadFileState::Stage::Skipped:
        return State::Skipped;
    case CDownloadFileState::Stage::Failed:
        return State::Failed;
    }
    return State::Failed;
}

// A file's row is found again by it: the same remote file into the same target folder.
std::string FileKey(const CFtpItem& server, const QString& strTarget, const CDownloadFile& file) {
    // Newlines separate the three parts. A file that Start or AddFoundRows maps again under the
    // same key replaces the row stored for it.
    return DownloadServerKey(server) + '\n' + ToBytes(strTarget) + '\n' + file.strRemotePath;
}

} // namespace

CTransfers::CTransfers(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow) {
    // The timer is not started here; Launch starts it once a batch runs.
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CTransfers::Poll);
}

CTransfers::~CTransfers() = default; // each download stops and joins its threads

bool CTransfers::Start(const std::vector<CDownloadServerFiles>& arrServers,
                       const CDownloadChoice& choice, QString& strError, bool bOpen) {
    // One row per file, server after server, all into the chosen folder with the chosen rule.
    std::vector<CTransferRow> rows;
    for (const CDownloadServerFiles& server : arrServers)
        for (const CDownloadFile& file : server.arrFiles) {
            CTransferRow row;
            row.server = server.server;
            row.file = file;
            row.strTarget = choice.strFolder;
            row.existing = choice.existing;
            rows.push_back(std::move(row));
        }
    const int nFirst = m_model.Append(std::move(rows));
    std::vector<int> arrRows;
    // Append placed the new rows together at the end, so they run from nFirst to the last row.
    for (int nRow = nFirst; nRow < m_model.rowCount(); ++nRow)
        arrRows.push_back(nRow);
    const bool bStarted = Launch(arrRows, strError);
    if (!bStarted)
        m_model.RemoveFrom(nFirst);
    // Only after a start are file rows registered for lookup. Folder rows get no key; the files
    // they hold get keys later, in AddFoundRows.
    for (int nRow = nFirst; bStarted && nRow < m_model.rowCount(); ++nRow)
        if (!m_model.Row(nRow).file.bFolder)
            m_fileRows[FileKey(m_model.Row(nRow).server, m_model.Row(nRow).strTarget,
                               m_model.Row(nRow).file)] = nRow;
    // These rows report their path through FileThere once they end Done or Skipped.
    if (bStarted && bOpen)
        m_toOpen.insert(arrRows.begin(), arrRows.end());
    // Changed is emitted on failure too, so the panel's buttons follow the current rows.
    Q_EMIT Changed();
    return bStarted;
}

bool CTransfers::Launch(const std::vector<int>& arrRows, QString& strError) {
    // Rows that differ in target folder or existing-file rule go to separate downloads, because
    // one CDownloadSettings holds only one of each.
    std::map<std::pair<QString, int>, std::vector<int>> groups;
    for (int nRow : arrRows)
        groups[{m_model.Row(nRow).strTarget, int(m_model.Row(nRow).existing)}].push_back(nRow);
    bool bAll = true;
    for (const auto& [key, arrGroup] : groups)
        bAll = LaunchOne(arrGroup, strError) && bAll;
    if (IsRunning())
        m_timer.start();
    return bAll;
}

bool CTransfers::LaunchOne(const std::vector<int>& arrRows, QString& strError) {
    const CTransferRow& first = m_model.Row(arrRows.front());
    CDownloadSettings settings;
    settings.strTarget = ToBytes(first.strTarget);
    settings.existing = first.existing;
    // The per-server count is capped at 4: a setting of 2 gives 2, and a setting of 10 gives 4.
    settings.nTransfers = std::min(kTransfersPerServer, ReadConnectionsPerServer());
    settings.bInsecure = ReadFtpInsecure();

    // The core numbers the files server by server: the rows follow that order.
    std::vector<CDownloadServerFiles> arrServers;
    std::vector<std::vector<int>> arrServerRows;
    std::map<std::string, std::size_t> servers;
    // try_emplace gives each new server the next index. For rows A (s1), B (s2), C (s1),
    // batch.arrRows becomes A, C, B, matching the core's file numbers 0, 1, 2.
    for (int nRow : arrRows) {
        const CTransferRow& row = m_model.Row(nRow);
        auto [it, bNew] = servers.try_emplace(DownloadServerKey(row.server), arrServers.size());
        if (bNew) {
            arrServers.push_back({row.server, {}});
            arrServerRows.emplace_back();
        }
        arrServers[it->second].arrFiles.push_back(row.file);
        arrServerRows[it->second].push_back(nRow);
    }
    Batch batch;
    for (const std::vector<int>& serverRows : arrServerRows)
        batch.arrRows.insert(batch.arrRows.end(), serverRows.begin(), serverRows.end());
    // Ids start at 1, so AskNext can use 0 to mean no question.
    batch.nId = ++m_nLastId;
    batch.pDownloader = std::make_unique<CDownloader>(settings);
    std::string strStartError;
    if (!batch.pDownloader->Start(std::move(arrServers), strStartError)) {
        strError = FromBytes(strStartError);
        // On failure no batch is kept, and the rows keep their old state and their old owners.
        return false;
    }
    // The new batch now owns these rows; older batches that held them, such as paused ones being
    // resumed, stop updating them. The rows then restart as Queued with 0 bytes.
    Disown(std::set<int>(arrRows.begin(), arrRows.end()), nullptr);
    for (int nRow : batch.arrRows)
        m_model.Update(nRow, State::Queued, 0, {}, {}, 0);
    m_batches.push_back(std::move(batch));
    return true;
}

// With a null pKeeper, every batch gives up the listed rows; an empty set changes nothing.
void CTransfers::Disown(const std::set<int>& rows, const Batch* pKeeper) {
    if (rows.empty())
        return;
    for (Batch& batch : m_batches)
        if (&batch != pKeeper)
            for (int& nRow : batch.arrRows)
                if (nRow != kNoRow && rows.count(nRow) != 0)
                    nRow = kNoRow;
}

// Turns at most nMost found files into rows per call, resuming at nFoundNext in the front list on
// the next poll. arrRows grows to cover the found files' core numbers, nFirst up to nFirst plus
// their count, padded with kNoRow.
void CTransfers::AddFoundRows(Batch& batch, std::size_t nMost) {
    std::vector<CTransferRow> rows;
    std::set<int> taken;
    for (std::size_t nHandled = 0; !batch.found.empty() && nHandled < nMost;) {
        const auto& [found, folder] = batch.found.front();
        batch.arrRows.resize(std::max(batch.arrRows.size(), found.nFirst + found.arrFiles.size()),
                             kNoRow);
        for (; batch.nFoundNext < found.arrFiles.size() && nHandled < nMost;
             ++batch.nFoundNext, ++nHandled) {
            const CDownloadFile& file = found.arrFiles[batch.nFoundNext];
            const std::size_t nFile = found.nFirst + batch.nFoundNext;
            const std::string strKey = FileKey(folder.server, folder.strTarget, file);
            const auto it = m_fileRows.find(strKey);
            if (it != m_fileRows.end()) { // fetched again (a folder tried again): its row goes on
                batch.arrRows[nFile] = it->second;
                taken.insert(it->second);
                m_model.Update(it->second, State::Queued, 0, {}, {}, 0);
                continue;
            }
            // New row numbers are predicted as the current count plus the rows collected so far.
            // This holds because Append below adds them at the end in this same order.
            const int nRow = m_model.rowCount() + int(rows.size());
            batch.arrRows[nFile] = nRow;
            m_fileRows[strKey] = nRow;
            CTransferRow& row = rows.emplace_back();
            row.server = folder.server;
            row.file = file;
            row.strTarget = folder.strTarget;
            row.existing = folder.existing;
        }
        // A found list leaves the queue only when all its files are handled; otherwise the next
        // call continues inside it.
        if (batch.nFoundNext == found.arrFiles.size()) {
            batch.found.pop_front();
            batch.nFoundNext = 0;
        }
    }
    // Rows reused from earlier batches are taken from those batches, and the new rows arrive in a
    // single insert.
    Disown(taken, &batch);
    m_model.Append(std::move(rows));
}

void CTransfers::Poll() {
    // The first poll after the timer starts measures 0 seconds, and Update blends no rate for it.
    const double seconds = m_sinceLastPoll.isValid() ? m_sinceLastPoll.restart() / 1000.0 : 0;
    if (!m_sinceLastPoll.isValid())
        m_sinceLastPoll.start();
    for (auto it = m_batches.begin(); it != m_batches.end();) {
        // Ended is read before progress, so for an ended batch the states read below are its last
        // ones, and the batch can be erased in this same poll.
        const bool bEnded = !it->pDownloader->IsRunning();
        if (bEnded)
            it->pDownloader->Join(); // its threads have ended: no wait
        // A folder's files are taken before its end is seen: its row is still this download's.
        for (CFoundFiles& found : it->pDownloader->Progress().TakeFound())
            if (const int nFolderRow = it->arrRows.at(found.nFolder); nFolderRow != kNoRow)
                it->found.emplace_back(std::move(found), m_model.Row(nFolderRow));
        // At most 5000 found files become rows per batch per poll.
        AddFoundRows(*it, kFoundRowsPerPoll);
        const std::vector<CDownloadFileState> states = it->pDownloader->Progress().FileStates();
        // States are indexed by the core's file number. Files whose rows are not yet added lie
        // beyond arrRows and wait for a later poll.
        for (std::size_t i = 0; i < states.size() && i < it->arrRows.size(); ++i) {
            if (it->arrRows[i] == kNoRow)
                continue;
            const CDownloadFileState& file = states[i];
            State state = RowState(file.stage);
            QString strWhy = FromBytes(file.strWhy);
            // A file the core stopped shows as Paused when its batch was paused, and otherwise as
            // a failure reading "cancelled". RequestStop keeps the first stop asked of a batch.
            if (state == State::Failed && file.strWhy == kStoppedWhy &&
                it->stop == Batch::Stop::Pause)
                state = State::Paused;
            else if (state == State::Failed && file.strWhy == kStoppedWhy)
                strWhy = QStringLiteral("cancelled");
            m_model.Update(it->arrRows[i], state, file.nBytes, strWhy, file.strLocal, seconds);
            // ReportThere acts only on rows in m_toOpen, and only once per row.
            if (m_model.Row(it->arrRows[i]).HasEnded())
                ReportThere(it->arrRows[i]);
        }
        // An ended download stays until every file its folders hold has a row.
        it = bEnded && it->found.empty() ? m_batches.erase(it) : it + 1;
    }
    // The elapsed timer is invalidated so that the next run's first poll measures 0 seconds.
    if (!IsRunning()) {
        m_timer.stop();
        m_sinceLastPoll.invalidate();
    }
    // Asked from the event loop: a question's modal loop runs polls, which change m_batches.
    if (!m_bAsking && HasRowIn(State::Asking))
        QTimer::singleShot(0, this, &CTransfers::AskNext);
    // Emitted on every poll, so the panel and the status text follow the latest states.
    Q_EMIT Changed();
}

void CTransfers::Answer(Batch& batch, std::size_t nFile, EExisting existing) {
    batch.pDownloader->Progress().Answer(nFile, existing);
    // The row becomes Queued at once, so AskNext does not ask about it again before the next poll.
    m_model.SetState(batch.arrRows[nFile], State::Queued);
}

void CTransfers::AskNext() {
    // Guards against re-entry: the question's modal loop can run another AskNext that was queued
    // with singleShot.
    if (m_bAsking)
        return;
    int nAskId = 0;
    std::size_t nAskFile = 0;
    // One pass answers every asking file of a batch that has a for-all answer, and remembers the
    // first other asking file to put to the user.
    for (Batch& batch : m_batches)
        for (std::size_t i = 0; i < batch.arrRows.size(); ++i) {
            if (batch.arrRows[i] == kNoRow || m_model.Row(batch.arrRows[i]).state != State::Asking)
                continue;
            if (batch.forAll)
                Answer(batch, i, *batch.forAll);
            else if (nAskId == 0) {
                nAskId = batch.nId;
                nAskFile = i;
            }
        }
    if (nAskId == 0)
        return;
    const Batch* pAsking = nullptr;
    for (const Batch& batch : m_batches)
        pAsking = batch.nId == nAskId ? &batch : pAsking;
    CExistingQuestion question;
    question.strPath = m_model.Row(pAsking->arrRows[nAskFile]).LocalPath();
    m_bAsking = true;
    // m_bAsking stays set while the box is open, so polls during it do not queue more questions.
    const CExistingAnswer answer = AskAboutExisting(m_pWindow, question);
    m_bAsking = false;
    // The download is still there, and the file still its own and asking, unless the user
    // paused, resumed or cancelled meanwhile.
    for (Batch& batch : m_batches) {
        if (batch.nId != nAskId)
            continue;
        // A for-all answer is stored on the batch, so the next pass answers that batch's other
        // questions without asking.
        if (answer.bForAll)
            batch.forAll = answer.existing;
        const int nRow = batch.arrRows[nAskFile];
        if (nRow != kNoRow && m_model.Row(nRow).state == State::Asking)
            Answer(batch, nAskFile, answer.existing);
    }
    // The rest of that download when for all, and any other question.
    QTimer::singleShot(0, this, &CTransfers::AskNext);
    // Emitted so the panel sees the rows this answer put back in the queue.
    Q_EMIT Changed();
}

void CTransfers::ReportThere(int nRow) {
    // Rows not waiting for a report are left alone. A row that ends Failed leaves the set without
    // any signal.
    if (m_toOpen.erase(nRow) == 0)
        return;
    const CTransferRow& row = m_model.Row(nRow);
    if (row.state == State::Done || row.state == State::Skipped)
        Q_EMIT FileThere(row.LocalPath());
}

void CTransfers::RequestStop(Batch::Stop stop) {
    // A batch keeps the first stop asked of it, yet every batch gets the request again, including
    // those already stopping.
    for (Batch& batch : m_batches) {
        if (batch.stop == Batch::Stop::None)
            batch.stop = stop;
        batch.pDownloader->RequestStop();
    }
}

void CTransfers::PauseAll() {
    RequestStop(Batch::Stop::Pause);
    Q_EMIT Changed();
}

void CTransfers::CancelAll() {
    RequestStop(Batch::Stop::Cancel);
    // Rows already paused belong to no running batch, so they become cancelled failures here.
    for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
        if (m_model.Row(nRow).state == State::Paused)
            m_model.SetState(nRow, State::Failed, QStringLiteral("cancelled"));
    Q_EMIT Changed();
}

void CTransfers::ResumeAll() {
    FetchAgain(State::Paused);
}

void CTransfers::RetryFailed() {
    FetchAgain(State::Failed);
}

// The rows in the state fetched again, as a download of their own; where it cannot start,
// they fail with the reason.
void CTransfers::FetchAgain(CTransferRow::State state) {
    std::vector<int> arrRows;
    for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
        if (m_model.Row(nRow).state == state)
            arrRows.push_back(nRow);
    QString strError;
    // A group that started has already set its rows to Queued, so only the rows still in the old
    // state take the error.
    if (!arrRows.empty() && !Launch(arrRows, strError))
        for (int nRow : arrRows)
            if (m_model.Row(nRow).state == state)
                m_model.SetState(nRow, State::Failed, strError);
    Q_EMIT Changed();
}

// True while any batch has not been asked to stop, including an ended batch that Poll has not yet
// erased.
bool CTransfers::CanPause() const {
    for (const Batch& batch : m_batches)
        if (batch.stop == Batch::Stop::None)
            return true;
    return false;
}

bool CTransfers::HasRowIn(State state) const {
    for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
        if (m_model.Row(nRow).state == state)
            return true;
    return false;
}

// Folder rows still listing or queued count as unfinished too.
int CTransfers::UnfinishedCount() const {
    int nCount = 0;
    for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
        nCount += m_model.Row(nRow).state == State::Queued ||
                          m_model.Row(nRow).state == State::Listing ||
                          m_model.Row(nRow).state == State::Transferring ||
                          m_model.Row(nRow).state == State::Asking
                      ? 1
                      : 0;
    return nCount;
}

// Sums the rows for the status bar: totals while downloads run, or final counts once none does.
QString CTransfers::StatusText() const {
    int nFiles = 0, nEnded = 0, nDone = 0, nSkipped = 0, nFailed = 0, nPaused = 0, nListing = 0;
    uint64_t nBytes = 0, nTotal = 0, nLeft = 0;
    double nRate = 0;
    for (int nRow = 0; nRow < m_model.rowCount(); ++nRow) {
        const CTransferRow& row = m_model.Row(nRow);
        // A folder's row counts only while it is listed, or when it failed or paused.
        nListing += row.state == State::Listing ? 1 : 0;
        nFailed += row.state == State::Failed ? 1 : 0;
        nPaused += row.state == State::Paused ? 1 : 0;
        if (row.file.bFolder)
            continue;
        // A file of unknown size adds 0 to the total and to the bytes left.
        const uint64_t nSize = row.file.remote.nSize.value_or(0);
        ++nFiles;
        nEnded += row.HasEnded() ? 1 : 0;
        nDone += row.state == State::Done ? 1 : 0;
        nSkipped += row.state == State::Skipped ? 1 : 0;
        nBytes += row.nBytes;
        nTotal += nSize;
        nRate += row.nRate;
        // Only queued and transferring files add to what is left: size 1000 with 400 bytes on disk
        // leaves 600.
        if (row.state == State::Queued || row.state == State::Transferring)
            nLeft += nSize > row.nBytes ? nSize - row.nBytes : 0;
    }
    // With no rows, the status text is empty.
    if (m_model.rowCount() == 0)
        return {};
    if (!IsRunning()) {
        QString strText = QStringLiteral("Downloads: %1 done, %2 skipped, %3 failed")
                              .arg(nDone)
                              .arg(nSkipped)
                              .arg(nFailed);
        return nPaused > 0 ? strText + QStringLiteral(", %1 paused").arg(nPaused) : strText;
    }
    QString strText =
        QStringLiteral("Downloading: %1 of %2 files, %3 of %4, %5/s")
            .arg(nEnded)
            .arg(nFiles)
            .arg(FromBytes(ByteAmountText(double(nBytes))),
                 FromBytes(ByteAmountText(double(nTotal))), FromBytes(ByteAmountText(nRate)));
    // The time left is bytes left divided by the summed rate: 600 MB at 2 MB/s gives 300 s. It is
    // shown only when both are above 0.
    if (nRate > 0 && nLeft > 0)
        strText += QStringLiteral(", %1 left").arg(FromBytes(DurationText(double(nLeft) / nRate)));
    if (nListing > 0)
        strText += QStringLiteral(", listing %1 folder(s)").arg(nListing);
    return strText;
}
