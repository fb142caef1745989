#pragma once
#include <string>
#include <string_view>
#include <vector>

// The folder list of the Folders page as its list box shows it: entries sorted without regard
// to letter case (A-Z), one entry per folder name or partial path. Indexes are positions in that
// order; -1 means "no entry". Used by the user-interface thread only.
//
// The folder-list file is text: each entry followed by one line feed, nothing else. Reading
// takes the lines in order (line ends: LF, CR LF or a lone CR) up to the first empty line or the
// end of the file.
class CFolderList {
public:
    // The entry without leading and trailing slashes, backslashes and white space around them:
    // "\Temp\" and " /Temp/ " give "Temp", "\\server\share\" gives "server\share".
    static std::string Normalize(std::string_view strEntry);

    // Adds the normalised entry at its sorted place unless an entry equal to it without regard
    // to case is there already. Returns the index of the added or found entry (the one to
    // select), or -1 when the entry is empty after normalisation.
    int Add(std::string_view strEntry);
    // Replaces entry nIndex: removes it, then adds the new text as Add does. Returns the index
    // to select, or -1 (the new text was empty, so the entry is gone; or nIndex is no entry).
    int Edit(int nIndex, std::string_view strEntry);
    // Removes entry nIndex; returns the index to select next (the entry now at its place, or the
    // last one), -1 when the list is empty or nIndex is no entry.
    int Remove(int nIndex);
    void Clear() { m_arrItems.clear(); }

    // Replaces the entries as they are (no normalisation, duplicates kept), sorted.
    void SetItems(std::vector<std::string> arrItems);
    const std::vector<std::string>& GetItems() const { return m_arrItems; }
    int GetCount() const { return int(m_arrItems.size()); }

    // Replaces the entries with those of a folder-list file. Throws CFileException; the list is
    // unchanged when the file cannot be read.
    void Load(const std::string& strPath);
    // Writes the entries to a folder-list file, replacing it only when all is written. An empty
    // entry, which would end the list when read, is left out. Throws CFileException.
    void Save(const std::string& strPath) const;

private:
    std::vector<std::string> m_arrItems;
};
