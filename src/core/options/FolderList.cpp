/*
 * Keeps the Folders page's entries sorted by LessNoCase in one vector. Add, Edit and Remove keep
 * that order and return the index to select, while SetItems and Load sort whole sets at once.
 * Add's binary search relies on the vector already being in that order.
 */
#include "options/FolderList.h"

#include <algorithm>

#include "options/TextLines.h"
#include "results/ArchiveWriter.h"
#include "text/AsciiText.h"

namespace {

bool IsSlashOrSpace(char c) {
    return c == '\\' || c == '/' || c == ' ';
}

} // namespace

std::string CFolderList::Normalize(std::string_view str) {
    while (!str.empty() && IsSlashOrSpace(str.front())) {
        while (!str.empty() && IsAsciiSpace(str.front()))
            str.remove_prefix(1);
        while (!str.empty() && str.front() == '\\')
            str.remove_prefix(1);
        while (!str.empty() && str.front() == '/')
            str.remove_prefix(1);
    }
    while (!str.empty() && IsSlashOrSpace(str.back())) {
        while (!str.empty() && IsAsciiSpace(str.back()))
            str.remove_suffix(1);
        while (!str.empty() && str.back() == '\\')
            str.remove_suffix(1);
        while (!str.empty() && str.back() == '/')
            str.remove_suffix(1);
    }
    return std::string(str);
}

int CFolderList::Add(std::string_view strEntry) {
    std::string str = Normalize(strEntry);
    if (str.empty())
        return -1;
    // A duplicate is searched for across the whole list, not only near the sorted place. When one
    // is found, its index is returned and nothing is added.
    auto found = std::find_if(m_arrItems.begin(), m_arrItems.end(),
                              [&](const std::string& item) { return EqualNoCase(item, str); });
    if (found != m_arrItems.end())
        return int(found - m_arrItems.begin());
    // The index is taken before the insert, and the insert puts the entry at exactly that
    // position.
    auto place = std::upper_bound(m_arrItems.begin(), m_arrItems.end(), str, LessNoCase);
    int nIndex = int(place - m_arrItems.begin());
    m_arrItems.insert(place, std::move(str));
    return nIndex;
}

int CFolderList::Edit(int nIndex, std::string_view strEntry) {
    if (nIndex < 0 || nIndex >= GetCount())
        return -1;
    // Erasing first keeps the old text from matching the new one, so "temp" can become "Temp". If
    // the new text matches another entry, that entry's index is returned and the list is one entry
    // shorter.
    m_arrItems.erase(m_arrItems.begin() + nIndex);
    return Add(strEntry);
}

int CFolderList::Remove(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount())
        return -1;
    m_arrItems.erase(m_arrItems.begin() + nIndex);
    // Removing index 2 of 3 entries returns 1; removing the only entry returns -1.
    return std::min(nIndex, GetCount() - 1);
}

void CFolderList::SetItems(std::vector<std::string> arrItems) {
    std::stable_sort(arrItems.begin(), arrItems.end(), LessNoCase);
    m_arrItems = std::move(arrItems);
}

void CFolderList::Load(const std::string& strPath) {
    std::vector<std::string> lines = SplitTextLines(ReadTextFile(strPath));
    // Everything from the first empty line on is dropped before sorting.
    lines.erase(std::find(lines.begin(), lines.end(), std::string()), lines.end());
    SetItems(std::move(lines));
}

void CFolderList::Save(const std::string& strPath) const {
    CArchiveWriter ar(strPath, false);
    for (const std::string& str : m_arrItems) {
        if (str.empty())
            continue;
        ar.WriteRaw(str.data(), str.size());
        ar.WriteUint8('\n');
    }
    ar.Commit();
}
