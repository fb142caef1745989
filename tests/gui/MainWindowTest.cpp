// The main window without FTP servers: its start state, menus, toolbar and keys, the files it
// opens and saves, the result list's cells and a whole local search.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "EngineTestSupport.h"
#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "ResultTestSupport.h"
#include "TempDir.h"
#include "common/Settings.h"
#include "options/NumberEdit.h"

namespace {

// Turns actions into their texts, with "-" for each separator, so a menu's order can be compared
// as one list. The texts keep their "&" marks and any tab-separated key hint.
QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* pAction : actions)
        texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    return texts;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test starts from the default criteria and an empty log.
    void init() {
        ClearLog();
        // This window exists only to pass the default criteria to SetCriteria, and it is destroyed
        // when init() returns.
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
        // The window's minimum height must be at least 400.
        QVERIFY(window.minimumHeight() >= 400);

        // These thirteen commands start disabled.
        const ECommand arrOff[] = {ECommand::SaveResult, ECommand::ExportText,
                                   ECommand::ExportHtml, ECommand::ShortcutOnDesktop,
                                   ECommand::ShortcutTo, ECommand::CopyUrl,
                                   ECommand::Find,       ECommand::FindNext,
                                   ECommand::Back,       ECommand::Forward,
                                   ECommand::TopLevel,   ECommand::Copy,
                                   ECommand::Download};
        // Walks every value below ECommand::Count. Each command must be enabled exactly when it is
        // not in arrOff, and a failure names the action by its text.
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
        // Each text includes its "&" mnemonic and, for commands that have keys, a tab followed by
        // the key name. "-" marks a separator.
        QCOMPARE(ActionTexts(menus), (QStringList{"&File", "&Edit", "&Go", "&Help"}));
        QCOMPARE(ActionTexts(menus[0]->menu()->actions()),
                 (QStringList{"&New Search\tCtrl+N", "&Open Result\tCtrl+O", "&Save Result\tCtrl+S",
                              "-", "&Download...", "-", "Export Result to &Text file",
                              "Export Result to &HTML file", "-", "O&pen Configuration",
                              "S&ave Configuration", "-", "E&xit"}));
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
        // The toolbar is fixed in place, and its buttons are compared by tooltip, with "-" for
        // each separator.
        QVERIFY(!pToolBar->isMovable());
        QStringList tooltips;
        for (QAction* pAction : pToolBar->actions())
            tooltips << (pAction->isSeparator() ? QStringLiteral("-") : pAction->toolTip());
        QCOMPARE(
            tooltips,
            (QStringList{"Start a new search", "Open an exist search result file",
                         "Save search result to file", "Export search result to text file",
                         "Export search result to HTML file", "-",
                         "Open an exist search option file", "Save search option to file", "-",
                         "Find specific items in result", "Download the selected files", "-",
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
        // Only the eleven actions in the table may have a shortcut. Any other action with a key
        // would make nWithKeys larger than the table.
        int nWithKeys = 0;
        for (QAction* pAction : window.actions())
            nWithKeys += pAction->shortcut().isEmpty() ? 0 : 1;
        QCOMPARE(nWithKeys, int(std::size(table)));
        for (const auto& [keys, command] : table) {
            QCOMPARE(window.Action(command)->shortcut(), keys);
            // With Qt::WindowShortcut, each key works anywhere inside the main window, but not
            // while another window is active.
            QCOMPARE(window.Action(command)->shortcutContext(), Qt::WindowShortcut);
        }

        // The recorder collects the file dialog that Ctrl+O requests: exactly one request, of kind
        // Open.
        CModalRecorder modal;
        ShowAndActivate(window);
        QSignalSpy newSearch(window.Action(ECommand::NewSearch), &QAction::triggered);
        // Ctrl+N must trigger NewSearch exactly once.
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(newSearch.count(), 1);
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(modal.m_arrDialogs.size(), std::size_t(1));
        QCOMPARE(modal.m_arrDialogs[0].kind, CFileDialogRequest::Open);
    }

    // Ctrl+A and Ctrl+C act on the focused widget when it selects and copies on its own (a text
    // field, the log, the server list); elsewhere they are the window's Select All and Copy on
    // the results, and a Copy that is disabled copies nothing at all.
    void EditKeysGoToTheFocusedWidget() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        // The answer is set before the trigger because the dialog is requested during it. The same
        // order is used before every file command in these tests.
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        CSearchCriteria criteria;
        criteria.m_strNames = "abc";
        criteria.m_ftpServers.Append({"ftp://a.example", "", "", 0, 21, 0});
        criteria.m_ftpServers.Append({"ftp://b.example", "", "", 0, 21, 0});
        SetCriteria(window, criteria);
        ClearLog();
        AppendLog("first line");
        AppendLog("second line");
        ShowAndActivate(window);
        TakeLogText(window);

        QTableView* pResults = ListOf(window);
        auto* pName = SheetOf(window)->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        auto* pServers = SheetOf(window)->findChild<QTreeWidget*>(QStringLiteral("serverList"));
        auto* pLog = SheetOf(window)->findChild<QPlainTextEdit*>();
        QSignalSpy selectAll(window.Action(ECommand::SelectAll), &QAction::triggered);
        QSignalSpy copy(window.Action(ECommand::Copy), &QAction::triggered);
        // press focuses a widget, puts "kept" on the clipboard and sends Ctrl+key. It returns the
        // clipboard text, or "(files)" when the clipboard holds URLs, so a result of "kept" means
        // nothing was copied.
        auto press = [](QWidget* pFocus, Qt::Key key) {
            pFocus->setFocus();
            QClipboard* pClipboard = QGuiApplication::clipboard();
            pClipboard->setText(QStringLiteral("kept"));
            QTest::keyClick(pFocus, key, Qt::ControlModifier);
            return pClipboard->mimeData()->hasUrls() ? QStringLiteral("(files)")
                                                     : pClipboard->text();
        };

        // Row 1 is selected first, so the end of the test can show that the focused widgets' keys
        // left it alone.
        pResults->selectRow(1);
        // In the name field, Ctrl+A selects the field's own text and copies nothing.
        QCOMPARE(press(pName, Qt::Key_A), QStringLiteral("kept"));
        QCOMPARE(pName->selectedText(), QStringLiteral("abc"));
        QCOMPARE(press(pName, Qt::Key_C), QStringLiteral("abc"));

        SheetOf(window)->setCurrentWidget(pServers->parentWidget());
        pServers->setCurrentItem(pServers->topLevelItem(0));
        QCOMPARE(press(pServers, Qt::Key_A), QStringLiteral("kept"));
        QCOMPARE(pServers->selectedItems().size(), 2);
        QCOMPARE(press(pServers, Qt::Key_C), QStringLiteral("ftp://a.example"));

        SheetOf(window)->ShowLogPage();
        QCOMPARE(press(pLog, Qt::Key_A), QStringLiteral("kept"));
        // The log's two lines are copied joined by a single newline.
        QCOMPARE(press(pLog, Qt::Key_C), QStringLiteral("first line\nsecond line"));
        // None of the six presses reached the window's Select All or Copy.
        QCOMPARE(selectAll.count(), 0);
        QCOMPARE(copy.count(), 0);
        QCOMPARE(SelectedRows(window), QList<int>{1}); // the results' selection is untouched

        // The result list and the other widgets: the window's commands.
        pResults->clearSelection();
        // With no row selected, Copy is disabled and Ctrl+C on the list leaves "kept" on the
        // clipboard.
        QVERIFY(!window.Action(ECommand::Copy)->isEnabled());
        QCOMPARE(press(pResults, Qt::Key_C), QStringLiteral("kept"));
        // With the button focused, Ctrl+A goes to the window's Select All, which selects all four
        // rows.
        QCOMPARE(press(ButtonOf(window, "searchNow"), Qt::Key_A), QStringLiteral("kept"));
        QCOMPARE(SelectedRows(window), (QList<int>{0, 1, 2, 3}));
        // Copying results puts URLs on the clipboard, hence "(files)". Each window command has now
        // fired exactly once.
        QCOMPARE(press(pResults, Qt::Key_C), QStringLiteral("(files)"));
        QCOMPARE(selectAll.count(), 1);
        QCOMPARE(copy.count(), 1);
    }

    void NoCommandRunsBehindAModalDialog() {
        CDaroVizaDlg window;
        ShowAndActivate(window);
        QDialog dialog(&window);
        // The dialog is modal and active, so Ctrl+N sent to it must not trigger the main window's
        // NewSearch.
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
        // The non-ASCII bytes in the names and the password, and a size above 2^31, must all
        // survive the file round trip.
        criteria.m_strNames = "*.iso;caf\xe9*";
        criteria.m_bLarger = 1;
        criteria.m_nLargerKB = 4000000000u;
        criteria.m_ftpServers.Append({"ftp://a.example/pub", "", "", 0, 21, 1});
        criteria.m_ftpServers.Append({"ftp://b.example", "me", "p\xe4ss", 1, 2121, 0});
        const std::string strOriginal = dir / "Original.opt";
        // The reference file is written by the criteria themselves rather than through the window.
        criteria.SaveLoadFile(true, strOriginal, 310);
        const std::string strCorrupt = dir.WriteFile("Corrupt.opt", "not a configuration");

        CModalRecorder modal;
        CDaroVizaDlg window;
        // Three dialogs are answered in order: open the good file, open the corrupt one, then
        // save. Saved.opt can only match Original.opt byte for byte if the failed open left the
        // criteria from the first one in place.
        modal.AnswerFileDialog(QString::fromStdString(strOriginal));
        window.Action(ECommand::OpenConfiguration)->trigger();
        modal.AnswerFileDialog(QString::fromStdString(strCorrupt));
        window.Action(ECommand::OpenConfiguration)->trigger();
        modal.AnswerFileDialog(QString::fromStdString(dir / "Saved.opt"));
        window.Action(ECommand::SaveConfiguration)->trigger();

        QCOMPARE(ReadBytes(dir / "Saved.opt"), ReadBytes(strOriginal));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].icon, QMessageBox::Critical);
        // The error message names the file that failed.
        QVERIFY(modal.m_arrMessages[0].strText.contains(QString::fromStdString(strCorrupt)));
        // Dialog 0 suggests Search.opt with the suffix "opt", and dialog 2 is the Save request.
        QCOMPARE(modal.m_arrDialogs[0].strDefaultSuffix, QStringLiteral("opt"));
        QVERIFY(modal.m_arrDialogs[0].strSuggested.endsWith(QStringLiteral("/Search.opt")));
        QCOMPARE(modal.m_arrDialogs[2].kind, CFileDialogRequest::Save);
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
    }

    void OpenResultShowsItsRows() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        // The model tester checks the model's invariants on every change made by the open, and
        // reports any failure through QtTest.
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();

        QAbstractItemModel* pModel = ListOf(window)->model();
        // Pane 1 counts the rows, and pane 0 stays empty while nothing is selected.
        QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        QCOMPARE(window.StatusText(0), QString());
        QCOMPARE(modal.m_arrDialogs[0].strDefaultSuffix, QStringLiteral("sr"));
        QVERIFY(modal.m_arrDialogs[0].strSuggested.endsWith(QStringLiteral("/Result.sr")));
        // Row 0 is a folder, so it has no size and the type "File Folder". The pdf's type is the
        // system's MIME comment, read from QMimeDatabase instead of fixed text. An unknown
        // extension gives the extension in upper case plus " File", so "xyz" becomes "XYZ File".
        QCOMPARE(ColumnTexts(pModel, 0), (QStringList{"docs", "report.pdf", "empty.xyz",
                                                      QString::fromLatin1("caf\xe9.txt")}));
        QCOMPARE(ColumnTexts(pModel, 1), (QStringList{"/data", "/data/docs", "/data", "/data"}));
        // Sizes are shown in KB, the empty file shows "0 KB", and the folder shows nothing.
        QCOMPARE(ColumnTexts(pModel, 2), (QStringList{"", "2 KB", "0 KB", "1 KB"}));
        const QString strPdf =
            QMimeDatabase().mimeTypeForFile("x.pdf", QMimeDatabase::MatchExtension).comment();
        QVERIFY(!strPdf.isEmpty());
        QCOMPARE(ColumnTexts(pModel, 3)[0], QStringLiteral("File Folder"));
        QCOMPARE(ColumnTexts(pModel, 3)[1], strPdf);
        QCOMPARE(ColumnTexts(pModel, 3)[2], QStringLiteral("XYZ File"));
        // Only the right-alignment bit is checked, so the vertical alignment flags may be
        // anything.
        QCOMPARE(pModel->index(1, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
                 int(Qt::AlignRight));
        for (int nRow = 0; nRow < 4; ++nRow)
            QVERIFY(!pModel->index(nRow, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(pModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));

        QVERIFY(window.Action(ECommand::SaveResult)->isEnabled());
        QVERIFY(window.Action(ECommand::Find)->isEnabled());
        // After an open, Back, Forward and Top Level all stay off.
        QVERIFY(!window.Action(ECommand::Back)->isEnabled());
        QVERIFY(!window.Action(ECommand::Forward)->isEnabled());
        QVERIFY(!window.Action(ECommand::TopLevel)->isEnabled());
        QVERIFY(modal.m_arrMessages.empty());

        // Selecting rows enables the commands on the selection.
        QVERIFY(!window.Action(ECommand::CopyUrl)->isEnabled());
        ListOf(window)->selectRow(1);
        QVERIFY(window.Action(ECommand::CopyUrl)->isEnabled());
        QVERIFY(window.Action(ECommand::Copy)->isEnabled());
        // Inverting a one-row selection in four rows leaves three. With those three selected,
        // CopyUrl turns off while ShortcutTo stays on.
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
        // The bad file is the good one with its last three bytes cut off.
        std::string strGood = ReadBytes(dir / "Local.sr");
        const std::string strBad = dir.WriteFile("Bad.sr", strGood.substr(0, strGood.size() - 3));
        modal.AnswerFileDialog(QString::fromStdString(strBad));
        window.Action(ECommand::OpenResult)->trigger();

        // The failed open also clears what the first open showed: no rows, "Ready", and Save
        // Result off.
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
        // The path lies inside a folder that does not exist, so each save or export fails.
        const QString strMissingFolder = QString::fromStdString(dir / "missing/Result.sr");
        for (ECommand command :
             {ECommand::SaveResult, ECommand::ExportText, ECommand::ExportHtml}) {
            modal.AnswerFileDialog(strMissingFolder);
            window.Action(command)->trigger();
            // After each failure, pane 1 shows the count again.
            QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        }
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(3));
        for (const CMessageRequest& message : modal.m_arrMessages)
            QCOMPARE(message.icon, QMessageBox::Critical);
        // Dialog 0 was the open, and dialogs 1 to 3 belong to Save Result, Export Text and Export
        // HTML in loop order. Indexes 2 and 3 are therefore the exports.
        QCOMPARE(modal.m_arrDialogs[2].strDefaultSuffix, QStringLiteral("txt"));
        QCOMPARE(modal.m_arrDialogs[3].strDefaultSuffix, QStringLiteral("html"));

        // A save to a valid path copies the opened file byte for byte and adds no message.
        modal.AnswerFileDialog(QString::fromStdString(dir / "Copy.sr"));
        window.Action(ECommand::SaveResult)->trigger();
        QCOMPARE(ReadBytes(dir / "Copy.sr"), ReadBytes(dir / "Local.sr"));
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(3));
    }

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
        // The field is emptied after SetCriteria, so it fails its check when the window reads it.
        pLarger->clear();

        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(!window.IsSearching());
        modal.AnswerFileDialog(QString::fromStdString(dir / "Search.opt"));
        window.Action(ECommand::SaveConfiguration)->trigger();
        QVERIFY(!std::filesystem::exists(dir / "Search.opt"));
        // Two messages are expected: one from Search Now and one from Save Configuration.
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(2));
        for (const CMessageRequest& message : modal.m_arrMessages)
            QCOMPARE(message.strText, QStringLiteral("Please enter a positive integer."));
        // The sheet switches to page 2, where the field is, and the field takes the focus.
        QCOMPARE(window.findChild<QTabWidget*>(QStringLiteral("optionSheet"))->currentIndex(), 2);
        QCOMPARE(window.focusWidget(), pLarger);
    }

    // An FTP search without servers does not start, but it has cleared the result shown: the
    // panes and the commands then describe the empty list.
    void EmptyServerListDoesNotStart() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        // Selecting a row fills pane 0, so the test can see it being cleared later.
        ListOf(window)->selectRow(1);
        QVERIFY(!window.StatusText(0).isEmpty());
        QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));

        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        SetCriteria(window, criteria);
        TakeLogText(window);
        // The criteria are FTP with no servers. The click first clears the opened result, then
        // stops, so the log shows only the start, the hint and the finish lines.
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QVERIFY(!window.IsSearching());
        QVERIFY(ButtonOf(window, "searchNow")->isEnabled());
        QCOMPARE(TakeLogText(window),
                 QStringLiteral("Searching on FTP server...\nPlease add search target in \"Main\" "
                                "tab.\nSearch Finished.\n"));
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        QCOMPARE(window.StatusText(0), QString());
        QCOMPARE(window.StatusText(1), QStringLiteral("Ready"));
        for (ECommand command :
             {ECommand::SaveResult, ECommand::ExportText, ECommand::ExportHtml, ECommand::Find,
              ECommand::FindNext, ECommand::Copy, ECommand::CopyUrl, ECommand::ShortcutTo})
            QVERIFY2(!window.Action(command)->isEnabled(),
                     qPrintable(window.Action(command)->text()));
        QVERIFY(modal.m_arrMessages.empty());
    }

    // Reset puts every option back; it asks first when it would empty a list, No the default.
    void ResetAsksBeforeEmptyingTheLists() {
        struct Case {
            int nServers;
            int nFolders;
            QMessageBox::StandardButton answer; // NoButton: no question expected
        };
        // The cases: with nothing to empty, nothing is asked and the reset happens; No keeps
        // everything; Yes resets everything, whether only servers or only folders would be
        // emptied.
        const Case cases[] = {{0, 0, QMessageBox::NoButton},
                              {2, 1, QMessageBox::No},
                              {1, 0, QMessageBox::Yes},
                              {0, 3, QMessageBox::Yes}};
        for (const Case& c : cases) {
            CModalRecorder modal;
            modal.m_answer = c.answer;
            CDaroVizaDlg window;
            CSearchCriteria criteria;
            criteria.m_strNames = "*.iso";
            for (int i = 0; i < c.nServers; ++i)
                criteria.m_ftpServers.Append({"ftp://a.example", "", "", 0, 21, 0});
            for (int i = 0; i < c.nFolders; ++i)
                criteria.m_arrFolderPatterns.push_back("f" + std::to_string(i));
            SetCriteria(window, criteria);
            QTest::mouseClick(ButtonOf(window, "reset"), Qt::LeftButton);

            const bool bAsked = c.answer != QMessageBox::NoButton;
            QCOMPARE(modal.m_arrMessages.size(), std::size_t(bAsked ? 1 : 0));
            if (bAsked) {
                const CMessageRequest& question = modal.m_arrMessages[0];
                QCOMPARE(question.strText,
                         QStringLiteral("Reset every option and empty the server list (%1) and the "
                                        "folder list (%2)?")
                             .arg(c.nServers)
                             .arg(c.nFolders));
                QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
                QCOMPARE(question.defaultButton, QMessageBox::No);
            }
            // The reset happens unless the answer is No. NoButton means no question was asked and
            // the reset is unconditional.
            const bool bReset = c.answer != QMessageBox::No;
            CSearchCriteria shown;
            // Reads the options the sheet currently shows into shown.
            SheetOf(window)->ExchangeCriteria(shown, true);
            QCOMPARE(shown.m_strNames, bReset ? std::string() : std::string("*.iso"));
            QCOMPARE(shown.m_ftpServers.GetCount(), bReset ? 0 : c.nServers);
            QCOMPARE(int(shown.m_arrFolderPatterns.size()), bReset ? 0 : c.nFolders);
            // m_nSmallerKB is 1000 in every case, whether the reset happened or not.
            QCOMPARE(shown.m_nSmallerKB, 1000u);
        }
    }

    // Enter presses Search Now. Escape never closes the window; Exit and the close box ask
    // before results that no file has taken are lost, and only then.
    void EscapeNeverClosesExitAsksForUnsavedResults() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        SetCriteria(window, criteria);
        ShowAndActivate(window);
        TakeLogText(window);
        // Enter presses Search Now, which shows up as the FTP search's first log line.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(TakeLogText(window).startsWith(QStringLiteral("Searching on FTP server...")));

        // A result file opened is kept in its file: nothing to ask.
        modal.AnswerFileDialog(QString::fromStdString(WriteLocalResultFile(dir)));
        window.Action(ECommand::OpenResult)->trigger();
        ListOf(window)->setFocus();
        // Neither Escape closes the window, and no question is asked, because the results came
        // from a file.
        QTest::keyClick(ListOf(window), Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());
        QVERIFY(modal.m_arrMessages.empty());

        // Three results more, as a search adds them: asked, and No keeps the window.
        for (const char* pszName : {"new1", "new2", "new3"})
            window.Engine().AddResult(MakeItem(pszName));
        modal.m_answer = QMessageBox::No;
        window.Action(ECommand::Exit)->trigger();
        QVERIFY(window.isVisible());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        // The question states how many results would be lost.
        QCOMPARE(modal.m_arrMessages[0].strText, QStringLiteral("Discard the 3 unsaved results?"));
        QCOMPARE(modal.m_arrMessages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(modal.m_arrMessages[0].defaultButton, QMessageBox::No);
        // Escape asks nothing, even while results are unsaved.
        QTest::keyClick(ListOf(window), Qt::Key_Escape);
        QVERIFY(window.isVisible());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1)); // Escape asks nothing

        modal.m_answer = QMessageBox::Yes;
        // With Yes, close() succeeds after asking a second time.
        QVERIFY(window.close());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(2));
    }

    // trawlex.ini's search settings reach the engine and the Main page; without them the
    // defaults hold. The connections a search was started with are kept there.
    void SearchSettingsFromTheIniFile() {
        // Looks up the connections-per-server field on the Main page.
        auto pField = [](CDaroVizaDlg& window) {
            return window.findChild<CNumberEdit*>(QStringLiteral("connectionsEdit"));
        };
        {
            CDaroVizaDlg window;
            // Without any ini values, the engine and the field both hold kDefaultFtpConnections,
            // and insecure is off.
            QCOMPARE(window.Engine().GetRunValues().m_nFtpConnections, kDefaultFtpConnections);
            QCOMPARE(pField(window)->Value(), std::optional<uint32_t>(kDefaultFtpConnections));
            QVERIFY(!window.Engine().GetRunValues().m_bFtpInsecure);
        }
        {
            // The block ends before the next window is built, so this QSettings object is
            // destroyed, and its values written, before that window reads them.
            QSettings settings = OpenSettings();
            settings.setValue(QStringLiteral("Search/ConnectionsPerServer"), 40);
            settings.setValue(QStringLiteral("Search/Insecure"), true);
        }
        {
            CModalRecorder modal;
            CDaroVizaDlg window;
            // The 40 written to the file arrives as 16 in both the engine and the field.
            QCOMPARE(window.Engine().GetRunValues().m_nFtpConnections, 16);
            QCOMPARE(pField(window)->Value(), std::optional<uint32_t>(16));
            QVERIFY(window.Engine().GetRunValues().m_bFtpInsecure);

            // An empty field stops the search at the field, on the Main page.
            pField(window)->clear();
            QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
            QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
            QCOMPARE(modal.m_arrMessages[0].strText,
                     QStringLiteral("Please enter a positive integer."));
            // The sheet switches to page 0, the Main page, where the field is.
            QCOMPARE(SheetOf(window)->currentIndex(), 0);

            pField(window)->SetValue(2);
            QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
            // The started search takes the field's value of 2.
            QCOMPARE(window.Engine().GetRunValues().m_nFtpConnections, 2);
        }
        // The value the search used is written back to the ini file.
        QCOMPARE(OpenSettings().value(QStringLiteral("Search/ConnectionsPerServer")).toInt(), 2);
        // Removing the Search group restores the defaults for later tests in the same run.
        OpenSettings().remove(QStringLiteral("Search"));
    }
};

// Builds main() with the test environment constructed before QApplication.
TRAWLEX_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
