// Whole searches in the window against real FTP test servers on 127.0.0.1.
#include <QApplication>
#include <set>

#include "GuiTestEnvironment.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "WindowTestSupport.h"

namespace {

// All four messages counted in RefusesWhileRunningAndStops must match this text with an
// information icon.
const QString kRefusal = QStringLiteral("Searching is in progress, please stop it at first.");

// The tree both servers serve: eight text files and a few others, in a few folders.
void WriteTree(const CTempDir& dir) {
    // Each server is rooted at tree/, so pub and mirror are its top folders. Four .txt files lie
    // under each, and image.iso and notes.md never match *.txt.
    for (const char* pszPath :
         {"pub/a.txt", "pub/b.txt", "pub/x/c.txt", "pub/x/y/d.txt", "pub/image.iso", "mirror/e.txt",
          "mirror/sub/f.txt", "mirror/sub/g.txt", "mirror/sub/h.txt", "mirror/notes.md"})
        dir.WriteFile(std::string("tree/") + pszPath, "content");
}

// Tab labels can carry '&' mnemonics, so they are stripped before comparing, e.g. "&Log" becomes
// "Log".
QString CurrentPage(CDaroVizaDlg& window) {
    COptionSheet* pSheet = SheetOf(window);
    return pSheet->tabText(pSheet->currentIndex()).remove(QLatin1Char('&'));
}

// A multiset ignores row order but still counts a name twice if two rows share it.
std::multiset<QString> Names(CDaroVizaDlg& window) {
    QStringList names = ColumnTexts(ListOf(window)->model(), 0);
    return {names.begin(), names.end()};
}

} // namespace

class WindowFtpSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ClearLog(); }

    // One anonymous server and one with a login: the run's texts and states from start to end.
    void SearchesTwoServers() {
        CTempDir dir;
        WriteTree(dir);
        CTestFtpServer anonymous(dir.Path() / "tree");
        CTestFtpOptions login;
        login.listing = CTestFtpOptions::Listing::Unix;
        login.strUser = "demo";
        login.strPassword = "s3cret";
        CTestFtpServer named(dir.Path() / "tree", login);
        // The second server is rooted at mirror, with login kind 1 and the credentials the named
        // server requires.
        CFtpItem second = Server("ftp://127.0.0.1/mirror", named.Port());
        second.m_nLogonKind = 1;
        second.m_strUser = "demo";
        second.m_strPassword = "s3cret";

        CModalRecorder modal;
        CDaroVizaDlg window;
        // The tester checks the list model for consistency throughout the run and fails the test
        // on any violation.
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy shows that rows reached the list through insertions during the run.
        QSignalSpy inserted(ListOf(window)->model(), &QAbstractItemModel::rowsInserted);
        SetCriteria(window, FtpCriteria("*.txt",
                                        {Server("ftp://127.0.0.1/pub", anonymous.Port()), second}));
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);

        // These checks run right after the click, while the search is still going.
        QVERIFY(window.IsSearching());
        QCOMPARE(CurrentPage(window), QStringLiteral("Log"));
        QCOMPARE(window.StatusText(1), QStringLiteral("Searching on FTP server..."));
        QVERIFY(!ButtonOf(window, "searchNow")->isEnabled());
        QVERIFY(ButtonOf(window, "stopSearch")->isDefault());
        QVERIFY(window.Action(ECommand::Find)->isEnabled());
        QVERIFY(!window.Action(ECommand::Back)->isEnabled());
        // The first alternative may never be seen if the search ends first, so the end of the
        // search also satisfies the wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            window.StatusText(1).startsWith(QStringLiteral("Active thread(s): ")) ||
                !window.IsSearching(),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);

        // Four files from pub and four from mirror.
        QCOMPARE(window.StatusText(1), QStringLiteral("8 file(s) found"));
        QCOMPARE(window.StatusText(0), QString());
        QVERIFY(inserted.count() >= 1);
        QCOMPARE(Names(window), (std::multiset<QString>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt",
                                                        "f.txt", "g.txt", "h.txt"}));
        const QString strLog = TakeLogText(window);
        QVERIFY2(strLog.startsWith(QStringLiteral("Searching on FTP server...\n")),
                 qPrintable(strLog));
        // The named server's password is masked in the log, and the other server is logged as
        // anonymous.
        QVERIFY2(strLog.contains(QStringLiteral(" : User:demo, Password:***")), qPrintable(strLog));
        QVERIFY2(strLog.contains(QStringLiteral(" : Anonymous")), qPrintable(strLog));
        QVERIFY2(strLog.endsWith(QStringLiteral("Search finished,8 file(s) found\n")),
                 qPrintable(strLog));
        QVERIFY(ButtonOf(window, "searchNow")->isEnabled());
        QVERIFY(ButtonOf(window, "searchNow")->isDefault());
        QVERIFY(window.Action(ECommand::SaveResult)->isEnabled());

        // FTP results are not copied as files; their URL is.
        ListOf(window)->selectRow(0);
        QVERIFY(window.Action(ECommand::CopyUrl)->isEnabled());
        QVERIFY(!window.Action(ECommand::Copy)->isEnabled());
        QVERIFY(modal.m_arrMessages.empty());

        // A second search starts from an empty list.
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
        QCOMPARE(ListOf(window)->model()->rowCount(), 8);

        // New Search brings the first page back and empties the list.
        window.Action(ECommand::NewSearch)->trigger();
        QCOMPARE(CurrentPage(window), QStringLiteral("Main"));
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        QVERIFY(!window.Action(ECommand::SaveResult)->isEnabled());
    }

    // While a search runs, the commands that would end it are refused with the same message;
    // Stop ends it.
    void RefusesWhileRunningAndStops() {
        CTempDir dir;
        WriteTree(dir);
        CTestFtpOptions stalling;
        // The stall at /pub/x lets a.txt and b.txt be found first, giving the two rows checked
        // below.
        stalling.arrStall = {"/pub/x"};
        CTestFtpServer server(dir.Path() / "tree", stalling);

        CModalRecorder modal;
        CDaroVizaDlg window;
        SetCriteria(window, FtpCriteria("*.txt", {Server("ftp://127.0.0.1/pub", server.Port())}));
        window.show();
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(server.WaitForStall(std::chrono::seconds(60)));
        // The rows found before the stall reach the list while the search still runs.
        QTRY_COMPARE_WITH_TIMEOUT(ListOf(window)->model()->rowCount(), 2, 60000);
        QVERIFY(window.IsSearching());

        const QString strLogBefore = TakeLogText(window);
        // Of the six attempts that follow, four produce a message, and no other dialog opens.
        window.OnSearchNow(); // ignored
        window.Action(ECommand::NewSearch)->trigger();
        window.Action(ECommand::OpenResult)->trigger();
        window.Action(ECommand::Exit)->trigger();
        QTest::keyClick(&window, Qt::Key_Escape); // not even asked: Escape never closes
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(window.IsSearching());
        QVERIFY(modal.m_arrDialogs.empty());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(4));
        for (const CMessageRequest& message : modal.m_arrMessages) {
            QCOMPARE(message.strText, kRefusal);
            QCOMPARE(message.icon, QMessageBox::Information);
        }
        const QString strLogAfter = TakeLogText(window); // nothing new was logged
        // Refused commands add nothing to the log.
        QVERIFY(strLogAfter.isEmpty() || strLogAfter == strLogBefore);

        QTest::mouseClick(ButtonOf(window, "stopSearch"), Qt::LeftButton);
        // The stop text shows at once in the first status field, before the search has ended.
        QCOMPARE(window.StatusText(0), QStringLiteral("Stop Searching..."));
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
        QVERIFY(TakeLogText(window).contains(QStringLiteral("Stop Searching...\n")));
        QVERIFY(window.StatusText(1).endsWith(QStringLiteral(" file(s) found")));
        QVERIFY(ButtonOf(window, "searchNow")->isEnabled());

        // What was found is in no file yet: closing asks first.
        modal.m_arrMessages.clear();
        modal.m_answer = QMessageBox::Yes;
        QVERIFY(window.close());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        // The question names the number of rows the stopped search left.
        QCOMPARE(modal.m_arrMessages[0].strText, QStringLiteral("Discard the %1 unsaved results?")
                                                     .arg(ListOf(window)->model()->rowCount()));
    }

    // A server that refuses the login: the failure is logged, the run ends with nothing found.
    void RefusedLoginEndsWithNothing() {
        CTempDir dir;
        WriteTree(dir);
        CTestFtpOptions refusing;
        // The server refuses every login, so the run finds nothing.
        refusing.bRefuseLogin = true;
        CTestFtpServer server(dir.Path() / "tree", refusing);

        CModalRecorder modal;
        CDaroVizaDlg window;
        SetCriteria(window, FtpCriteria("*.txt", {Server("ftp://127.0.0.1", server.Port())}));
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);

        QCOMPARE(window.StatusText(1), QStringLiteral("0 file(s) found"));
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        const QString strLog = TakeLogText(window);
        // The refusal is logged as a connection failure for the first thread.
        QVERIFY2(strLog.contains(QStringLiteral("Thread1: Failed to connect to 127.0.0.1.\n")),
                 qPrintable(strLog));
        QVERIFY2(strLog.endsWith(QStringLiteral("Search finished,0 file(s) found\n")),
                 qPrintable(strLog));
        QVERIFY(modal.m_arrMessages.empty());
    }
};

TRAWLEX_GUI_TEST_MAIN(WindowFtpSearchTest)
#include "WindowFtpSearchTest.moc"
