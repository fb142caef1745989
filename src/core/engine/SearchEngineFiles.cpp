// The engine's files: the result file and the exports.
#include <numeric>

#include "engine/ResultExport.h"
#include "engine/SearchEngine.h"
#include "results/ResultFileFormat.h"
#include "results/ResultFileReader.h"
#include "results/ResultFileWriter.h"

bool CSearchEngine::OpenResultFile(const std::string& strPath) {
    if (!Reset(false))
        return false;
    SaveLoadResults(false, strPath, int(kFileFormatVersion));
    BuildTopLevel();
    return true;
}

bool CSearchEngine::SaveResultFile(const std::string& strPath) {
    return SaveLoadResults(true, strPath, int(kFileFormatVersion));
}

bool CSearchEngine::SaveLoadResults(bool bSave, const std::string& strPath, int nVersion) {
    if (!bSave) {
        if (IsRunning())
            return false;
        // Read the whole file first; only a complete one reaches the set and the context.
        try {
            CResultFileReader file(strPath);
            CResultItem item;
            std::vector<uint32_t> arrRead;
            for (int k = 0; k < file.GetItemCount(); ++k) {
                file.GetItem(k, item);
                arrRead.push_back(uint32_t(m_set.Append(item)));
            }
            file.MoveContextTo(m_context);
            m_set.MarkWritten(arrRead); // they are in the file they came from
        } catch (...) {
            ClearResults();
            throw;
        }
        return true;
    }

    // The view as it is now: its set indexes and, for FTP results, their server numbers. The view
    // lock is held to the end: a run may append meanwhile (which moves nothing), but no sort can
    // reorder the set or the level while it is written.
    std::lock_guard view(m_viewLock);
    std::vector<uint32_t> arrSetIndexes;
    std::vector<uint16_t> arrServers;
    {
        if (const CResultLevel* pLevel = m_history.GetCurrentLevel()) {
            arrSetIndexes = *pLevel;
        } else {
            arrSetIndexes.resize(m_set.GetCount());
            std::iota(arrSetIndexes.begin(), arrSetIndexes.end(), 0u);
        }
        if (m_context.m_nTarget != -1) {
            std::lock_guard lock(m_context.ServerIndexLock());
            arrServers.reserve(arrSetIndexes.size());
            for (uint32_t nSet : arrSetIndexes)
                arrServers.push_back(uint16_t(m_context.GetServerIndex(int(nSet))));
        }
    }
    CResultFileWriter file(strPath, uint32_t(nVersion), m_context, arrServers,
                           uint32_t(arrSetIndexes.size()));
    for (uint32_t nSet : arrSetIndexes)
        file.WriteItem(*m_set.Get(int(nSet)));
    file.Commit();
    m_set.MarkWritten(arrSetIndexes);
    return true;
}

void CSearchEngine::Export(const std::string& strPath, int nKind) {
    CResultExport file(strPath, nKind);
    std::vector<uint32_t> arrWritten;
    const int nCount = GetResultCount();
    for (int i = 0; i < nCount; ++i) {
        const int nSet = ViewToSetIndex(i);
        if (std::optional<CResultItem> item = m_set.Get(nSet)) {
            file.AddRow(*item, GetFullPath(*item));
            arrWritten.push_back(uint32_t(nSet));
        }
    }
    file.Commit();
    m_set.MarkWritten(arrWritten);
}

int CSearchEngine::GetUnsavedResultCount() const {
    return m_set.GetUnwrittenCount();
}
