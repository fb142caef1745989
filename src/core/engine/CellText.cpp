/*
 * Turns a result item into the text of each column. For the type column, it first asks the
 * provider held in a function-local static (set through SetTypeNameProvider), then falls back to a
 * name built from the extension.
 */
#include "engine/CellText.h"

#include <cinttypes>
#include <cstdio>

#include "search/FileTime.h"
#include "text/AsciiText.h"

namespace {

std::function<std::string(const std::string&)>& TypeNameProvider() {
    static std::function<std::string(const std::string&)> provider;
    return provider;
}

std::string SizeText(uint64_t nSize) {
    if (nSize == 0)
        return "0 KB";
    char text[32];
    // One is always added to the whole kilobytes: 1 byte gives 1 KB, 1023 bytes 1 KB, and 1024
    // bytes 2 KB.
    std::snprintf(text, sizeof text, "%" PRIu64 " KB", (nSize >> 10) + 1);
    return text;
}

std::string TypeText(const std::string& strName) {
    if (const auto& provider = TypeNameProvider()) {
        std::string strType = provider(strName);
        if (!strType.empty())
            return strType;
    }
    std::size_t nDot = strName.rfind('.');
    // A name with no dot, or one ending in a dot such as "notes.", gives "File"; "a.tar.gz" gives
    // "GZ File".
    if (nDot == std::string::npos || nDot + 1 == strName.size())
        return "File";
    return UpperAscii(std::string_view(strName).substr(nDot + 1)) + " File";
}

} // namespace

void SetTypeNameProvider(std::function<std::string(const std::string& strName)> provider) {
    TypeNameProvider() = std::move(provider);
}

void GetCellText(const CResultItem& item, int nColumn, std::string& strOut) {
    switch (nColumn) {
    case COLUMN_NAME:
        strOut = item.m_strName;
        break;
    case COLUMN_FOLDER:
        strOut = item.m_strFolder;
        break;
    case COLUMN_SIZE:
        strOut = item.IsFolder() ? std::string() : SizeText(item.GetSize());
        break;
    case COLUMN_TYPE:
        strOut = item.IsFolder() ? std::string("File Folder") : TypeText(item.m_strName);
        break;
    case COLUMN_MODIFIED:
        strOut = FormatLocalFileTime(item.m_ftLastWrite);
        break;
    default:
        break;
    }
}
