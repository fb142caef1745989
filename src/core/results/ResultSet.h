#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/ResultItem.h"

// A stored result seen in place, for comparisons that must not copy (sorting). Valid while the
// set's lock is held. The set keeps one copy of each folder text: the results of one folder have
// views with the same data().
struct CResultRef {
    std::string_view name;
    std::string_view folder;
    uint64_t size;
    uint64_t lastWrite;
    uint32_t attributes;
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Every item found since the last clear, in the order found. Items are only appended, cleared
// all at once, or reordered by a sort, so an index stays valid until the next clear.
//
// Storage is compact: fixed-size records in chunks (an append never moves earlier records), names
// in a chunked byte arena, and each distinct folder string stored once. Items leave the set as
// copies. Every operation takes the set lock itself; Lock() lets a sort hold it throughout.
class CResultSet {
public:
    CResultSet();
    ~CResultSet();
    CResultSet(const CResultSet&) = delete;
    CResultSet& operator=(const CResultSet&) = delete;

    // Appends a copy and returns its index.
    int Append(const CResultItem& item);
    int GetCount() const;
    // The bytes the stored items take, about: their records, names and folder texts (what is
    // used, not what is reserved for the items to come). Any thread; no lock.
    std::size_t GetMemoryBytes() const;
    std::optional<CResultItem> Get(int nIndex) const;
    void Clear();

    // Marks the items at these indexes as written to a file (a result file or an export), so
    // that they count as kept; indexes out of range are skipped. A reorder moves the marks with
    // their items.
    void MarkWritten(const std::vector<uint32_t>& arrIndexes);
    // The items never marked written: what would be lost with the set.
    int GetUnwrittenCount() const;

    std::recursive_mutex& Lock() const { return m_lock; }
    // The item at nIndex in place; the caller holds Lock() and checks the range.
    CResultRef RefAt(int nIndex) const;
    // Whether the item at nIndex equals item in every field; the caller holds Lock() and checks
    // the range.
    bool EqualsAt(int nIndex, const CResultItem& item) const;
    // Reorders the items in place: the new item i is the old item arrOrder[i]. arrOrder is a
    // permutation of 0 .. count-1; the caller holds Lock() from computing it until this returns,
    // so that no append comes in between.
    void Reorder(const std::vector<uint32_t>& arrOrder);

private:
    struct Record;
    const Record& RecordAt(int nIndex) const;
    uint32_t InternFolder(std::string_view folder);
    void StoreName(std::string_view name, Record& rec);
    std::string_view NameOf(const Record& rec) const;

    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<Record[]>> m_chunks;
    int m_nCount = 0;
    std::vector<std::unique_ptr<char[]>> m_nameChunks;
    std::size_t m_nNameChunkUsed = 0;
    std::size_t m_nNameChunkSize = 0;
    std::deque<std::string> m_folders; // stable addresses: the map's keys view them
    std::unordered_map<std::string_view, uint32_t> m_folderIds;
    uint32_t m_nLastFolderId = UINT32_MAX;
    std::atomic<std::size_t> m_nMemoryBytes{0}; // written under m_lock
    int m_nWritten = 0;                         // items marked written
};
