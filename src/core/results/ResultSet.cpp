/*
 * Stores results compactly. Records sit in chunks of 16384, allocated as the count reaches each
 * chunk. Names are copied into byte chunks and found by chunk, offset and length, and each folder
 * is interned once in a deque keyed by a string_view map. Append packs an item into a record, Get
 * unpacks one as a copy, and RefAt and EqualsAt read in place under the caller's lock. Reorder
 * permutes whole records, so the written flags move with their items. The memory count is updated
 * under the lock but read without it.
 */
#include "results/ResultSet.h"

#include <algorithm>
#include <cstring>

namespace {
// An index splits into chunk and slot. For example, index 20000 is chunk 20000 >> 14 = 1, slot
// 20000 & 16383 = 3616.
constexpr int kChunkShift = 14; // 16384 records per chunk
constexpr int kChunkSize = 1 << kChunkShift;
// A name longer than this gets a chunk of exactly its own length.
constexpr std::size_t kNameChunkBytes = 1 << 20;
constexpr std::size_t kFolderIndexBytes = 64; // a folder's entry in the map, about
} // namespace

struct CResultSet::Record {
    uint64_t ftCreation;
    uint64_t ftLastAccess;
    uint64_t ftLastWrite;
    uint32_t dwSize;
    uint32_t dwAttributes;
    uint32_t dwSizeHigh;
    uint32_t nFolderId;
    uint32_t nNameChunk;
    uint32_t nNameOffset;
    uint32_t nNameLength;
    bool bWritten; // written to a result file or an export (in the record's padding)
};

CResultSet::CResultSet() = default;
CResultSet::~CResultSet() = default;

const CResultSet::Record& CResultSet::RecordAt(int nIndex) const {
    // The index is not checked here; each public caller checks it or requires the caller to.
    return m_chunks[nIndex >> kChunkShift][nIndex & (kChunkSize - 1)];
}

uint32_t CResultSet::InternFolder(std::string_view folder) {
    // Results arrive folder by folder, so the folder of the previous append is the likely one.
    if (m_nLastFolderId != UINT32_MAX && m_folders[m_nLastFolderId] == folder)
        return m_nLastFolderId;
    // The map key of a new folder views the string inside the deque, and emplace_back on a deque
    // never moves existing elements, so the earlier keys stay valid.
    auto it = m_folderIds.find(folder);
    if (it == m_folderIds.end()) {
        m_folders.emplace_back(folder);
        m_nMemoryBytes += sizeof(std::string) + folder.size() + kFolderIndexBytes;
        it = m_folderIds.emplace(m_folders.back(), uint32_t(m_folders.size() - 1)).first;
    }
    // The id is remembered for the next append's quick check.
    return m_nLastFolderId = it->second;
}

void CResultSet::StoreName(std::string_view name, Record& rec) {
    // A new chunk starts when the name does not fit in what is left, and the leftover is never
    // used. For example, with 10 bytes left, a 20-byte name opens a new 1 MiB chunk. A 2 MiB name
    // fills its own chunk exactly, so the next name opens another chunk.
    if (m_nameChunks.empty() || m_nNameChunkSize - m_nNameChunkUsed < name.size()) {
        m_nNameChunkSize = std::max(kNameChunkBytes, name.size());
        // The bytes are left uninitialised; only the ranges copied in are ever read back.
        m_nameChunks.push_back(std::make_unique_for_overwrite<char[]>(m_nNameChunkSize));
        m_nNameChunkUsed = 0;
    }
    std::memcpy(m_nameChunks.back().get() + m_nNameChunkUsed, name.data(), name.size());
    rec.nNameChunk = uint32_t(m_nameChunks.size() - 1);
    rec.nNameOffset = uint32_t(m_nNameChunkUsed);
    rec.nNameLength = uint32_t(name.size());
    m_nNameChunkUsed += name.size();
    m_nMemoryBytes += name.size();
}

std::string_view CResultSet::NameOf(const Record& rec) const {
    return {m_nameChunks[rec.nNameChunk].get() + rec.nNameOffset, rec.nNameLength};
}

int CResultSet::Append(const CResultItem& item) {
    std::lock_guard lock(m_lock);
    // A chunk is added exactly when the count reaches a multiple of the chunk size with no chunk
    // yet for it. For example, count 16384 adds chunk 1.
    if ((m_nCount & (kChunkSize - 1)) == 0 && (m_nCount >> kChunkShift) == int(m_chunks.size())) {
        m_chunks.push_back(std::make_unique_for_overwrite<Record[]>(kChunkSize));
    }
    // Each record is counted as it is used, not the whole chunk at allocation, matching the
    // used-bytes estimate.
    m_nMemoryBytes += sizeof(Record);
    Record& rec = m_chunks[m_nCount >> kChunkShift][m_nCount & (kChunkSize - 1)];
    rec.ftCreation = item.m_ftCreation;
    rec.ftLastAccess = item.m_ftLastAccess;
    rec.ftLastWrite = item.m_ftLastWrite;
    rec.dwSize = item.m_dwSize;
    rec.dwAttributes = item.m_dwAttributes;
    rec.dwSizeHigh = item.m_dwSizeHigh;
    rec.nFolderId = InternFolder(item.m_strFolder);
    StoreName(item.m_strName, rec);
    rec.bWritten = false;
    // Returns the index of the new record, then counts it.
    return m_nCount++;
}

int CResultSet::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_nCount;
}

std::optional<CResultItem> CResultSet::Get(int nIndex) const {
    std::lock_guard lock(m_lock);
    if (nIndex < 0 || nIndex >= m_nCount)
        return std::nullopt;
    const Record& rec = RecordAt(nIndex);
    CResultItem item;
    item.m_ftCreation = rec.ftCreation;
    item.m_ftLastAccess = rec.ftLastAccess;
    item.m_ftLastWrite = rec.ftLastWrite;
    item.m_dwSize = rec.dwSize;
    item.m_dwAttributes = rec.dwAttributes;
    item.m_dwSizeHigh = rec.dwSizeHigh;
    item.m_strName = NameOf(rec);
    item.m_strFolder = m_folders[rec.nFolderId];
    return item;
}

// No lock is taken here. The views point into the name chunks and the folder deque, which Clear
// frees, so they last only while the caller holds the lock.
CResultRef CResultSet::RefAt(int nIndex) const {
    const Record& rec = RecordAt(nIndex);
    return CResultRef{NameOf(rec), m_folders[rec.nFolderId],
                      (uint64_t(rec.dwSizeHigh) << 32) | rec.dwSize, rec.ftLastWrite,
                      rec.dwAttributes};
}

bool CResultSet::EqualsAt(int nIndex, const CResultItem& item) const {
    const Record& rec = RecordAt(nIndex);
    return rec.ftCreation == item.m_ftCreation && rec.ftLastAccess == item.m_ftLastAccess &&
           rec.ftLastWrite == item.m_ftLastWrite && rec.dwSize == item.m_dwSize &&
           rec.dwAttributes == item.m_dwAttributes && rec.dwSizeHigh == item.m_dwSizeHigh &&
           NameOf(rec) == item.m_strName && m_folders[rec.nFolderId] == item.m_strFolder;
}

void CResultSet::Clear() {
    std::lock_guard lock(m_lock);
    m_chunks.clear();
    m_nCount = 0;
    m_nameChunks.clear();
    m_nNameChunkUsed = m_nNameChunkSize = 0;
    m_folderIds.clear();
    m_folders.clear();
    // The quick-check id is reset because the folder list is empty now; otherwise InternFolder
    // would index past its end.
    m_nLastFolderId = UINT32_MAX;
    m_nMemoryBytes = 0;
    m_nWritten = 0;
}

void CResultSet::MarkWritten(const std::vector<uint32_t>& arrIndexes) {
    std::lock_guard lock(m_lock);
    for (uint32_t nIndex : arrIndexes) {
        if (nIndex >= uint32_t(m_nCount))
            continue;
        Record& rec = m_chunks[nIndex >> kChunkShift][nIndex & (kChunkSize - 1)];
        // The flag makes marking idempotent: duplicate indexes, or items marked again, are counted
        // only once.
        if (!rec.bWritten) {
            rec.bWritten = true;
            ++m_nWritten;
        }
    }
}

int CResultSet::GetUnwrittenCount() const {
    std::lock_guard lock(m_lock);
    return m_nCount - m_nWritten;
}

std::size_t CResultSet::GetMemoryBytes() const {
    return m_nMemoryBytes.load(std::memory_order_relaxed);
}

void CResultSet::Reorder(const std::vector<uint32_t>& arrOrder) {
    std::lock_guard lock(m_lock);
    // A list of the wrong length leaves the set unchanged; the permutation property itself is not
    // checked.
    if (int(arrOrder.size()) != m_nCount)
        return;
    // The records are copied out first, because writing in place would overwrite records still to
    // be read. For example, order {2, 0, 1} puts old item 2 at 0, old 0 at 1 and old 1 at 2.
    std::vector<Record> reordered(m_nCount);
    for (int i = 0; i < m_nCount; ++i)
        reordered[i] = RecordAt(int(arrOrder[i]));
    for (int i = 0; i < m_nCount; ++i)
        m_chunks[i >> kChunkShift][i & (kChunkSize - 1)] = reordered[i];
}
