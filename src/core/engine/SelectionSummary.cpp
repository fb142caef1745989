#include "engine/SelectionSummary.h"

#include <charconv>

namespace {
// The value with two decimals, as "%.2f" gives it in the C locale.
std::string TwoDecimals(double value) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}
} // namespace

void CSelectionTally::Add(const CResultRef& item) {
    ++m_nCount;
    m_nTotal += item.size;
    m_bAnyFile |= !item.IsFolder();
}

std::string CSelectionTally::Text() const {
    if (m_nCount == 0)
        return {};
    std::string text = std::to_string(m_nCount) + " object(s) selected";
    if (!m_bAnyFile)
        return text;
    // Sizes of 4 GB and more are shown in GB; below that the low word decides.
    const uint64_t nLow = m_nTotal & 0xFFFFFFFFu;
    if (m_nTotal >> 32)
        return text + '\t' + TwoDecimals(double(m_nTotal) / double(1ull << 30)) + " GB";
    if (nLow <= 1024)
        return text + '\t' + std::to_string(nLow) + " bytes";
    if (nLow <= 1048576)
        return text + '\t' + std::to_string(nLow / 1024 + 1) + " KB";
    if (const double m = double(nLow) / double(1 << 20); m > 1024)
        return text + '\t' + TwoDecimals(m / 1024) + " GB";
    else
        return text + '\t' + TwoDecimals(m) + " MB";
}
