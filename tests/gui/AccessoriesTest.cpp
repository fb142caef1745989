/*
 * Qt Test suite for the about box, the help and web links, the data-page lookup and the bundled
 * artwork. init installs message and desktop-open handlers that record each request instead of
 * showing a box or launching a program, and cleanup removes them. Each test then reads m_messages,
 * m_icon and m_urls to see what the user would have been told or sent to. m_nExitCode is what
 * every recorded open reports back, which lets a test act out a desktop that cannot open the link.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "GuiTestEnvironment.h"
#include "accessories/AboutBoxDlg.h"
#include "accessories/DataPage.h"
#include "accessories/HelpCommands.h"
#include "accessories/LinkLabel.h"
#include "common/DataFiles.h"
#include "common/DesktopOpen.h"
#include "common/MessageBox.h"

class AccessoriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_messages.clear();
        // The handler answers Ok at once, so no box blocks the test; only the icon of the latest
        // request is kept.
        SetMessageHandler([this](const CMessageRequest& request) {
            m_messages << request.strText;
            m_icon = request.icon;
            return QMessageBox::Ok;
        });
        // Takes what the desktop would have opened.
        m_urls.clear();
        SetDesktopOpenHandler([this](const QString& strTarget) {
            m_urls << QUrl(strTarget);
            return m_nExitCode;
        });
        // Reset for each test because HelpPagesOpenInTheBrowser changes it partway through.
        m_nExitCode = 0;
    }
    void cleanup() {
        // Empty handlers replace the recording lambdas, which capture this test object.
        SetMessageHandler({});
        SetDesktopOpenHandler({});
    }

    void AboutBoxTexts() {
        CAboutBoxDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Trawlex"));
        // findChild returns null when no label has that object name, which would crash the test
        // rather than fail it.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("versionLine"))->text(),
                 QStringLiteral("Trawlex Version 3.1"));
        QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("legalNotice"))->text().isEmpty());
        CLinkLabel* pWeb = dialog.GetWebLink();
        QCOMPARE(pWeb->text(), QStringLiteral("https://www.example.org/trawlex/"));
        // The web link opens its own text, while the support address gets a mailto: prefix for its
        // target.
        QCOMPARE(pWeb->GetTarget(), pWeb->text());
        CLinkLabel* pSupport = dialog.GetSupportLink();
        QCOMPARE(pSupport->text(), QStringLiteral("trawlex-support@example.org"));
        QCOMPARE(pSupport->GetTarget(), QStringLiteral("mailto:trawlex-support@example.org"));
    }

    // The current folder first, then the installed data folder, then the source tree's.
    void HelpPagesOpenInTheBrowser() {
        QTemporaryDir here;
        // Only index.html is put in the current folder's help, so Contents resolves here and the
        // other two pages must come from a later folder in the search order.
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("help")));
        QFile own(here.filePath(QStringLiteral("help/index.html")));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        const QString strOld = QDir::currentPath();
        QDir::setCurrent(here.path());
        OpenHelpPage(nullptr, EHelpPage::Contents);
        OpenHelpPage(nullptr, EHelpPage::GettingStarted);
        OpenHelpPage(nullptr, EHelpPage::CustomSupport);
        OpenProductWebPage(nullptr);
        // The working folder is restored before any check, because a failing QCOMPARE returns from
        // the test.
        QDir::setCurrent(strOld);

        QCOMPARE(m_urls.size(), 4);
        QCOMPARE(m_urls[0], QUrl::fromLocalFile(own.fileName()));
        // Entries 1 and 2 must be existing files found outside the temp folder, so they came from
        // the installed data or the source tree.
        for (int i : {1, 2}) {
            QVERIFY(QFile::exists(m_urls[i].toLocalFile()));
            QVERIFY(!m_urls[i].toLocalFile().startsWith(here.path()));
        }
        QVERIFY(m_urls[1].path().endsWith(QLatin1String("/help/getting-started.html")));
        QVERIFY(m_urls[2].path().endsWith(QLatin1String("/help/support.html")));
        QCOMPARE(m_urls[3], QUrl(QStringLiteral("https://www.example.org/trawlex/")));
        QVERIFY(m_messages.isEmpty());

        // A desktop without a browser says so for each of them.
        m_nExitCode = kOpenNoApplication;
        // Each call produces one message, so two identical messages are expected.
        OpenHelpPage(nullptr, EHelpPage::Contents);
        OpenProductWebPage(nullptr);
        QCOMPARE(m_messages,
                 QStringList(2, QStringLiteral("Unable to open hyperlink:\n\nThere is no "
                                               "application associated\nwith the given filename "
                                               "extension.")));
    }

    void AMissingPageIsReported() {
        // A missing page returns false, raises a Critical message naming the installed data
        // folder, and never reaches the desktop handler.
        QVERIFY(!OpenDataPage(nullptr, QStringLiteral("help/no-such-page.html")));
        QCOMPARE(m_messages,
                 QStringList{InstalledDataDir() + "/help/no-such-page.html was not found."});
        QCOMPARE(m_icon, QMessageBox::Critical); // as every file error
        QVERIFY(m_urls.isEmpty());
    }

    // The window and the dialogs refer to these by name; each must draw (the SVG plugin is there).
    void ArtworkIsBundled() {
        // Resource paths; the toolbar icons are added by the loop below.
        QStringList names{":/icons/trawlex.svg", ":/icons/busy.svg", ":/icons/tip.svg",
                          ":/types/file.svg", ":/types/folder.svg"};
        for (const char* pTool :
             {"new-search", "open-result", "save-result", "export-text", "export-html",
              "open-config", "save-config", "find", "top-level", "back", "forward", "about"})
            names << QStringLiteral(":/toolbar/%1.svg").arg(QLatin1String(pTool));
        for (const QString& strName : names) {
            // Each icon is rendered at 24x24 and its pixels with any alpha are counted; a missing
            // resource or an SVG that fails to load gives a blank pixmap and misses the threshold
            // of 20.
            const QImage image = QIcon(strName).pixmap(QSize(24, 24)).toImage();
            int nDrawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    nDrawn += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
            QVERIFY2(nDrawn > 20, qPrintable(strName));
        }
        // tips.txt must also be found by the data-file search.
        QVERIFY(!FindDataFile(QStringLiteral("tips.txt")).isEmpty());
    }

private:
    // Opened targets, in call order.
    QList<QUrl> m_urls;
    int m_nExitCode = 0;
    QStringList m_messages;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
};

TRAWLEX_GUI_TEST_MAIN(AccessoriesTest)
#include "AccessoriesTest.moc"
