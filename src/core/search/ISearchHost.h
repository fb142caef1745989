#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "results/ResultItem.h"
#include "search/HostKeyQuestion.h"
#include "search/MemoryBudget.h"
#include "search/RunValues.h"

// What a search could not do, one report per occurrence.
enum class ESearchProblem : int {
    ServerNotReached,      // a server could not be connected to or logged in to
    FolderNotListed,       // a folder the server would not list, or a listing the connection lost
    ResultCut,             // a walk cut short by a limit: depth, folder bound, memory, path length
    LocalFolderUnreadable, // a local folder that could not be opened or read
};
constexpr int kSearchProblemKinds = 4;

// How often each problem was reported during a run, indexed by ESearchProblem.
struct CSearchProblemCounts {
    std::array<int, kSearchProblemKinds> m_arrCounts{};

    int Get(ESearchProblem problem) const { return m_arrCounts[std::size_t(problem)]; }
    bool Any() const {
        for (int n : m_arrCounts)
            if (n != 0)
                return true;
        return false;
    }
};

// What a search body (the local walk, an FTP worker, an FTP walk) is handed by the run that
// started it, and all it sees of that run. Every call may come from any search thread at once.
// The host outlives the bodies it starts.
class ISearchHost {
public:
    virtual ~ISearchHost() = default;

    // The values of the run, fixed while it goes on.
    virtual const CRunValues& GetRunValues() const = 0;
    // The run's stop flag (non-zero: stop). It lives as long as the host, so a connection may
    // keep a reference to it for the time of the run.
    virtual const std::atomic<int>& StopFlag() const = 0;
    bool IsStopRequested() const { return StopFlag().load(std::memory_order_relaxed) != 0; }
    // Transient status text: the folder being searched.
    virtual void ReportStatus(const std::string& strText) = 0;
    // The local form: the caller has applied every filter. Returns the item's result-set index,
    // or -1 when the run keeps no more results (a limit was reached and reported).
    virtual int AddResult(const CResultItem& item) = 0;
    // The FTP form: applies the date and size tests (-1 when rejected), then adds the item with
    // the number of the server it was found on.
    virtual int AddFtpResult(const CResultItem& item, int nServer) = 0;
    // Counts something the search could not do.
    virtual void ReportProblem(ESearchProblem problem) = 0;
    // The run's memory budget, which the results and the walks share.
    virtual CMemoryBudget& MemoryBudget() = 0;
    // SFTP: a host key known_hosts does not hold. The run asks whoever started it once per host,
    // port and key (every later asker gets the same answer) and returns the answer, which may
    // still be pending; never waits.
    virtual std::shared_ptr<CHostKeyAnswer> AskHostKey(const CHostKeyQuestion& question) = 0;
};
