/*
 * Tests the tip-of-the-day dialog against a tips.txt written per test into a temporary directory.
 * Each constructed dialog counts as one program run: it shows a tip and stores the file position
 * in settings, so the next dialog shows the following tip. The tests cover wrapping, comments and
 * blank lines, long lines, missing and replaced files, a broken stored position, when the start-up
 * check box is stored, and the start-up path. init gives every test empty settings, no tips file
 * and a message handler that records each text.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "accessories/HelpCommands.h"
#include "accessories/TipOfDayDlg.h"
#include "common/MessageBox.h"
#include "common/Settings.h"

namespace {

QString TipShown(const CTipOfDayDlg& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("tipText"))->text();
}

bool NextEnabled(const CTipOfDayDlg& dialog) {
    return dialog.findChild<QPushButton*>(QStringLiteral("nextTip"))->isEnabled();
}

} // namespace

class TipOfDayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // Clears FilePos, TimeStamp and StartUp left by the previous test, so each row starts at
        // the first tip.
        OpenSettings().clear();
        QVERIFY(m_dir.isValid());
        m_strTips = m_dir.filePath(QStringLiteral("tips.txt"));
        // Without this, the "missing file" row would find the file written by an earlier test.
        QFile::remove(m_strTips);
        m_messages.clear();
        // Answers every message box with Ok without waiting for the user, and keeps its text so
        // tests can check which messages appeared.
        SetMessageHandler([this](const CMessageRequest& request) {
            m_messages << request.strText;
            return QMessageBox::Ok;
        });
    }
    void cleanup() { SetMessageHandler({}); }

    // Each dialog is one program run: it shows a tip, the next run shows the next one.
    void RotatesAcrossRuns_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<bool>("nextEnabled");
        QTest::newRow("first run, wrap at the end")
            << QByteArray("one\ntwo\n") << QStringList{"one", "two", "one"} << true;
        QTest::newRow("comments and blank lines")
            << QByteArray("; tips\n\n  x\nA\n;\nB") << QStringList{"A", "B", "A"} << true;
        // A 1500-character line is shown as 999 characters, then the remaining 501, then the tips
        // wrap back to the first piece.
        QTest::newRow("a long line in pieces")
            << QByteArray(1500, 'a') + "\n"
            << QStringList{QString(999, 'a'), QString(501, 'a'), QString(999, 'a')} << true;
        // The file exists but holds only comments and blank lines, so every run shows empty text
        // and the next button is disabled.
        QTest::newRow("no tip at all") << QByteArray(";\n\n\t\n") << QStringList{"", ""} << false;
        QTest::newRow("missing file")
            << QByteArray() << QStringList{"Tips file does not exist in the prescribed directory"}
            << false;
    }
    void RotatesAcrossRuns() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, runs);
        QFETCH(bool, nextEnabled);
        if (!content.isEmpty())
            QVERIFY(WriteBytes(m_strTips.toStdString(), content.toStdString()));
        for (const QString& strTip : runs) {
            CTipOfDayDlg dialog(m_strTips);
            QCOMPARE(TipShown(dialog), strTip);
            QCOMPARE(NextEnabled(dialog), nextEnabled);
            QVERIFY(dialog.findChild<QCheckBox*>()->isChecked());
        }
        // A position is stored only when a file existed, and an empty content means none was
        // written.
        QCOMPARE(OpenSettings().contains(QStringLiteral("Trawlex Tip/FilePos")),
                 !content.isEmpty());
        QVERIFY(m_messages.isEmpty());
    }

    void NextTipWrapsAndAReplacedFileStartsAgain() {
        QVERIFY(WriteBytes(m_strTips.toStdString(), "one\ntwo\nthree\n"));
        {
            CTipOfDayDlg dialog(m_strTips);
            auto* pNext = dialog.findChild<QPushButton*>(QStringLiteral("nextTip"));
            QStringList shown{TipShown(dialog)};
            for (int i = 0; i < 3; ++i) {
                pNext->click();
                shown << TipShown(dialog);
            }
            QCOMPARE(shown, (QStringList{"one", "two", "three", "one"}));
        }
        // The file is replaced and its modification time moved an hour back, so it no longer
        // matches the stored state and the dialog starts again at the first tip.
        QVERIFY(WriteBytes(m_strTips.toStdString(), "new one\nnew two\n"));
        QFile file(m_strTips);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
        file.close();
        CTipOfDayDlg dialog(m_strTips);
        QCOMPARE(TipShown(dialog), QStringLiteral("new one"));
        QCOMPARE(OpenSettings().value(QStringLiteral("Trawlex Tip/TimeStamp")).toString().size(),
                 24);
    }

    void AnUnreachablePositionShowsTroubleOnce() {
        QVERIFY(WriteBytes(m_strTips.toStdString(), "one\ntwo\n"));
        { CTipOfDayDlg first(m_strTips); }
        // A negative position cannot be reached: the dialog reports trouble once, shows no tip,
        // and the next button still recovers by showing the first tip.
        OpenSettings().setValue(QStringLiteral("Trawlex Tip/FilePos"), -7);
        CTipOfDayDlg dialog(m_strTips);
        QCOMPARE(m_messages, QStringList{"Trouble reading the tips file"});
        QCOMPARE(TipShown(dialog), QString());
        QVERIFY(NextEnabled(dialog));
        dialog.findChild<QPushButton*>(QStringLiteral("nextTip"))->click();
        QCOMPARE(TipShown(dialog), QStringLiteral("one"));
    }

    // Only "&Close" stores the check box; the next start then shows no tip but still advances.
    void CloseStoresStartUpEscapeDoesNot() {
        QVERIFY(WriteBytes(m_strTips.toStdString(), "one\ntwo\nthree\n"));
        const QString strStartUp = QStringLiteral("Trawlex Tip/StartUp");
        // The unary plus turns both captureless lambdas into plain function pointers, so they
        // share one type in the initializer list.
        for (const auto& leave : {+[](CTipOfDayDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
                                  +[](CTipOfDayDlg& d) { d.close(); }}) {
            CTipOfDayDlg dialog(m_strTips);
            dialog.show();
            dialog.findChild<QCheckBox*>()->setChecked(false);
            leave(dialog);
            QVERIFY(!dialog.isVisible());
            QVERIFY(!OpenSettings().contains(strStartUp));
        }
        {
            CTipOfDayDlg dialog(m_strTips);
            dialog.show();
            dialog.findChild<QCheckBox*>()->setChecked(false);
            dialog.findChild<QPushButton*>(QStringLiteral("close"))->click();
            QCOMPARE(OpenSettings().value(strStartUp).toInt(), 1);
        }
        // Checks that the value reached the ini file on disk, not only the settings object.
        QFile ini(QDir::homePath() + "/.config/trawlex.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("StartUp=1"));

        // Start-up mode: the dialog is not shown (a modal loop would be closed and fail here).
        bool bShown = false;
        // A zero-delay single shot fires once the event loop runs. If a modal dialog is open by
        // then, it is closed and recorded, so a shown dialog cannot block the test.
        QTimer guard; // on the stack: it cannot fire after this test
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&bShown] {
            if (QWidget* pModal = QApplication::activeModalWidget()) {
                bShown = true;
                pModal->close();
            }
        });
        guard.start(0);
        // ShowTipOfTheDay is given no path, so the current directory is set to the one holding
        // tips.txt.
        QDir::setCurrent(m_dir.path());
        ShowTipOfTheDay(nullptr, true);
        QVERIFY(!bShown);
        CTipOfDayDlg after(m_strTips);
        // Even though the start-up run was not shown, it still took "one", so this run shows the
        // second tip.
        QCOMPARE(TipShown(after), QStringLiteral("two")); // the start-up run took "one"
        QVERIFY(!after.findChild<QCheckBox*>()->isChecked());
        QVERIFY(!after.GetShowAtStartUp());
    }

    // At start-up the tip waits until the window is on the screen, then is centred on it.
    void StartUpTipIsCentredOnTheShownWindow() {
        QVERIFY(WriteBytes(m_strTips.toStdString(), "one\n"));
        QDir::setCurrent(m_dir.path());
        QWidget window;
        window.setGeometry(150, 100, 600, 450); // within the screen, which a dialog keeps to
        window.show();
        // At this point the window has only been asked to show. The tip must not be modal yet,
        // because it waits until the window is exposed.
        ShowStartUpTipWhenShown(&window);
        QVERIFY(!QApplication::activeModalWidget()); // not before the window is exposed

        QRect tip;
        QTimer answer; // on the stack: it cannot fire after this test
        // Records the tip's frame while it is modal, then closes it so the test can continue.
        connect(&answer, &QTimer::timeout, [&] {
            if (QWidget* pModal = QApplication::activeModalWidget()) {
                tip = pModal->frameGeometry();
                pModal->close();
            }
        });
        answer.start(0);
        QTRY_VERIFY(tip.isValid());
        // The centres of the two frames may differ by at most 2 pixels in total, to allow for
        // rounding.
        const QPoint offset = tip.center() - window.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
    }

private:
    QTemporaryDir m_dir;
    QString m_strTips;
    QStringList m_messages;
};

TRAWLEX_GUI_TEST_MAIN(TipOfDayTest)
#include "TipOfDayTest.moc"
