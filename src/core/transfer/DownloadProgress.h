#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/DownloadFile.h"
#include "transfer/PartFile.h"

// The reason of a file or folder a stop kept from its end (a window shows it as paused or
// cancelled, as its user asked).
inline constexpr std::string_view kStoppedWhy = "stopped";

// What became of one file, or of the listing of one folder's content.
struct CDownloadOutcome {
    enum class Kind { Done, Skipped, Failed };
    Kind kind = Kind::Done;
    bool bFolder = false; // Done: its content listed (strWhy: how many files), Failed: not all
    std::string strShown; // the remote file, as messages show it
    std::string strLocal; // where it went, relative to the target ("" when it went nowhere)
    std::string strWhy;   // Skipped, Failed: why
};

// Where one file of a download stands now. A folder is Listing while its content is walked,
// then Done (strWhy says how many files it holds) or Failed.
struct CDownloadFileState {
    enum class Stage { Queued, Listing, Transferring, Asking, Done, Skipped, Failed };
    Stage stage = Stage::Queued;
    bool bFolder = false;
    uint64_t nBytes = 0;  // on disk: resumed and fetched
    std::string strWhy;   // Asking, Skipped, Failed: why
    std::string strLocal; // Asking, Done, Skipped: where it is, relative to the target
};

// The files found in a folder of a download, numbered from nFirst on.
struct CFoundFiles {
    std::size_t nFolder = 0;
    std::size_t nFirst = 0;
    std::vector<CDownloadFile> arrFiles;
};

// The counters of a download, which any thread reads; the state of each of its files, which any
// thread copies (a window polls it); and the outcomes of its files and the files found in its
// folders, which the owner takes as they come. Written by the download's threads. Files and
// folders are numbered together, in the order Add and AddFound added them; the counters count
// files only, but for FoldersFailed.
class CDownloadProgress {
public:
    // Adds the files and folders (queued); returns the number of the first.
    std::size_t Add(const std::vector<CDownloadFile>& arrEntries);
    // Adds the files found in folder nFolder (queued); returns the number of the first.
    std::size_t AddFound(std::size_t nFolder, std::vector<CDownloadFile> arrFiles);
    // A file being fetched, or a folder being listed.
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
    // The files found in folders since the last call, in the order they were numbered.
    std::vector<CFoundFiles> TakeFound();
    // Every file's state, in file order.
    std::vector<CDownloadFileState> FileStates() const;

    int Files() const { return m_nFiles; }
    int Done() const { return m_nDone; }
    int Skipped() const { return m_nSkipped; }
    int Failed() const { return m_nFailed; }
    // Folders whose content could not be listed, or not all of it.
    int FoldersFailed() const { return m_nFoldersFailed; }
    // Files with an outcome.
    int Ended() const { return m_nDone + m_nSkipped + m_nFailed; }
    uint64_t BytesTotal() const { return m_nBytesTotal; }
    uint64_t BytesDone() const { return m_nBytesDone; }

private:
    std::atomic<int> m_nFiles{0};
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nSkipped{0};
    std::atomic<int> m_nFailed{0};
    std::atomic<int> m_nFoldersFailed{0};
    std::atomic<uint64_t> m_nBytesTotal{0};
    std::atomic<uint64_t> m_nBytesDone{0};
    mutable std::mutex m_lock; // guards m_arrOutcomes, m_arrFound, m_arrFiles and m_answers
    std::vector<CDownloadOutcome> m_arrOutcomes;
    std::vector<CFoundFiles> m_arrFound;
    std::vector<CDownloadFileState> m_arrFiles;
    std::map<std::size_t, EExisting> m_answers; // by file, not yet taken
};
