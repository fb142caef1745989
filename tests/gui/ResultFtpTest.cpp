// The result list with FTP results from real test servers on 127.0.0.1: the actions address
// items by ftp:// URLs with their server's login and port (Open fetches a file with it into the
// cache folder and opens that copy), result files keep each row's login,
// and Back / Forward / Top Level move between the levels that narrowing creates.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "GuiTestEnvironment.h"
#include "ResultTestSupport.h"
#include "TempDir.h"
#include "TestFtpServer.h"

namespace {

void WriteTree(const CTempDir& dir) {
    for (const char* pszPath : {"pub/a.txt", "pub/b.txt", "pub/x/c.txt", "pub/image.iso",
                                "mirror/e.txt", "mirror/sub/f.txt", "mirror/bb.txt"})
        dir.WriteFile(std::string("tree/") + pszPath, "content");
}

void Search(CDaroVizaDlg& window, const CSearchCriteria& criteria) {
    SetCriteria(window, criteria);
    QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
}

// The row showing the name, or -1.
int RowOf(CDaroVizaDlg& window, const QString& strName) {
    return int(ColumnTexts(ListOf(window)->model(), 0).indexOf(strName));
}

struct CCommandStates {
    bool bBack, bForward, bTop;
    bool operator==(const CCommandStates&) const = default;
};

CCommandStates GoStates(CDaroVizaDlg& window) {
    return {window.Action(ECommand::Back)->isEnabled(),
            window.Action(ECommand::Forward)->isEnabled(),
            window.Action(ECommand::TopLevel)->isEnabled()};
}

} // namespace

namespace QTest {
template <> char* toString(const CCommandStates& states) {
    return qstrdup(QStringLiteral("back %1 forward %2 top %3")
                       .arg(states.bBack)
                       .arg(states.bForward)
                       .arg(states.bTop)
                       .toLatin1()
                       .constData());
}
} // namespace QTest

class ResultFtpTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ClearLog(); }

    // Open, Open Folder, Copy URL and shortcuts of FTP results, before and after the result has
    // been saved, cleared and opened again.
    void ActionsUseEachRowsLogin() {
        CTempDir dir;
        WriteTree(dir);
        CTestFtpOptions login;
        login.strUser = "demo";
        login.strPassword = "s3:cret";
        CTestFtpServer named(dir.Path() / "tree", login);
        CTestFtpServer anonymous(dir.Path() / "tree");
        const QString strNamed = QString::number(named.Port());
        const QString strAnonymous = QString::number(anonymous.Port());

        CModalRecorder modal;
        CUrlRecorder urls;
        CDaroVizaDlg window;
        Search(window, FtpCriteria("a.txt;e.txt",
                                   {Server("ftp://127.0.0.1/pub", named.Port(), "demo", "s3:cret"),
                                    Server("ftp://127.0.0.1/mirror", anonymous.Port())}));
        QCOMPARE(ListOf(window)->model()->rowCount(), 2);

        auto checkActions = [&] {
            const int nA = RowOf(window, QStringLiteral("a.txt"));
            const int nE = RowOf(window, QStringLiteral("e.txt"));
            QVERIFY(nA >= 0 && nE >= 0);
            urls.m_urls.clear();
            SelectRows(window, {nA});
            window.Action(ECommand::Open)->trigger();
            window.Action(ECommand::OpenFolder)->trigger();
            window.Action(ECommand::CopyUrl)->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     "ftp://demo@127.0.0.1:" + strNamed + "/pub");
            SelectRows(window, {nE});
            window.Action(ECommand::Open)->trigger();
            window.Action(ECommand::CopyUrl)->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     "ftp://127.0.0.1:" + strAnonymous + "/mirror");
            QCOMPARE(urls.m_urls.value(0), "ftp://demo:s3%3Acret@127.0.0.1:" + strNamed + "/pub");
            // Open fetched each file with its row's login into the cache, then opened that copy.
            QTRY_COMPARE_WITH_TIMEOUT(urls.m_urls.size(), 3, 60000);
            const QString strCache =
                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                "/trawlex/127.0.0.1_";
            QStringList expected{strCache + strNamed + "/pub/a.txt",
                                 strCache + strAnonymous + "/mirror/e.txt"};
            QStringList opened = urls.m_urls.mid(1);
            expected.sort();
            opened.sort();
            QCOMPARE(opened, expected);
            for (const QString& strPath : expected)
                QCOMPARE(ReadWholeFile(strPath.toStdString()), "content");
            // No files to copy or drag.
            QVERIFY(!window.Action(ECommand::Copy)->isEnabled());
            QVERIFY(!window.CreateFileMimeData());
        };
        checkActions();

        // A shortcut whose URL holds a password is for its owner only.
        const std::string strLinks = dir / "links";
        std::filesystem::create_directory(strLinks);
        modal.AnswerFileDialog(QString::fromStdString(strLinks));
        window.Action(ECommand::SelectAll)->trigger();
        window.Action(ECommand::ShortcutTo)->trigger();
        struct stat named_st {
        }, anonymous_st{};
        QCOMPARE(::stat((strLinks + "/Shortcut to a.txt.desktop").c_str(), &named_st), 0);
        QCOMPARE(::stat((strLinks + "/Shortcut to e.txt.desktop").c_str(), &anonymous_st), 0);
        QCOMPARE(named_st.st_mode & 0777, 0600u);
        const mode_t nMask = ::umask(0);
        ::umask(nMask);
        QCOMPARE(anonymous_st.st_mode & 0777, 0666u & ~nMask);

        // Through a result file: each row keeps its server's login.
        const QString strFile = QString::fromStdString(dir / "Ftp.sr");
        modal.AnswerFileDialog(strFile);
        window.Action(ECommand::SaveResult)->trigger();
        window.Action(ECommand::NewSearch)->trigger();
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        modal.AnswerFileDialog(strFile);
        window.Action(ECommand::OpenResult)->trigger();
        QCOMPARE(window.StatusText(1), QStringLiteral("2 file(s) found"));
        checkActions();
        QVERIFY(modal.m_arrMessages.empty());
    }

    // Narrowing adds levels; Back, Forward and Top Level move between them with the counts,
    // their enable states and a silent log; a move forgets the sort.
    void NavigatesTheLevels() {
        CTempDir dir;
        WriteTree(dir);
        CTestFtpServer server(dir.Path() / "tree");
        CModalRecorder modal;
        CDaroVizaDlg window;
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(GoStates(window), (CCommandStates{false, false, false}));
        Search(window, FtpCriteria("*.txt", {Server("ftp://127.0.0.1", server.Port())}));
        QCOMPARE(ListOf(window)->model()->rowCount(), 6);
        QCOMPARE(GoStates(window), (CCommandStates{false, false, false}));

        CSearchCriteria narrow;
        narrow.m_nTarget = TARGET_LAST_RESULT;
        narrow.m_strNames = "b*";
        Search(window, narrow);
        QCOMPARE(ListOf(window)->model()->rowCount(), 2);
        QCOMPARE(window.StatusText(1), QStringLiteral("2 file(s) found"));
        QCOMPARE(GoStates(window), (CCommandStates{true, false, true}));
        ListOf(window)->horizontalHeader()->sectionClicked(0);
        QCOMPARE(ListOf(window)->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(ColumnTexts(ListOf(window)->model(), 0), (QStringList{"b.txt", "bb.txt"}));

        TakeLogText(window);
        window.Action(ECommand::Back)->trigger();
        QCOMPARE(ListOf(window)->model()->rowCount(), 6);
        QCOMPARE(window.StatusText(1), QStringLiteral("6 file(s) found"));
        QCOMPARE(GoStates(window), (CCommandStates{false, true, false}));
        QCOMPARE(ListOf(window)->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(TakeLogText(window), QString()); // the log was cleared and nothing written

        window.Action(ECommand::Forward)->trigger();
        QCOMPARE(ListOf(window)->model()->rowCount(), 2);
        QCOMPARE(GoStates(window), (CCommandStates{true, false, true}));
        QCOMPARE(ColumnTexts(ListOf(window)->model(), 0), (QStringList{"b.txt", "bb.txt"}));

        narrow.m_strNames = "bb*";
        Search(window, narrow);
        QCOMPARE(ListOf(window)->model()->rowCount(), 1);
        QCOMPARE(GoStates(window), (CCommandStates{true, false, true}));
        window.Action(ECommand::TopLevel)->trigger();
        QCOMPARE(ListOf(window)->model()->rowCount(), 6);
        QCOMPARE(GoStates(window), (CCommandStates{false, true, false}));

        // Narrowing from the top level drops the levels ahead of it.
        narrow.m_strNames = "a*";
        Search(window, narrow);
        QCOMPARE(ListOf(window)->model()->rowCount(), 1);
        QCOMPARE(GoStates(window), (CCommandStates{true, false, true}));
        window.Action(ECommand::Back)->trigger();
        window.Action(ECommand::Forward)->trigger();
        QCOMPARE(ColumnTexts(ListOf(window)->model(), 0), (QStringList{"a.txt"}));
        QVERIFY(modal.m_arrMessages.empty());
    }

    // Header clicks while an FTP search appends to its level: no deadlock, a consistent model,
    // every row there at the end. The same column clicked during the run sorts again rather
    // than reversing (rows came in since), so a click after the run, on whichever column was
    // sorted last, gives a fully sorted list.
    void SortsWhileRowsArrive() {
        CTempDir dir;
        for (int n = 0; n < 3000; ++n)
            dir.WriteFile("tree/d" + std::to_string(n % 60) + "/f" + std::to_string(n) + ".txt",
                          "x");
        CTestFtpServer server(dir.Path() / "tree");
        CModalRecorder modal;
        CDaroVizaDlg window;
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.show();
        SetCriteria(window, FtpCriteria("*.txt", {Server("ftp://127.0.0.1", server.Port())}));
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QHeaderView* pHeader = ListOf(window)->horizontalHeader();
        int nClicks = 0;
        while (window.IsSearching()) {
            pHeader->sectionClicked(nClicks++ % 2 == 0 ? COLUMN_NAME : COLUMN_SIZE);
            SelectRows(window, {0});
            QCoreApplication::processEvents();
        }
        QCOMPARE(ListOf(window)->model()->rowCount(), 3000);
        QCOMPARE(window.StatusText(1), QStringLiteral("3000 file(s) found"));
        pHeader->sectionClicked(COLUMN_NAME);
        QCOMPARE(ListOf(window)->model()->rowCount(), 3000);
        QCOMPARE(pHeader->sortIndicatorSection(), int(COLUMN_NAME));
        const int nOrder = pHeader->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : -1;
        const QStringList names = ColumnTexts(ListOf(window)->model(), 0);
        for (int n = 1; n < names.size(); ++n)
            QVERIFY2(nOrder * names[n - 1].compare(names[n], Qt::CaseInsensitive) < 0,
                     qPrintable(names[n - 1] + " " + names[n]));
        QVERIFY(modal.m_arrMessages.empty());
    }
};

TRAWLEX_GUI_TEST_MAIN(ResultFtpTest)
#include "ResultFtpTest.moc"
