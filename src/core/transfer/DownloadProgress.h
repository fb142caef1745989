#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transfer/PartFile.h"

// What became of one file.
struct CDownloadOutcome {
    enum class Kind { Done, Skipped, Failed };
    Kind kind = Kind::Done;
    std::string strShown; // the remote file, as messages show it
    std::string strLocal; // where it went, relative to the target ("" when it went nowhere)
    std::string strWhy;   // Skipped, Failed: why
};

// Where one file of a download stands now.
struct CDownloadFileState {
    enum class Stage { Queued, Transferring, Asking, Done, Skipped, Failed };
    Stage stage = Stage::Queued;
    uint64_t nBytes = 0;  // on disk: resumed and fetched
    std::string strWhy;   // Asking, Skipped, Failed: why
    std::string strLocal; // Asking, Done, Skipped: where it is, relative to the target
};

// The counters of a download, which any thread reads; the state of each of its files, which any
// thread copies (a window polls it); and the outcomes of its files, which the owner takes as they
// come. Written by the download's threads. Files are numbered in the order AddFiles added them.
class CDownloadProgress {
public:
    // Adds nFiles files (queued) of nBytes in all; returns the number of the first.
    std::size_t AddFiles(int nFiles, uint64_t nBytes);
    void Started(std::size_t nFile);
    void AddBytes(std::size_t nFile, uint64_t nBytes);
    void Report(std::size_t nFile, CDownloadOutcome outcome);
    // A different file is at strLocal (EExisting::Ask): the file waits for its answer.
    void Ask(std::size_t nFile, const std::string& strLocal, const std::string& strWhy);
    // The owner's answer (Skip, Overwrite or Rename) to the file's question; queued again.
    void Answer(std::size_t nFile, EExisting existing);
    // The answer given to the file since it asked, once.
    std::optional<EExisting> TakeAnswer(std::size_t nFile);
    // The outcomes reported since the last call, in the order they came.
    std::vector<CDownloadOutcome> TakeOutcomes();
    // Every file's state, in file order.
    std::vector<CDownloadFileState> FileStates() const;

    int Files() const { return m_nFiles; }
    int Done() const { return m_nDone; }
    int Skipped() const { return m_nSkipped; }
    int Failed() const { return m_nFailed; }
    // Files with an outcome.
    int Ended() const { return m_nDone + m_nSkipped + m_nFailed; }
    uint64_t BytesTotal() const { return m_nBytesTotal; }
    uint64_t BytesDone() const { return m_nBytesDone; }

private:
    std::atomic<int> m_nFiles{0};
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nSkipped{0};
    std::atomic<int> m_nFailed{0};
    std::atomic<uint64_t> m_nBytesTotal{0};
    std::atomic<uint64_t> m_nBytesDone{0};
    mutable std::mutex m_lock; // guards m_arrOutcomes, m_arrFiles and m_answers
    std::vector<CDownloadOutcome> m_arrOutcomes;
    std::vector<CDownloadFileState> m_arrFiles;
    std::map<std::size_t, EExisting> m_answers; // by file, not yet taken
};
