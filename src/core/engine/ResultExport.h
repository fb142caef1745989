#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/ExportKind.h"
#include "results/ArchiveWriter.h"
#include "results/ResultItem.h"

// Writes one export file of the result view: EXPORT_TEXT one full path per line, EXPORT_HTML a
// page with a five-column table (name, folder, size, type, modified). Every line feed
// is written as CR LF; names and folders go into the page HTML-escaped (& < > "), so that a
// listing cannot put markup into it.
//
// The file replaces an existing one only when Commit succeeds. Failures throw CFileException:
// exportCreate when the file cannot be created, exportWrite when writing fails.
class CResultExport {
public:
    CResultExport(const std::string& strPath, int nKind);
    ~CResultExport();

    void AddRow(const CResultItem& item, const std::string& strFullPath);
    void Commit();

private:
    // Writes text, each "\n" as CR LF.
    void Write(std::string_view text);
    void WriteCell(const CResultItem& item, int nColumn);

    std::string m_strPath;
    int m_nKind;
    std::optional<CArchiveWriter> m_file;
};
