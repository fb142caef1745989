#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "results/ArchiveWriter.h"
#include "results/ResultContext.h"
#include "results/ResultItem.h"

// Writes a result file (layout in ResultFileFormat.h): the constructor writes everything before
// the items, WriteItem each item, Commit the size extension when needed and puts the file in
// place. Destroyed without Commit, it leaves any existing file as it was. Throws CFileException.
// A file that carries an FTP context (it holds passwords) is readable by its owner only.
class CResultFileWriter {
public:
    // nVersion decides the layout. context: the target and the login lists (its server index
    // list is not read); arrServers: the server number of each item to come, in order.
    CResultFileWriter(const std::string& strPath, uint32_t nVersion, const CResultContext& context,
                      const std::vector<uint16_t>& arrServers, uint32_t nItems);

    void WriteItem(const CResultItem& item);
    // Requires exactly nItems items to have been written (std::logic_error otherwise, and the
    // file is not put in place).
    void Commit();

private:
    static bool HasContext(uint32_t nVersion, const CResultContext& context);

    CArchiveWriter m_ar;
    uint32_t m_nVersion;
    uint32_t m_nItems;
    std::vector<uint32_t> m_arrSizeHigh;
    bool m_bAnySizeHigh = false;
};
