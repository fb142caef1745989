#include "engine/ResultCompare.h"

#include "engine/ResultColumn.h"

namespace {
template <typename T> int CompareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

constexpr uint64_t kFileBit = 1ull << 63;
constexpr uint64_t kValueMax = kFileBit - 1;

// nBytes bytes of s from nOffset, lower-cased, big-endian; bytes past the end count as 0, so a
// text sorts before every longer text that starts with it, as in CompareNoCase.
uint64_t PackLower(std::string_view s, std::size_t nOffset, int nBytes) {
    uint64_t v = 0;
    for (int i = 0; i < nBytes; ++i) {
        const std::size_t k = nOffset + std::size_t(i);
        v = (v << 8) | (k < s.size() ? static_cast<unsigned char>(LowerAsciiChar(s[k])) : 0u);
    }
    return v;
}

CSortKey TextKey(uint64_t nFileBit, std::string_view text) {
    return {nFileBit | PackLower(text, 0, 7), PackLower(text, 7, 8), PackLower(text, 15, 8)};
}

// The type column of a file: the name only counts when the extension fits the key exactly (at
// most 15 bytes, none of them 0). Otherwise the last word is the largest, so that an extension
// that is a prefix of this one still sorts first.
CSortKey ExtensionKey(std::string_view name) {
    const std::string_view ext = SortExtension(name);
    const bool bExact = ext.size() <= 15 && ext.find('\0') == std::string_view::npos;
    return {kFileBit | PackLower(ext, 0, 7), PackLower(ext, 7, 8),
            bExact ? PackLower(name, 0, 8) : UINT64_MAX};
}

// A value, then the name: the name only counts when the value fits the key exactly.
CSortKey ValueKey(uint64_t nFileBit, uint64_t nValue, std::string_view name) {
    if (nValue >= kValueMax)
        return {nFileBit | kValueMax, 0, 0};
    return {nFileBit | nValue, PackLower(name, 0, 8), PackLower(name, 8, 8)};
}
} // namespace

std::string_view SortExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return (dot == std::string_view::npos || dot == 0) ? std::string_view{} : name.substr(dot + 1);
}

CSortKey MakeSortKey(const CResultRef& r, int nColumn, uint32_t nFolderRank) {
    const uint64_t nFileBit = r.IsFolder() ? 0 : kFileBit;
    switch (nColumn) {
    case COLUMN_NAME:
        return TextKey(nFileBit, r.name);
    case COLUMN_FOLDER:
        return ValueKey(nFileBit, nFolderRank, r.name);
    case COLUMN_SIZE:
        return ValueKey(nFileBit, r.size, r.name);
    case COLUMN_TYPE:
        return r.IsFolder() ? TextKey(nFileBit, r.name) : ExtensionKey(r.name);
    case COLUMN_MODIFIED:
        return ValueKey(nFileBit, r.lastWrite, r.name);
    default:
        return {};
    }
}

int CompareResults(const CResultRef& a, const CResultRef& b, int nColumn) {
    if (a.IsFolder() != b.IsFolder())
        return a.IsFolder() ? -1 : 1;
    int n = 0;
    switch (nColumn) {
    case COLUMN_NAME:
        return CompareNoCase(a.name, b.name);
    case COLUMN_FOLDER:
        n = CompareNoCase(a.folder, b.folder);
        break;
    case COLUMN_SIZE:
        n = CompareValues(a.size, b.size);
        break;
    case COLUMN_TYPE:
        if (!a.IsFolder())
            n = CompareNoCase(SortExtension(a.name), SortExtension(b.name));
        break;
    case COLUMN_MODIFIED:
        n = CompareValues(a.lastWrite, b.lastWrite);
        break;
    default:
        return 0;
    }
    return n != 0 ? n : CompareNoCase(a.name, b.name);
}
