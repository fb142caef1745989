#pragma once
#include <cstdint>
#include <string>

#include "text/PathText.h"

// Size of the fixed block that result files store per item: three file times, the low 32 bits of
// the size and the attributes, little-endian.
constexpr std::size_t kResultBlockSize = 32;

// One found file or folder. File times are 100 ns units since 1601-01-01 UTC, as listed.
// The size keeps all 64 bits: m_dwSize holds the low word (the one the file formats store in the
// fixed block) and m_dwSizeHigh the high word beside it.
struct CResultItem {
    uint64_t m_ftCreation = 0;
    uint64_t m_ftLastAccess = 0;
    uint64_t m_ftLastWrite = 0;
    uint32_t m_dwSize = 0;
    uint32_t m_dwAttributes = 0;
    uint32_t m_dwSizeHigh = 0;
    std::string m_strName;
    std::string m_strFolder; // local path, or "ftp://" + host + folder path without trailing '/'

    uint64_t GetSize() const { return (uint64_t(m_dwSizeHigh) << 32) | m_dwSize; }
    void SetSize(uint64_t nSize) {
        m_dwSize = uint32_t(nSize);
        m_dwSizeHigh = uint32_t(nSize >> 32);
    }
    bool IsFolder() const { return (m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

    // The fixed block in its file form, and back.
    void EncodeBlock(uint8_t out[kResultBlockSize]) const;
    void DecodeBlock(const uint8_t in[kResultBlockSize]);

    // Equal when every field, both strings byte for byte included, is equal.
    bool operator==(const CResultItem&) const = default;
};
