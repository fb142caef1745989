/*
 * Tests the Log page of COptionSheet, whose read-only QPlainTextEdit named logText shows the lines
 * given to AppendLog. Lines logged before the sheet exists appear when it is built. Lines logged
 * later are queued to the CPageLog and shown together once the event loop runs, and
 * CQueuedCallCounter confirms this by counting the MetaCall events posted to the page. The tests
 * also cover lines from several threads, the CPageLog::g_nMaxLogLines cap, selecting and copying,
 * and emptying through ResetSheet and ClearLog. init() turns logging on and empties the shared log
 * before each test.
 */
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest>
#include <thread>
#include <vector>

#include "GuiTestEnvironment.h"
#include "log/Log.h"
#include "options/OptionSheet.h"
#include "options/PageLog.h"

namespace {

// Finds the page's text widget by its object name, so the tests need no accessor on the sheet.
QPlainTextEdit* LogText(QWidget* pSheet) {
    return pSheet->findChild<QPlainTextEdit*>(QStringLiteral("logText"));
}

// Counts the queued calls posted to an object.
class CQueuedCallCounter : public QObject {
public:
    int m_nCalls = 0;
    // Counts queued slot calls, which arrive as QEvent::MetaCall. It returns false so that every
    // event still reaches the page.
    bool eventFilter(QObject* /*pWatched*/, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::MetaCall)
            ++m_nCalls;
        return false;
    }
};

} // namespace

// The Log page: lines from any thread arrive in batches, the newest lines are kept, and the
// text can be selected and copied but not edited.
class LogPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // The log outlives each sheet, so it is enabled and emptied here to keep lines from one
        // test out of the next.
        SetLogEnabled(true);
        ClearLog();
    }

    void LinesBeforeThePageAppearInOrder() {
        AppendLog("first");
        AppendLog("second\n");
        // These bytes are not valid UTF-8 and are read as Latin-1, while the next line is valid
        // UTF-8. Both show as the same word, and trailing newlines add no empty lines.
        AppendLog(std::string("caf\xe9"));       // Latin-1
        AppendLog(std::string("caf\xc3\xa9\n")); // UTF-8
        COptionSheet sheet;
        QCOMPARE(LogText(&sheet)->toPlainText(),
                 QString::fromUtf8("first\nsecond\ncaf\xc3\xa9\ncaf\xc3\xa9"));
    }

    void AppendsArriveInOneBatch() {
        COptionSheet sheet;
        auto* pPage = sheet.findChild<CPageLog*>();
        CQueuedCallCounter counter;
        pPage->installEventFilter(&counter);
        for (int i = 0; i < 1000; ++i)
            AppendLog("line " + std::to_string(i));
        // A count of 1 is the single empty block that every empty document has.
        QCOMPARE(LogText(&sheet)->blockCount(), 1); // nothing shown until the event loop runs
        QCoreApplication::processEvents();
        // All 1000 appends are delivered by exactly one queued call.
        QCOMPARE(counter.m_nCalls, 1);
        QCOMPARE(LogText(&sheet)->blockCount(), 1000);
        QCOMPARE(LogText(&sheet)->document()->lastBlock().text(), QString("line 999"));

        AppendLog("one more");
        QCoreApplication::processEvents();
        // Once the first batch has been delivered, the next append posts a new call, so the count
        // becomes 2.
        QCOMPARE(counter.m_nCalls, 2);
        QCOMPARE(LogText(&sheet)->document()->lastBlock().text(), QString("one more"));
    }

    void LinesFromThreadsStayWhole() {
        COptionSheet sheet;
        const int nThreads = 4;
        const int nLines = 2000;
        std::vector<std::thread> arrThreads;
        for (int t = 0; t < nThreads; ++t) {
            // Each thread logs its own numbered lines. Threads may interleave, but each block must
            // hold one whole line, and each thread's lines must appear in their own order.
            arrThreads.emplace_back([t] {
                for (int i = 0; i < nLines; ++i)
                    AppendLog("Thread" + std::to_string(t) + ": line " + std::to_string(i));
            });
        }
        for (std::thread& thread : arrThreads)
            thread.join();
        QTRY_COMPARE_WITH_TIMEOUT(LogText(&sheet)->blockCount(), nThreads * nLines, 10000);
        std::vector<int> arrNext(nThreads, 0);
        for (QTextBlock block = LogText(&sheet)->document()->begin(); block.isValid();
             block = block.next()) {
            const QStringList arrParts = block.text().split(": line ");
            QCOMPARE(arrParts.size(), 2);
            // mid(6) skips "Thread" and leaves the thread number, for example "Thread3" gives 3.
            const int nThread = arrParts[0].mid(6).toInt();
            QCOMPARE(arrParts[1].toInt(), arrNext[size_t(nThread)]++); // in order per thread
        }
    }

    void KeepsTheNewestLines() {
        COptionSheet sheet;
        const int nMax = CPageLog::g_nMaxLogLines;
        for (int i = 0; i < nMax + 5; ++i) // one batch larger than the page
            AppendLog("line " + std::to_string(i));
        QCoreApplication::processEvents();
        auto* pText = LogText(&sheet);
        QCOMPARE(pText->blockCount(), nMax);
        QCOMPARE(pText->document()->firstBlock().text(), QString("line 5"));
        AppendLog("later");
        AppendLog("last");
        QCoreApplication::processEvents();
        QCOMPARE(pText->blockCount(), nMax);
        QCOMPARE(pText->document()->firstBlock().text(), QString("line 7"));
        QCOMPARE(pText->document()->lastBlock().text(), QString("last"));
    }

    void ReadOnlyButCopyable() {
        COptionSheet sheet;
        sheet.ShowLogPage();
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        AppendLog("Searching on FTP server...");
        AppendLog("Search finished, 3 file(s) found");
        QCoreApplication::processEvents();
        auto* pText = LogText(&sheet);
        const QString strAll = pText->toPlainText();
        pText->setFocus();
        // Typing, Backspace and Ctrl+V must all leave the text unchanged.
        QTest::keyClicks(pText, "typed");
        QTest::keyClick(pText, Qt::Key_Backspace);
        QTest::keyClick(pText, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pText->toPlainText(), strAll);

        QTest::keyClick(pText, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pText, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), strAll);

        // A selection made with the keyboard is copied as it is.
        QTest::keyClick(pText, Qt::Key_Home, Qt::ControlModifier);
        // After Ctrl+Home, Shift+End selects to the end of the first line only.
        QTest::keyClick(pText, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(pText, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Searching on FTP server..."));
    }

    void ResetClearsThePageAndThePendingLines() {
        COptionSheet sheet;
        AppendLog("shown");
        QCoreApplication::processEvents();
        AppendLog("pending");
        // ResetSheet drops both the shown line and the one still queued, so "pending" never
        // appears after processEvents.
        sheet.ResetSheet();
        QCoreApplication::processEvents();
        QVERIFY(LogText(&sheet)->toPlainText().isEmpty());
        AppendLog("after");
        QCoreApplication::processEvents();
        QCOMPARE(LogText(&sheet)->toPlainText(), QString("after"));

        ClearLog(); // as a search starts: the page empties too
        // There is no processEvents here: ClearLog empties the page at once.
        QVERIFY(LogText(&sheet)->toPlainText().isEmpty());
    }
};

// Builds main() with the test environment constructed before QApplication.
TRAWLEX_GUI_TEST_MAIN(LogPageTest)
#include "LogPageTest.moc"
