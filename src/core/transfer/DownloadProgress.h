#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What became of one file.
struct CDownloadOutcome {
    enum class Kind { Done, Skipped, Failed };
    Kind kind = Kind::Done;
    std::string strShown; // the remote file, as messages show it
    std::string strLocal; // where it went, relative to the target ("" when it went nowhere)
    std::string strWhy;   // Skipped, Failed: why
};

// The counters of a download, which any thread reads, and the outcomes of its files, which the
// owner takes as they come. Written by the download's threads.
class CDownloadProgress {
public:
    void AddFiles(int nFiles, uint64_t nBytes) {
        m_nFiles += nFiles;
        m_nBytesTotal += nBytes;
    }
    void AddBytes(uint64_t nBytes) { m_nBytesDone += nBytes; }
    void Report(CDownloadOutcome outcome);
    // The outcomes reported since the last call, in the order they came.
    std::vector<CDownloadOutcome> TakeOutcomes();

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
    std::mutex m_lock; // guards m_arrOutcomes
    std::vector<CDownloadOutcome> m_arrOutcomes;
};
