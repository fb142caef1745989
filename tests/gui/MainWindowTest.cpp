// The main window without FTP servers: its start state, menus, toolbar and keys, the files it
// opens and saves, the result list's cells and a whole local search.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <filesystem>

#include "EngineTestSupport.h"
#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "TempDir.h"
#include "WindowTestSupport.h"
#include "common/Settings.h"
#include "options/NumberEdit.h"

namespace {

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* pAction : actions)
        texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    return texts;
}

// A result file of a local search with a folder and three files.
std::string WriteLocalResultFile(const CTempDir& dir) {
    CSearchEngine engine;
    engine.AddResult(MakeItem("docs", "/data", 0, FILE_ATTRIBUTE_DIRECTORY));
    engine.AddResult(MakeItem("report.pdf", "/data/docs", 1024));
    engine.AddResult(MakeItem("empty.xyz", "/data", 0));
    engine.AddResult(MakeItem("caf\xe9.txt", "/data", 1));
    std::string strPath = dir / "Local.sr";
    engine.SaveLoadResults(true, strPath, 310);
    return strPath;
}

void ShowAndActivate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test starts from the default criteria and an empty log.
    void init() {
        ClearLog();
        CDaroVizaDlg window;
        SetCriteria(window, CSearchCriteria());
    }

    void StartsReadyWithTheResultCommandsOff() {
        CDaroVizaDlg window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Trawlex"));
        QCOMPARE(window.StatusText(0), QString());
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        QVERIFY(ButtonOf(window, "searchNow")->isEnabled());
        QVERIFY(ButtonOf(window, "searchNow")->isDefault());
        QVERIFY(window.minimumHeight() >= 400);

        const ECommand arrOff[] = {ECommand::SaveResult, ECommand::ExportText,
                                   ECommand::ExportHtml, ECommand::ShortcutOnDesktop,
                                   ECommand::ShortcutTo, ECommand::CopyUrl,
                                   ECommand::Find,       ECommand::FindNext,
                                   ECommand::Back,       ECommand::Forward,
                                   ECommand::TopLevel,   ECommand::Copy};
        for (int n = 0; n < int(ECommand::Count); ++n) {
            const ECommand command = ECommand(n);
            const bool bOff =
                std::find(std::begin(arrOff), std::end(arrOff), command) != std::end(arrOff);
            QVERIFY2(window.Action(command)->isEnabled() == !bOff,
                     qPrintable(window.Action(command)->text()));
        }
    }

    void MenusAndToolbarInTheirOrder() {
        CDaroVizaDlg window;
        const QList<QAction*> menus = window.menuBar()->actions();
        QCOMPARE(ActionTexts(menus), (QStringList{"&File", "&Edit", "&Go", "&Help"}));
        QCOMPARE(ActionTexts(menus[0]->menu()->actions()),
                 (QStringList{"&New Search\tCtrl+N", "&Open Result\tCtrl+O", "&Save Result\tCtrl+S",
                              "-", "Export Result to &Text file", "Export Result to &HTML file",
                              "-", "O&pen Configuration", "S&ave Configuration", "-", "E&xit"}));
        QCOMPARE(ActionTexts(menus[1]->menu()->actions()),
                 (QStringList{"Create &ShortCut On DeskTop", "Create ShortCut &to...", "-",
                              "Copy URL to Clip&board", "-", "Select &All\tCtrl+A",
                              "&Invert Selection", "-", "&Find\tCtrl+F", "Find &Next\tF3"}));
        QCOMPARE(ActionTexts(menus[2]->menu()->actions()),
                 (QStringList{"&Back\tAlt+Left Arrow", "&Forward\tAlt+Right Arrow",
                              "&Top Level\tAlt+Home"}));
        QCOMPARE(ActionTexts(menus[3]->menu()->actions()),
                 (QStringList{"&Contents\tF1", "&Getting Started", "Custom &Support", "-",
                              "Ti&p of the Day...", "Trawlex on the &Web", "-", "&About"}));

        auto* pToolBar = window.findChild<QToolBar*>();
        QVERIFY(!pToolBar->isMovable());
        QStringList tooltips;
        for (QAction* pAction : pToolBar->actions())
            tooltips << (pAction->isSeparator() ? QStringLiteral("-") : pAction->toolTip());
        QCOMPARE(tooltips,
                 (QStringList{
                     "Start a new search", "Open an exist search result file",
                     "Save search result to file", "Export search result to text file",
                     "Export search result to HTML file", "-", "Open an exist search option file",
                     "Save search option to file", "-", "Find specific items in result", "-",
                     "Go to the original search result", "Go to the previous search result",
                     "Go to the next search result", "-", "About..."}));
        // No prompts: hovering a menu leaves the status bar alone.
        for (QAction* pAction : window.actions())
            QVERIFY2(pAction->statusTip().isEmpty(), qPrintable(pAction->text()));
    }

    void AcceleratorTable() {
        CDaroVizaDlg window;
        const std::pair<QKeySequence, ECommand> table[] = {
            {QKeySequence(Qt::CTRL | Qt::Key_A), ECommand::SelectAll},
            {QKeySequence(Qt::CTRL | Qt::Key_C), ECommand::Copy},
            {QKeySequence(Qt::CTRL | Qt::Key_F), ECommand::Find},
            {QKeySequence(Qt::CTRL | Qt::Key_N), ECommand::NewSearch},
            {QKeySequence(Qt::CTRL | Qt::Key_O), ECommand::OpenResult},
            {QKeySequence(Qt::CTRL | Qt::Key_S), ECommand::SaveResult},
            {QKeySequence(Qt::Key_F1), ECommand::HelpContents},
            {QKeySequence(Qt::Key_F3), ECommand::FindNext},
            {QKeySequence(Qt::ALT | Qt::Key_Home), ECommand::TopLevel},
            {QKeySequence(Qt::ALT | Qt::Key_Left), ECommand::Back},
            {QKeySequence(Qt::ALT | Qt::Key_Right), ECommand::Forward},
        };
        int nWithKeys = 0;
        for (QAction* pAction : window.actions())
            nWithKeys += pAction->shortcut().isEmpty() ? 0 : 1;
        QCOMPARE(nWithKeys, int(std::size(table)));
        for (const auto& [keys, command] : table) {
            QCOMPARE(window.Action(command)->shortcut(), keys);
            QCOMPARE(window.Action(command)->shortcutContext(), Qt::WindowShortcut);
        }

        CModalRecorder modal;
        ShowAndActivate(window);
        QSignalSpy newSearch(window.Action(ECommand::NewSearch), &QAction::triggered);
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(newSearch.count(), 1);
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(modal.m_arrDialogs.size(), std::size_t(1));
        QCOMPARE(modal.m_arrDialogs[0].kind, CFileDialogRequest::Open);
    }

    // The focused name box keeps its own Ctrl+A and Ctrl+C, even while the window's Select All
    // and Copy are enabled.
    void TextFieldKeepsItsEditingKeys() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        ListOf(window)->selectAll();
        QVERIFY(window.Action(ECommand::Copy)->isEnabled());

        auto* pField = SheetOf(window)->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        QVERIFY(pField);
        ShowAndActivate(window);
        pField->setFocus();
        pField->clear();
        QTest::keyClicks(pField, QStringLiteral("abc"));
        QSignalSpy selectAll(window.Action(ECommand::SelectAll), &QAction::triggered);
        QSignalSpy copy(window.Action(ECommand::Copy), &QAction::triggered);
        QTest::keyClick(pField, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(pField->selectedText(), QStringLiteral("abc"));
        QTest::keyClick(pField, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        QCOMPARE(selectAll.count(), 0);
        QCOMPARE(copy.count(), 0);

        // The same keys on the result list are the window's.
        ListOf(window)->setFocus();
        ListOf(window)->clearSelection();
        QTest::keyClick(ListOf(window), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectAll.count(), 1);
        QCOMPARE(ListOf(window)->selectionModel()->selectedRows().size(), 4);
    }

    void NoCommandRunsBehindAModalDialog() {
        CDaroVizaDlg window;
        ShowAndActivate(window);
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy newSearch(window.Action(ECommand::NewSearch), &QAction::triggered);
        QTest::keyClick(&dialog, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(newSearch.count(), 0);
    }

    // A configuration opened and saved again through the window comes out byte for byte; one
    // that cannot be read is reported and changes nothing.
    void ConfigurationRoundTrip() {
        CTempDir dir;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        criteria.m_strNames = "*.iso;caf\xe9*";
        criteria.m_bLarger = 1;
        criteria.m_nLargerKB = 4000000000u;
        criteria.m_ftpServers.Append({"ftp://a.example/pub", "", "", 0, 21, 1});
        criteria.m_ftpServers.Append({"ftp://b.example", "me", "p\xe4ss", 1, 2121, 0});
        const std::string strOriginal = dir / "Original.opt";
        criteria.SaveLoadFile(true, strOriginal, 310);
        const std::string strCorrupt = dir.WriteFile("Corrupt.opt", "not a configuration");

        CModalRecorder modal;
        CDaroVizaDlg window;
        modal.AnswerFileDialog(QString::fromStdString(strOriginal));
        window.Action(ECommand::OpenConfiguration)->trigger();
        modal.AnswerFileDialog(QString::fromStdString(strCorrupt));
        window.Action(ECommand::OpenConfiguration)->trigger();
        modal.AnswerFileDialog(QString::fromStdString(dir / "Saved.opt"));
        window.Action(ECommand::SaveConfiguration)->trigger();

        QCOMPARE(ReadBytes(dir / "Saved.opt"), ReadBytes(strOriginal));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].icon, QMessageBox::Critical);
        QVERIFY(modal.m_arrMessages[0].strText.contains(QString::fromStdString(strCorrupt)));
        QCOMPARE(modal.m_arrDialogs[0].strDefaultSuffix, QStringLiteral("opt"));
        QVERIFY(modal.m_arrDialogs[0].strSuggested.endsWith(QStringLiteral("/Search.opt")));
        QCOMPARE(modal.m_arrDialogs[2].kind, CFileDialogRequest::Save);
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
    }

    void OpenResultShowsItsRows() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();

        QAbstractItemModel* pModel = ListOf(window)->model();
        QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        QCOMPARE(window.StatusText(0), QString());
        QCOMPARE(modal.m_arrDialogs[0].strDefaultSuffix, QStringLiteral("sr"));
        QVERIFY(modal.m_arrDialogs[0].strSuggested.endsWith(QStringLiteral("/Result.sr")));
        QCOMPARE(ColumnTexts(pModel, 0), (QStringList{"docs", "report.pdf", "empty.xyz",
                                                      QString::fromLatin1("caf\xe9.txt")}));
        QCOMPARE(ColumnTexts(pModel, 1), (QStringList{"/data", "/data/docs", "/data", "/data"}));
        QCOMPARE(ColumnTexts(pModel, 2), (QStringList{"", "2 KB", "0 KB", "1 KB"}));
        const QString strPdf =
            QMimeDatabase().mimeTypeForFile("x.pdf", QMimeDatabase::MatchExtension).comment();
        QVERIFY(!strPdf.isEmpty());
        QCOMPARE(ColumnTexts(pModel, 3)[0], QStringLiteral("File Folder"));
        QCOMPARE(ColumnTexts(pModel, 3)[1], strPdf);
        QCOMPARE(ColumnTexts(pModel, 3)[2], QStringLiteral("XYZ File"));
        QCOMPARE(pModel->index(1, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
                 int(Qt::AlignRight));
        for (int nRow = 0; nRow < 4; ++nRow)
            QVERIFY(!pModel->index(nRow, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(pModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));

        QVERIFY(window.Action(ECommand::SaveResult)->isEnabled());
        QVERIFY(window.Action(ECommand::Find)->isEnabled());
        QVERIFY(!window.Action(ECommand::Back)->isEnabled());
        QVERIFY(!window.Action(ECommand::Forward)->isEnabled());
        QVERIFY(!window.Action(ECommand::TopLevel)->isEnabled());
        QVERIFY(modal.m_arrMessages.empty());

        // Selecting rows enables the commands on the selection.
        QVERIFY(!window.Action(ECommand::CopyUrl)->isEnabled());
        ListOf(window)->selectRow(1);
        QVERIFY(window.Action(ECommand::CopyUrl)->isEnabled());
        QVERIFY(window.Action(ECommand::Copy)->isEnabled());
        window.Action(ECommand::InvertSelection)->trigger();
        QCOMPARE(ListOf(window)->selectionModel()->selectedRows().size(), 3);
        QVERIFY(!window.Action(ECommand::CopyUrl)->isEnabled());
        QVERIFY(window.Action(ECommand::ShortcutTo)->isEnabled());
    }

    // A result file that cannot be read leaves the empty list and "Ready", with the error.
    void FailedOpenResultLeavesAnEmptyReadyList() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        std::string strGood = ReadBytes(dir / "Local.sr");
        const std::string strBad = dir.WriteFile("Bad.sr", strGood.substr(0, strGood.size() - 3));
        modal.AnswerFileDialog(QString::fromStdString(strBad));
        window.Action(ECommand::OpenResult)->trigger();

        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].icon, QMessageBox::Critical);
        QVERIFY(modal.m_arrMessages[0].strText.contains(QString::fromStdString(strBad)));
        QVERIFY(!window.Action(ECommand::SaveResult)->isEnabled());
    }

    // Save and export failures are reported and pane 1 shows what it showed before.
    void FailedSaveRestoresThePane() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        const QString strMissingFolder = QString::fromStdString(dir / "missing/Result.sr");
        for (ECommand command :
             {ECommand::SaveResult, ECommand::ExportText, ECommand::ExportHtml}) {
            modal.AnswerFileDialog(strMissingFolder);
            window.Action(command)->trigger();
            QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        }
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(3));
        for (const CMessageRequest& message : modal.m_arrMessages)
            QCOMPARE(message.icon, QMessageBox::Critical);
        QCOMPARE(modal.m_arrDialogs[2].strDefaultSuffix, QStringLiteral("txt"));
        QCOMPARE(modal.m_arrDialogs[3].strDefaultSuffix, QStringLiteral("html"));

        modal.AnswerFileDialog(QString::fromStdString(dir / "Copy.sr"));
        window.Action(ECommand::SaveResult)->trigger();
        QCOMPARE(ReadBytes(dir / "Copy.sr"), ReadBytes(dir / "Local.sr"));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(3));
    }

    // An FTP search without servers does not start: the window stays as it was.
    // A number field that fails its check stops Search Now and Save Configuration at the field:
    // no run, no file.
    void AnEmptyNumberFieldStopsSearchAndSave() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        criteria.m_ftpServers.Append({"ftp://127.0.0.1", "", "", 0, 21, 1});
        criteria.m_bLarger = 1;
        SetCriteria(window, criteria);
        auto* pLarger = window.findChild<CNumberEdit*>(QStringLiteral("largerEdit"));
        pLarger->clear();

        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(!window.IsSearching());
        modal.AnswerFileDialog(QString::fromStdString(dir / "Search.opt"));
        window.Action(ECommand::SaveConfiguration)->trigger();
        QVERIFY(!std::filesystem::exists(dir / "Search.opt"));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(2));
        for (const CMessageRequest& message : modal.m_arrMessages)
            QCOMPARE(message.strText, QStringLiteral("Please enter a positive integer."));
        QCOMPARE(window.findChild<QTabWidget*>(QStringLiteral("optionSheet"))->currentIndex(), 2);
        QCOMPARE(window.focusWidget(), pLarger);
    }

    void EmptyServerListDoesNotStart() {
        CDaroVizaDlg window;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        SetCriteria(window, criteria);
        TakeLogText(window);
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(!window.IsSearching());
        QVERIFY(ButtonOf(window, "searchNow")->isEnabled());
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
        QCOMPARE(TakeLogText(window),
                 QStringLiteral("Searching on FTP server...\nPlease add search target in \"Main\" "
                                "tab.\nSearch Finished.\n"));
    }

    void ResetPutsTheDefaultsBack() {
        CDaroVizaDlg window;
        CSearchCriteria criteria;
        criteria.m_strNames = "*.iso";
        criteria.m_ftpServers.Append({"ftp://a.example", "", "", 0, 21, 0});
        SetCriteria(window, criteria);
        QTest::mouseClick(ButtonOf(window, "reset"), Qt::LeftButton);
        CSearchCriteria shown;
        SheetOf(window)->ExchangeCriteria(shown, true);
        QCOMPARE(shown.m_strNames, std::string());
        QCOMPARE(shown.m_ftpServers.GetCount(), 0);
        QCOMPARE(shown.m_nSmallerKB, 1000u);
    }

    // Enter presses Search Now; Escape closes the idle window.
    void EnterAndEscape() {
        CDaroVizaDlg window;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        SetCriteria(window, criteria);
        ShowAndActivate(window);
        TakeLogText(window);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(TakeLogText(window).startsWith(QStringLiteral("Searching on FTP server...")));
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // trawlex.ini's search settings reach the engine; without them the defaults hold.
    void SearchSettingsFromTheIniFile() {
        {
            CDaroVizaDlg window;
            QCOMPARE(window.Engine().GetRunValues().m_nFtpConnections, 4);
            QVERIFY(!window.Engine().GetRunValues().m_bFtpInsecure);
        }
        {
            QSettings settings = OpenSettings();
            settings.setValue(QStringLiteral("Search/ConnectionsPerServer"), 40);
            settings.setValue(QStringLiteral("Search/Insecure"), true);
        }
        CDaroVizaDlg window;
        QCOMPARE(window.Engine().GetRunValues().m_nFtpConnections, 16);
        QVERIFY(window.Engine().GetRunValues().m_bFtpInsecure);
        OpenSettings().remove(QStringLiteral("Search"));
    }
};

TRAWLEX_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
