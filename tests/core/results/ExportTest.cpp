/*
 * Checks CSearchEngine::Export, which writes the current result view as a text file with one full
 * path per line, or as an HTML page of table rows. Each test seeds the view with Seed, exports
 * into the fixture's CTempDir and compares the file's bytes. kHeader, kFooter and Row spell out
 * the exporter's HTML byte for byte, CRLF line ends included, with cell texts as GetCellText gives
 * them. Failures to create or write the file must raise a CFileException with its own cause and
 * leave any earlier file in place.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FileTestHelpers.h"
#include "TempDir.h"
#include "engine/CellText.h"
#include "engine/SearchEngine.h"
#include "results/FileException.h"
#include "search/FileTime.h"

namespace {

// The page around the rows, with the line ends of the file.
const std::string kHeader =
    "<html>\r\n\r\n<head>\r\n<title>Search Result</title>\r\n</head>\r\n\r\n<body>\r\n\r\n"
    "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">\r\n"
    "  <tr>\r\n"
    "    <td><br>\r\n"
    "    <table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"761\">\r\n"
    "      <tr>\r\n"
    "        <td valign=\"top\" width=\"727\"><div align=\"center\"><center><table border=\"1\" "
    "width=\"95%\"\r\n"
    "        bordercolordark=\"#999966\" bordercolorlight=\"#FFFFFF\" cellspacing=\"0\" "
    "cellpadding=\"4\"\r\n"
    "        style=\"font-family: MS Sans Serif; font-size: 12pt\">\r\n"
    "          <tr>\r\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Name</font></td>\r\n"
    "            <td width=\"20%\"><font face=\"times new roman\">In Folder</font></td>\r\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Size</font></td>\r\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Type</font></td>\r\n"
    "            <td width=\"20%\"><font face=\"times new roman\">Modified</font></td>\r\n"
    "          </tr>\r\n";
const std::string kFooter = "        </table>\r\n        </center></div><p>&nbsp;</td>\r\n"
                            "      </tr>\r\n    </table>\r\n    </td>\r\n  </tr>\r\n</table>\r\n"
                            "</body>\r\n</html>\r\n";

// Row rebuilds the exporter's row markup exactly: the line break inside each cell tag and the
// extra closing tr are part of the expected bytes. Cell texts are passed in already escaped.
std::string Row(const std::string& strName, const std::string& strFolder,
                const std::string& strSize, const std::string& strType,
                const std::string& strModified) {
    const std::string kSeparator =
        "</font></td>\r\n            <td  \r\nwidth=\"20%\"><font face=\"times new roman\">";
    return "          <tr>\r\n            <td width=\"20%\"><font face=\"times new roman\">" +
           strName + kSeparator + strFolder + kSeparator + strSize + kSeparator + strType +
           kSeparator + strModified + "</font></td>\r\n  </tr>\r\n          </tr>\r\n";
}

// A fixed local write time keeps the Modified cell predictable.
CResultItem Dated(CResultItem item) {
    item.m_ftLastWrite = FileTimeFromLocal(2023, 12, 31, 9, 5, 0);
    return item;
}

class Export : public testing::Test {
protected:
    // The file extension follows the kind. The engine writes the file and its bytes are read back.
    std::string Exported(int nKind) {
        std::string strPath = m_dir / (nKind == EXPORT_HTML ? "r.htm" : "r.txt");
        m_engine.Export(strPath, nKind);
        return ReadBytes(strPath);
    }

    CTempDir m_dir;
    CSearchEngine m_engine;
};

TEST_F(Export, EmptyView) {
    // An empty view gives an empty text file, but the HTML page still has its header and footer.
    EXPECT_EQ(Exported(EXPORT_TEXT), "");
    EXPECT_EQ(Exported(EXPORT_HTML), kHeader + kFooter);
}

TEST_F(Export, TextHasOneFullPathPerLine) {
    Seed(m_engine, {MakeItem("a.zip", "ftp://host/pub"), MakeItem("b", "/data/"),
                    MakeItem("sub", "/", 0, FILE_ATTRIBUTE_DIRECTORY)});
    // Folder and name are joined with "/" unless the folder already ends with one, so "/data/" and
    // "b" give "/data/b".
    EXPECT_EQ(Exported(EXPORT_TEXT), "ftp://host/pub/a.zip\r\n/data/b\r\n/sub\r\n");
    // A sorted view is exported in its order.
    ASSERT_TRUE(m_engine.SortByColumn(COLUMN_NAME));
    ASSERT_TRUE(m_engine.SortByColumn(COLUMN_NAME));
    std::string expected;
    for (int i = 0; i < m_engine.GetResultCount(); ++i)
        expected += m_engine.GetFullPath(*m_engine.GetResult(i)) + "\r\n";
    EXPECT_NE(expected, "ftp://host/pub/a.zip\r\n/data/b\r\n/sub\r\n");
    EXPECT_EQ(Exported(EXPORT_TEXT), expected);
}

TEST_F(Export, HtmlRows) {
    Seed(m_engine, {Dated(MakeItem("a.zip", "ftp://host/pub", 1024)),
                    Dated(MakeItem("pub", "ftp://host", 0, FILE_ATTRIBUTE_DIRECTORY)),
                    Dated(MakeItem("empty", "/x", 0))});
    std::string strTime = "12/31/2023 09:05 AM";
    EXPECT_EQ(Exported(EXPORT_HTML),
              kHeader + Row("a.zip", "ftp://host/pub", "2 KB", "ZIP File", strTime) +
                  Row("pub", "ftp://host", "&nbsp;", "File Folder", strTime) +
                  Row("empty", "/x", "0 KB", "File", strTime) + kFooter);
}

TEST_F(Export, HtmlEscapesWhatAListingSupplies) {
    Seed(m_engine, {Dated(MakeItem("<script>alert(\"x\")</script>&.<b>", "ftp://h/<i>&amp;", 1))});
    // Name and folder have <, >, " and & escaped, and an existing "&amp;" is escaped again. The
    // type comes from the raw extension, "<b>" upper-cased to "<B> File", and is escaped
    // afterwards.
    EXPECT_EQ(Exported(EXPORT_HTML),
              kHeader +
                  Row("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;.&lt;b&gt;",
                      "ftp://h/&lt;i&gt;&amp;amp;", "1 KB", "&lt;B&gt; File",
                      "12/31/2023 09:05 AM") +
                  kFooter);
}

TEST_F(Export, LineFeedsInNamesBecomeLineEnds) {
    Seed(m_engine, {MakeItem("two\nlines", "/")});
    // A line feed inside a name is written as CRLF, like the line ends between paths.
    EXPECT_EQ(Exported(EXPORT_TEXT), "/two\r\nlines\r\n");
}

TEST_F(Export, FileThatCannotBeCreated) {
    Seed(m_engine, {MakeItem("a", "/")});
    for (int nKind : {EXPORT_HTML, EXPORT_TEXT}) {
        try {
            m_engine.Export(m_dir / "missing/r.txt", nKind);
            ADD_FAILURE();
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::exportCreate);
            EXPECT_EQ(std::string(e.what()), "Open file error, can't export to text file\n");
        }
    }
    // Both kinds report the same cause and message, and neither leaves a file behind.
    EXPECT_EQ(FileCount(m_dir.Path()), 0);
}

TEST_F(Export, WriteErrorIsReportedAndKeepsTheOldFile) {
    // The text export alone would be 5000 lines of "/folder/" plus 100 letters plus CRLF, 110
    // bytes each, 550000 bytes. That is well past the 100000-byte limit.
    std::vector<CResultItem> items(5000, MakeItem(std::string(100, 'n'), "/folder"));
    Seed(m_engine, items);
    std::string strPath = m_dir.WriteFile("r.htm", "old");
    {
        CFileSizeLimit limit(100000);
        for (int nKind : {EXPORT_HTML, EXPORT_TEXT}) {
            try {
                m_engine.Export(strPath, nKind);
                ADD_FAILURE();
            } catch (const CFileException& e) {
                EXPECT_EQ(e.GetCause(), CFileException::exportWrite);
                EXPECT_EQ(std::string(e.what()), "Write error, can't export to text file\n");
            }
        }
    }
    // The earlier file keeps its content, and no partial or temporary file is left.
    EXPECT_EQ(ReadBytes(strPath), "old");
    EXPECT_EQ(FileCount(m_dir.Path()), 1);
}

} // namespace
