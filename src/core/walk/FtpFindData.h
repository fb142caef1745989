#pragma once
#include <cstdint>
#include <string>

// One entry of an FTP folder listing, as the walk needs it. Times are UTC file times (100 ns
// since 1601); creation and last access equal the last write unless the listing gives them.
struct CFtpFindData {
    std::string m_strName;
    uint32_t m_dwAttributes = 0; // 0x10 for a folder
    uint64_t m_ftCreation = 0;
    uint64_t m_ftLastAccess = 0;
    uint64_t m_ftLastWrite = 0;
    uint64_t m_nSize = 0;
    bool m_bSymlink = false; // listed as an entry, never descended into
    std::string m_strUnique; // MLSD's server-unique id of the entry, "" when not given

    bool operator==(const CFtpFindData&) const = default;
};
