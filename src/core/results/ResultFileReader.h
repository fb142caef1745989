#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "results/ResultContext.h"
#include "results/ResultItem.h"

// Reads a whole result file (layout in ResultFileFormat.h) into memory before anyone sees it, so
// that a file that fails part-way changes nothing. Files of any version are read; above 310 as
// 310, below 300 without a context (target -1). Items keep their full 64-bit size when the file
// has the size extension. Throws CFileException: end of file for a file cut short, bad format
// for a size extension that does not match the items.
class CResultFileReader {
public:
    explicit CResultFileReader(const std::string& strPath);

    uint32_t GetVersion() const { return m_nVersion; }
    int32_t GetTarget() const { return m_context.m_nTarget; }
    int GetItemCount() const { return int(m_arrRecords.size()); }
    // Item k in file order.
    void GetItem(int k, CResultItem& item) const;
    // Hands the context over: the target, and for a target other than -1 the login lists and
    // the server numbers (entry k for item k), under the receiver's server index lock. With
    // target -1 the receiver's lists stay as they are.
    void MoveContextTo(CResultContext& context);

private:
    struct Record {
        uint8_t block[kResultBlockSize];
        std::size_t nNameStart; // in m_strText; the folder follows the name
        std::size_t nFolderStart;
        std::size_t nEnd;
    };

    uint32_t m_nVersion = 0;
    CResultContext m_context;
    std::vector<Record> m_arrRecords;
    std::vector<uint32_t> m_arrSizeHigh; // empty without the size extension
    std::string m_strText;               // every name and folder, back to back
};
