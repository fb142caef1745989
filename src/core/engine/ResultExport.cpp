/*
 * Writes results to a file either as one full path per line or as an HTML table with five cells
 * per row, turning every '\n' into "\r\n". The constructor opens the file and writes the HTML
 * header; AddRow writes each row; Commit writes the footer and commits the file. Each step
 * rethrows a file error as one naming the export path: exportCreate when opening failed,
 * exportWrite after that.
 */
#include "engine/ResultExport.h"

#include "engine/CellText.h"
#include "results/FileException.h"

namespace {

constexpr std::string_view kHtmlHeader =
    "<html>\n\n<head>\n<title>Search Result</title>\n</head>\n\n<body>\n\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">\n"
    "  <tr>\n"
    "    <td><br>\n"
    "    <table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"761\">\n"
    "      <tr>\n"
    "        <td valign=\"top\" width=\"727\"><div align=\"center\"><center>"
    "<table border=\"1\" width=\"95%\"\n"
    "        bordercolordark=\"#999966\" bordercolorlight=\"#FFFFFF\" cellspacing=\"0\" "
    "cellpadding=\"4\"\n"
    "        style=\"font-family: MS Sans Serif; font-size: 12pt\">\n"
    "          <tr>\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Name</font></td>\n"
    "            <td width=\"20%\"><font face=\"times new roman\">In Folder</font></td>\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Size</font></td>\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Type</font></td>\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Modified</font></td>\n"
    "          </tr>\n";
constexpr std::string_view kHtmlRowStart = "          <tr>\n";
constexpr std::string_view kHtmlFirstCell =
    "            <td width=\"20%\"><font face=\"times new roman\">";
constexpr std::string_view kHtmlCellSeparator =
    "</font></td>\n            <td  \nwidth=\"20%\"><font face=\"times new roman\">";
constexpr std::string_view kHtmlRowEndA = "</font></td>\n  </tr>\n";
constexpr std::string_view kHtmlRowEndB = "          </tr>\n";
constexpr std::string_view kHtmlFooter =
    "        </table>\n        </center></div><p>&nbsp;</td>\n      </tr>\n    </table>\n"
    "    </td>\n  </tr>\n</table>\n</body>\n</html>\n";

// Only these four characters are escaped; an apostrophe passes through.
std::string EscapeHtml(std::string_view text) {
    std::string str;
    str.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            str += "&amp;";
            break;
        case '<':
            str += "&lt;";
            break;
        case '>':
            str += "&gt;";
            break;
        case '"':
            str += "&quot;";
            break;
        default:
            str += c;
        }
    }
    return str;
}

} // namespace

CResultExport::CResultExport(const std::string& strPath, int nKind)
    : m_strPath(strPath), m_nKind(nKind) {
    try {
        // Whether m_file holds a value tells the handler below whether the open or the header
        // write failed.
        m_file.emplace(strPath, false);
        if (m_nKind == EXPORT_HTML)
            Write(kHtmlHeader);
    } catch (const CFileException&) {
        throw CFileException(m_file ? CFileException::exportWrite : CFileException::exportCreate,
                             strPath);
    }
}

// Destruction writes no footer; only Commit does.
CResultExport::~CResultExport() = default;

void CResultExport::Write(std::string_view text) {
    // Example: "a\nb" is written as "a", "\r\n", "b".
    for (std::size_t nLineFeed; (nLineFeed = text.find('\n')) != std::string_view::npos;) {
        m_file->WriteRaw(text.data(), nLineFeed);
        m_file->WriteRaw("\r\n", 2);
        text.remove_prefix(nLineFeed + 1);
    }
    m_file->WriteRaw(text.data(), text.size());
}

void CResultExport::WriteCell(const CResultItem& item, int nColumn) {
    std::string strText;
    GetCellText(item, nColumn, strText);
    // A folder's size cell holds markup for a blank, so it is written unescaped.
    if (nColumn == COLUMN_SIZE && item.IsFolder())
        Write("&nbsp;");
    else
        Write(EscapeHtml(strText));
}

void CResultExport::AddRow(const CResultItem& item, const std::string& strFullPath) {
    try {
        if (m_nKind != EXPORT_HTML) {
            Write(strFullPath);
            Write("\n");
            return;
        }
        Write(kHtmlRowStart);
        Write(kHtmlFirstCell);
        // The first cell is opened by the row start; each separator closes the previous cell and
        // opens the next.
        for (int nColumn = COLUMN_NAME; nColumn <= COLUMN_MODIFIED; ++nColumn) {
            if (nColumn != COLUMN_NAME)
                Write(kHtmlCellSeparator);
            WriteCell(item, nColumn);
        }
        // Closes the last cell before the row ends.
        Write(kHtmlRowEndA);
        Write(kHtmlRowEndB);
    } catch (const CFileException&) {
        throw CFileException(CFileException::exportWrite, m_strPath);
    }
}

void CResultExport::Commit() {
    try {
        if (m_nKind == EXPORT_HTML)
            Write(kHtmlFooter);
        m_file->Commit();
    } catch (const CFileException&) {
        throw CFileException(CFileException::exportWrite, m_strPath);
    }
}
