// The desktop's file types for the program's files (data/mime/trawlex.xml), read the way file
// managers read them: compiled by update-mime-database, then asked of Qt's MIME database, for
// files the core writes, by their names and, without an extension, by their first bytes.
#include <QMimeDatabase>
#include <QProcess>
#include <filesystem>

#include "GuiTestEnvironment.h"
#include "WindowTestSupport.h"
#include "options/FolderList.h"
#include "results/FileFormatVersion.h"
#include "results/ResultFileWriter.h"

namespace {

// A result of an FTP search on two servers.
void WriteFtpResultFile(const std::string& strPath) {
    CResultContext context;
    SetTwoFtpServers(context);
    CResultFileWriter file(strPath, kFileFormatVersion, context, {1}, 1);
    file.WriteItem(MakeItem("f.iso", "ftp://two/pub", 1));
    file.Commit();
}

} // namespace

class FileTypesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The types go where a user's own types go, compiled as the system compiles its own.
    void initTestCase() {
        const QString strMime = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mime");
        QVERIFY(QDir().mkpath(strMime + QStringLiteral("/packages")));
        QVERIFY(QFile::copy(QStringLiteral(TRAWLEX_MIME_INFO),
                            strMime + QStringLiteral("/packages/trawlex.xml")));
        QProcess compile;
        compile.start(QStringLiteral("update-mime-database"), {strMime});
        QVERIFY(compile.waitForFinished(60'000));
        QCOMPARE(compile.exitCode(), 0);
        QCOMPARE(compile.readAllStandardError(), QByteArray()); // no warning about the file

        const std::string strResult = WriteLocalResultFile(m_dir);
        std::filesystem::copy_file(strResult, m_dir / "local-result");
        std::filesystem::copy_file(strResult, m_dir / "RESULT.SR");
        WriteFtpResultFile(m_dir / "ftp-result");
        CSearchCriteria criteria;
        criteria.m_ftpServers.Append(Server("ftp://one/pub", 21));
        criteria.SaveLoadFile(true, m_dir / "Search.opt", kFileFormatVersion);
        std::filesystem::copy_file(m_dir / "Search.opt", m_dir / "configuration");
        // Two servers: the same first eight bytes as the result of an FTP search.
        CFtpServerList servers;
        servers.Append(Server("ftp://one/pub", 21));
        servers.Append(Server("ftp://two", 21));
        servers.Save(m_dir / "FtpOpt.top");
        std::filesystem::copy_file(m_dir / "FtpOpt.top", m_dir / "two-servers");
        CFolderList folders;
        folders.Add("/pub/old");
        folders.Save(m_dir / "FolderOpt.fop");
    }

    void TypeOfFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        const QString result = QStringLiteral("application/x-trawlex-result");
        QTest::newRow("result") << "Local.sr" << result;
        QTest::newRow("result, upper-case name") << "RESULT.SR" << result;
        QTest::newRow("result of a local search, no extension") << "local-result" << result;
        QTest::newRow("result of an FTP search, no extension") << "ftp-result" << result;
        QTest::newRow("configuration") << "Search.opt"
                                       << "application/x-trawlex-configuration";
        QTest::newRow("configuration, no extension") << "configuration"
                                                     << "application/x-trawlex-configuration";
        QTest::newRow("server list") << "FtpOpt.top"
                                     << "application/x-trawlex-server-list";
        QTest::newRow("server list, no extension") << "two-servers"
                                                   << "application/octet-stream";
        QTest::newRow("folder list") << "FolderOpt.fop"
                                     << "application/x-trawlex-folder-list";
    }

    void TypeOfFile() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        const QString strPath = QString::fromStdString(m_dir / name.toStdString());
        QCOMPARE(QMimeDatabase().mimeTypeForFile(strPath).name(), type);
    }

    // Each type has its own name, its icon of ours and a generic one; a folder list is text.
    void TypeDetails() {
        QMimeDatabase database;
        for (const char* pszKind : {"result", "configuration", "server-list", "folder-list"}) {
            const QMimeType type =
                database.mimeTypeForName(QStringLiteral("application/x-trawlex-") + pszKind);
            QVERIFY2(type.isValid(), pszKind);
            QVERIFY(type.comment().startsWith(QStringLiteral("Trawlex ")));
            QCOMPARE(type.iconName(), QStringLiteral("application-x-trawlex-") + pszKind);
            QVERIFY(QFile::exists(QStringLiteral(TRAWLEX_MIME_ICONS "/") + type.iconName() +
                                  QStringLiteral(".svg")));
            QVERIFY(!type.genericIconName().isEmpty());
        }
        QVERIFY(database.mimeTypeForName(QStringLiteral("application/x-trawlex-folder-list"))
                    .inherits(QStringLiteral("text/plain")));
    }

private:
    CTempDir m_dir;
};

TRAWLEX_GUI_TEST_MAIN(FileTypesTest)

#include "FileTypesTest.moc"
