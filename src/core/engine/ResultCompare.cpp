#include "engine/ResultCompare.h"

#include "engine/NamePattern.h"

namespace {
int CompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = LowerAsciiChar(a[i]), cb = LowerAsciiChar(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T> int CompareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

std::string_view SortExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return (dot == std::string_view::npos || dot == 0) ? std::string_view{} : name.substr(dot + 1);
}

int CompareResults(const CResultRef& a, const CResultRef& b, int nColumn) {
    if (a.IsFolder() != b.IsFolder())
        return a.IsFolder() ? -1 : 1;
    int n = 0;
    switch (nColumn) {
    case 0:
        return CompareNoCase(a.name, b.name);
    case 1:
        n = CompareNoCase(a.folder, b.folder);
        break;
    case 2:
        n = CompareValues(a.size, b.size);
        break;
    case 3:
        if (!a.IsFolder())
            n = CompareNoCase(SortExtension(a.name), SortExtension(b.name));
        break;
    case 4:
        n = CompareValues(a.lastWrite, b.lastWrite);
        break;
    default:
        return 0;
    }
    return n != 0 ? n : CompareNoCase(a.name, b.name);
}
