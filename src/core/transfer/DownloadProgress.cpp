/*
 * Keeps a download's per-file states, outcomes, found files and answers under one mutex, with
 * atomic counters that readers use without the lock. Add numbers entries in the order it appends
 * them to m_arrFiles, and every later call names a file by that number, checked by at(). Outcomes
 * and found-file batches pile up until the owner takes them. A file that Ask marks waits for
 * Answer, and the download picks the answer up once through TakeAnswer.
 */
#include "transfer/DownloadProgress.h"

#include <utility>

std::size_t CDownloadProgress::Add(const std::vector<CDownloadFile>& arrEntries) {
    std::lock_guard lock(m_lock);
    const std::size_t nFirst = m_arrFiles.size();
    for (const CDownloadFile& entry : arrEntries) {
        // A folder gets a state slot but adds to neither the file count nor the byte total; a file
        // of unknown size adds 0 bytes.
        m_arrFiles.emplace_back().bFolder = entry.bFolder;
        if (entry.bFolder)
            continue;
        ++m_nFiles;
        m_nBytesTotal += entry.remote.nSize.value_or(0);
    }
    return nFirst;
}

std::size_t CDownloadProgress::AddFound(std::size_t nFolder, std::vector<CDownloadFile> arrFiles) {
    // Add takes the lock itself, so it runs before the lock here; the batch is numbered before it
    // is queued for TakeFound.
    const std::size_t nFirst = Add(arrFiles);
    std::lock_guard lock(m_lock);
    m_arrFound.push_back({nFolder, nFirst, std::move(arrFiles)});
    return nFirst;
}

std::vector<CFoundFiles> CDownloadProgress::TakeFound() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_arrFound, {});
}

void CDownloadProgress::Started(std::size_t nFile) {
    std::lock_guard lock(m_lock);
    CDownloadFileState& file = m_arrFiles.at(nFile);
    file.stage =
        file.bFolder ? CDownloadFileState::Stage::Listing : CDownloadFileState::Stage::Transferring;
}

void CDownloadProgress::AddBytes(std::size_t nFile, uint64_t nBytes) {
    // The byte counter is atomic and updated outside the lock; the file's own count is updated
    // under it.
    m_nBytesDone += nBytes;
    std::lock_guard lock(m_lock);
    m_arrFiles.at(nFile).nBytes += nBytes;
}

void CDownloadProgress::Report(std::size_t nFile, CDownloadOutcome outcome) {
    using Stage = CDownloadFileState::Stage;
    std::lock_guard lock(m_lock);
    CDownloadFileState& file = m_arrFiles.at(nFile);
    switch (outcome.kind) {
    case CDownloadOutcome::Kind::Done:
        // A folder's listing ends with the Done stage but leaves m_nDone alone, which counts files
        // only.
        m_nDone += file.bFolder ? 0 : 1;
        file.stage = Stage::Done;
        break;
    case CDownloadOutcome::Kind::Skipped:
        ++m_nSkipped;
        file.stage = Stage::Skipped;
        break;
    case CDownloadOutcome::Kind::Failed:
        // Failed folders and failed files go to separate counters, so Ended() counts files only.
        ++(file.bFolder ? m_nFoldersFailed : m_nFailed);
        file.stage = Stage::Failed;
        break;
    }
    file.strWhy = outcome.strWhy;
    file.strLocal = outcome.strLocal;
    m_arrOutcomes.push_back(std::move(outcome));
}

std::vector<CDownloadOutcome> CDownloadProgress::TakeOutcomes() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_arrOutcomes, {});
}

std::vector<CDownloadFileState> CDownloadProgress::FileStates() const {
    std::lock_guard lock(m_lock);
    return m_arrFiles;
}

void CDownloadProgress::Ask(std::size_t nFile, const std::string& strLocal,
                            const std::string& strWhy) {
    std::lock_guard lock(m_lock);
    CDownloadFileState& file = m_arrFiles.at(nFile);
    file.stage = CDownloadFileState::Stage::Asking;
    file.strLocal = strLocal;
    file.strWhy = strWhy;
}

void CDownloadProgress::Answer(std::size_t nFile, EExisting existing) {
    std::lock_guard lock(m_lock);
    CDownloadFileState& file = m_arrFiles.at(nFile);
    // An answer for a file that is not asking is dropped, so a second or late answer changes
    // nothing.
    if (file.stage != CDownloadFileState::Stage::Asking)
        return;
    file.stage = CDownloadFileState::Stage::Queued;
    file.strWhy.clear();
    m_answers[nFile] = existing;
}

std::optional<EExisting> CDownloadProgress::TakeAnswer(std::size_t nFile) {
    std::lock_guard lock(m_lock);
    const auto it = m_answers.find(nFile);
    if (it == m_answers.end())
        return std::nullopt;
    const EExisting existing = it->second;
    m_answers.erase(it);
    return existing;
}
