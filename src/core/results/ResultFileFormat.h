#pragma once
#include <cstdint>

#include "results/FileFormatVersion.h"

// The result file, in the archive encoding (little-endian; strings and compact counts as
// CArchiveWriter writes them):
//
//   uint32 version (written as kFileFormatVersion, 310)
//   version >= 300:  int32 context target (-1: no FTP context)
//     target != -1:  uint32 U, U strings (user names); uint32 P, P strings (passwords);
//                    uint32 L, L uint32 (logon flags); uint32 R, R uint32 (ports);
//                    compact count S, S uint16 (the server number of each item, in file order)
//   uint32 N; N item records:
//     version < 310: 4 bytes, ignored
//     32-byte block: creation, last access, last write (uint64 file times), uint32 size (low
//                    32 bits), uint32 attributes
//     string name; string folder
//   optional size extension, only when some item's size needs more than 32 bits:
//     the four bytes "SZ64", uint32 count (= N), N uint32 (the high 32 bits of each size)
constexpr uint32_t kResultFileFirstContextVersion = 300;
constexpr uint32_t kResultFileSizeTag = 0x34365A53; // "SZ64" in file order
