// Sorting the view by a column of the result list.
#include "engine/ResultCompare.h"
#include "engine/SearchEngine.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {
struct SortEntry {
    CSortKey key;
    uint32_t nIndex;
};

// The rank of each distinct folder of the items in CompareNoCase order, folders that compare
// equal sharing one. The set keeps one copy of each folder, so the address of its text tells
// folders apart.
std::unordered_map<const char*, uint32_t> RankFolders(const CResultSet& set,
                                                      const std::vector<uint32_t>& arrIndexes) {
    std::unordered_map<const char*, uint32_t> ranks;
    std::vector<std::string_view> folders;
    for (uint32_t nIndex : arrIndexes) {
        const std::string_view folder = set.RefAt(int(nIndex)).folder;
        if (ranks.emplace(folder.data(), 0).second)
            folders.push_back(folder);
    }
    std::sort(folders.begin(), folders.end(),
              [](std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; });
    uint32_t nRank = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0 && CompareNoCase(folders[i - 1], folders[i]) != 0)
            ++nRank;
        ranks[folders[i].data()] = nRank;
    }
    return ranks;
}

// Sorts set indexes by the column: first by the keys alone, built once per item, which needs no
// access to the stored items; then each run of equal keys by the full comparison, on references
// fetched once per item of the run. Sound because the key order never disagrees with the full
// order. The caller holds the set's lock.
void SortSetIndexes(const CResultSet& set, std::vector<uint32_t>& arrIndexes, int nColumn,
                    bool bDescending) {
    const auto folderRanks = nColumn == COLUMN_FOLDER ? RankFolders(set, arrIndexes)
                                                      : std::unordered_map<const char*, uint32_t>{};
    std::vector<SortEntry> entries(arrIndexes.size());
    for (std::size_t i = 0; i < arrIndexes.size(); ++i) {
        const CResultRef ref = set.RefAt(int(arrIndexes[i]));
        const uint32_t nFolderRank =
            nColumn == COLUMN_FOLDER ? folderRanks.at(ref.folder.data()) : 0;
        entries[i] = {MakeSortKey(ref, nColumn, nFolderRank), arrIndexes[i]};
    }
    std::sort(entries.begin(), entries.end(),
              [bDescending](const SortEntry& a, const SortEntry& b) {
                  return bDescending ? a.key > b.key : a.key < b.key;
              });
    std::vector<std::pair<CResultRef, uint32_t>> run;
    for (auto first = entries.begin(); first != entries.end();) {
        auto last = std::find_if(first + 1, entries.end(),
                                 [&](const SortEntry& e) { return e.key != first->key; });
        if (last - first > 1) {
            run.clear();
            for (auto it = first; it != last; ++it)
                run.emplace_back(set.RefAt(int(it->nIndex)), it->nIndex);
            std::sort(run.begin(), run.end(), [&](const auto& a, const auto& b) {
                int n = CompareResults(a.first, b.first, nColumn);
                return bDescending ? n > 0 : n < 0;
            });
            for (std::size_t i = 0; i < run.size(); ++i)
                first[i].nIndex = run[i].second;
        }
        first = last;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        arrIndexes[i] = entries[i].nIndex;
}
} // namespace

bool CSearchEngine::SortByColumn(int nColumn) {
    if (nColumn < 0 || nColumn >= kColumnCount || GetResultCount() == 0)
        return false;
    std::lock_guard view(m_viewLock);
    CResultLevel* pLevel = m_history.GetCurrentLevel();
    if (pLevel) {
        if (nColumn != m_nSortColumn) {
            m_nSortColumn = nColumn;
            m_bSortDescending = false;
        } else if (IsRunning() || m_bSortedDuringRun) {
            m_bSortDescending = !m_bSortDescending;
        } else {
            // The same column again on a finished level: the level is sorted, so reverse it. The
            // flag follows, so that it always tells which way the view is sorted.
            std::reverse(pLevel->begin(), pLevel->end());
            m_bSortDescending = !m_bSortDescending;
            return true;
        }
    } else if (nColumn == m_nSortColumn) {
        m_bSortDescending = !m_bSortDescending;
    } else {
        m_nSortColumn = nColumn;
        m_bSortDescending = false;
    }
    if (pLevel) {
        std::lock_guard set(m_set.Lock());
        SortSetIndexes(m_set, *pLevel, nColumn, m_bSortDescending);
    } else {
        std::lock_guard set(m_set.Lock());
        std::vector<uint32_t> order(m_set.GetCount());
        std::iota(order.begin(), order.end(), 0u);
        SortSetIndexes(m_set, order, nColumn, m_bSortDescending);
        m_set.Reorder(order);
    }
    m_bSortedDuringRun = IsRunning();
    return true;
}
