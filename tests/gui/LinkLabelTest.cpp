/*
 * Tests CLinkLabel, a label that derives a link target from its text, draws itself underlined with
 * a pointing cursor, changes colour on hover and once visited, and opens its target through
 * xdg-open when clicked. Before each test, init() installs a message handler that records every
 * message's text and icon and answers Ok. It also saves PATH so that cleanup() can restore it
 * after a click test has put its own folder first. The click tests then check either that the
 * label became visited or that exactly one warning explains why opening failed.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "GuiTestEnvironment.h"
#include "accessories/LinkLabel.h"
#include "common/MessageBox.h"

class LinkLabelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and before each of its data rows, so each row starts with an
    // empty message list.
    void init() {
        m_messages.clear();
        SetMessageHandler([this](const CMessageRequest& request) {
            m_messages << request.strText;
            m_icon = request.icon;
            return QMessageBox::Ok;
        });
        // PATH is saved here because ClickOpensWithXdgOpen replaces it with a temporary folder for
        // each row.
        m_strOldPath = qEnvironmentVariable("PATH");
    }
    void cleanup() {
        // Removes the recording handler and puts PATH back, so whatever runs next sees the normal
        // search path.
        SetMessageHandler({});
        qputenv("PATH", m_strOldPath.toLocal8Bit());
    }

    void TargetFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::newRow("mail address") << "support@example.org"
                                      << "mailto:support@example.org";
        QTest::newRow("web address") << "https://www.example.org/x"
                                     << "https://www.example.org/x";
        QTest::newRow("http anywhere, any case") << "see HTTP://a"
                                                 << "see HTTP://a";
        QTest::newRow("mailto kept") << "MailTo:a@b.org"
                                     << "MailTo:a@b.org";
    }
    void TargetFromText() {
        QFETCH(QString, text);
        QFETCH(QString, target);
        // The one-argument constructor derives the target from the text. The tooltip shows the
        // target, while the label text is left unchanged.
        CLinkLabel label(text);
        QCOMPARE(label.GetTarget(), target);
        QCOMPARE(label.toolTip(), target);
        QCOMPARE(label.text(), text);
    }

    void LooksLikeALinkAndFollowsTheMouse() {
        CLinkLabel label(QStringLiteral("https://www.example.org/"));
        label.show();
        QVERIFY(label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(label.TextColour(), QColor(0, 0, 238));
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0, 0, 238));

        // Entering switches to the palette's Highlight colour, and leaving returns to the colour
        // shown before any visit.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&label, &enter);
        QCOMPARE(label.TextColour(), label.palette().color(QPalette::Highlight));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&label, &leave);
        QCOMPARE(label.TextColour(), QColor(0, 0, 238));

        // Once visited, the label keeps (85, 26, 139) through an enter and a leave.
        label.SetVisited(true);
        QCOMPARE(label.TextColour(), QColor(85, 26, 139));
        QApplication::sendEvent(&label, &enter);
        QApplication::sendEvent(&label, &leave);
        QCOMPARE(label.TextColour(), QColor(85, 26, 139));

        // SetTarget also updates the tooltip.
        label.SetTarget(QStringLiteral("https://other.example.org/"));
        QCOMPARE(label.toolTip(), QStringLiteral("https://other.example.org/"));
    }

    // A stand-in xdg-open first on PATH records its arguments and exits with the code given.
    void ClickOpensWithXdgOpen_data() {
        // A row with exit code -1 writes no script and leaves PATH as the empty temporary folder,
        // so xdg-open cannot be found. That row expects the same message as exit code 3.
        QTest::addColumn<int>("exitCode"); // -1: no xdg-open at all
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << 0 << QString();
        QTest::newRow("file not found") << 2 << "The specified file was not found.";
        QTest::newRow("no application")
            << 3 << "There is no application associated\nwith the given filename extension.";
        QTest::newRow("other failure") << 4 << "Unknown Error (4) occurred.";
        QTest::newRow("xdg-open missing")
            << -1 << "There is no application associated\nwith the given filename extension.";
    }
    void ClickOpensWithXdgOpen() {
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir bin;
        const QString strArgs = bin.filePath(QStringLiteral("args"));
        if (exitCode >= 0) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes each of its arguments followed by "|" into the args file, then
            // exits with the row's code. A target that arrives as a single argument therefore
            // reads back as the target plus one "|".
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\nexit %2\n")
                             .arg(strArgs)
                             .arg(exitCode)
                             .toLocal8Bit());
            script.close();
            // Owner read and execute are enough for the shell to run the script from PATH.
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        // Rows with a script keep /usr/bin and /bin reachable, so that /bin/sh and printf still
        // work.
        qputenv("PATH", bin.path().toLocal8Bit() + (exitCode >= 0 ? ":/usr/bin:/bin" : ""));

        // Blanks, quotes and shell characters reach xdg-open as one argument, untouched.
        const QString strTarget = QStringLiteral("mailto:a b;'c'$(x)@example.org");
        // The two-argument constructor gives the label a target that differs from its text.
        CLinkLabel label(QStringLiteral("Mail us"), strTarget);
        label.show();
        QTest::mouseClick(&label, Qt::LeftButton);
        if (message.isEmpty()) {
            // The visited flag is polled for up to 9000 ms, since it may be set after the click
            // has returned.
            QTRY_VERIFY_WITH_TIMEOUT(label.IsVisited(), 9000);
            QEvent leave(QEvent::Leave); // the click moved the mouse over the label
            QApplication::sendEvent(&label, &leave);
            QCOMPARE(label.TextColour(), QColor(85, 26, 139));
            QVERIFY(m_messages.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 9000);
            // The text is a fixed prefix, a blank line, then the row's message.
            QCOMPARE(m_messages.first(), "Unable to open hyperlink:\n\n" + message);
            QCOMPARE(m_icon, QMessageBox::Warning);
            QVERIFY(!label.IsVisited());
        }
        if (exitCode >= 0) {
            QFile args(strArgs);
            QVERIFY(args.open(QIODevice::ReadOnly));
            // Exactly one "|" after the target shows it reached xdg-open as one unchanged
            // argument.
            QCOMPARE(QString::fromUtf8(args.readAll()), strTarget + "|");
        }
    }

private:
    QStringList m_messages;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QString m_strOldPath;
};

// Builds main() with the test environment constructed before QApplication.
TRAWLEX_GUI_TEST_MAIN(LinkLabelTest)
#include "LinkLabelTest.moc"
