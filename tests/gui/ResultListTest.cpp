// The result list in the window without FTP servers: sorting by header clicks, the selection
// and its summary, type-ahead, Find and Find Next, the context menus, and the actions on local
// results (open, shortcuts, copy as files, Copy URL).
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <filesystem>

#include "EngineTestSupport.h"
#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "ResultTestSupport.h"
#include "TempDir.h"
#include "engine/ResultColumn.h"

namespace {

QStringList MenuTexts(QMenu* pMenu) {
    QStringList texts;
    for (QAction* pAction : pMenu->actions())
        texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    return texts;
}

// Puts the items into the window's engine as a local search would, and finishes that search
// (which makes them the top level of the history).
void ShowLocalItems(CDaroVizaDlg& window, const std::vector<CResultItem>& items) {
    for (const CResultItem& item : items)
        window.Engine().AddResult(item);
    QVERIFY(window.FinishSearch());
}

// Opens the items as a result file, which makes them the top level of the history.
void OpenAsResultFile(CDaroVizaDlg& window, CModalRecorder& modal, const CTempDir& dir,
                      const std::vector<CResultItem>& items) {
    CSearchEngine engine;
    for (const CResultItem& item : items)
        engine.AddResult(item);
    const std::string strPath = dir / "Items.sr";
    engine.SaveLoadResults(true, strPath, 310);
    modal.AnswerFileDialog(QString::fromStdString(strPath));
    window.Action(ECommand::OpenResult)->trigger();
    QCOMPARE(window.Engine().GetHistoryLevelCount(), 1);
}

std::vector<CResultItem> MixedItems() {
    return {MakeItem("b.txt", "/data", 30), MakeItem("C.doc", "/data", 10),
            MakeItem("docs", "/data", 0, FILE_ATTRIBUTE_DIRECTORY), MakeItem("a.txt", "/data", 20)};
}

QHeaderView* HeaderOf(CDaroVizaDlg& window) {
    return ListOf(window)->horizontalHeader();
}

void ClickHeader(CDaroVizaDlg& window, int nColumn) {
    QHeaderView* pHeader = HeaderOf(window);
    const QPoint center(pHeader->sectionViewportPosition(nColumn) +
                            pHeader->sectionSize(nColumn) / 2,
                        pHeader->height() / 2);
    QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {}, center);
}

} // namespace

class ResultListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ClearLog(); }

    void SelectionSummaryTexts_data() {
        QTest::addColumn<QList<qulonglong>>("sizes");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QString>("summary");
        QTest::newRow("1024 bytes")
            << QList<qulonglong>{1024} << false << "1 object(s) selected\t1024 bytes";
        QTest::newRow("1025 bytes")
            << QList<qulonglong>{1025} << false << "1 object(s) selected\t2 KB";
        QTest::newRow("1 MB") << QList<qulonglong>{1048576} << false
                              << "1 object(s) selected\t1025 KB";
        QTest::newRow("1 MB and a byte")
            << QList<qulonglong>{1048577} << false << "1 object(s) selected\t1.00 MB";
        QTest::newRow("over 1 GB")
            << QList<qulonglong>{1536ULL << 20} << false << "1 object(s) selected\t1.50 GB";
        QTest::newRow("past 32 bits") << QList<qulonglong>{3ULL << 30, 2ULL << 30} << false
                                      << "2 object(s) selected\t5.00 GB";
        QTest::newRow("zero bytes")
            << QList<qulonglong>{0, 0} << false << "2 object(s) selected\t0 bytes";
        QTest::newRow("folders only")
            << QList<qulonglong>{10, 20, 30} << true << "3 object(s) selected";
    }
    void SelectionSummaryTexts() {
        QFETCH(QList<qulonglong>, sizes);
        QFETCH(bool, folders);
        QFETCH(QString, summary);
        CDaroVizaDlg window;
        std::vector<CResultItem> items{MakeItem("unselected", "/x", 999)};
        for (qulonglong nSize : sizes)
            items.push_back(MakeItem("item", "/x", nSize, folders ? FILE_ATTRIBUTE_DIRECTORY : 0));
        ShowLocalItems(window, items);
        // The rows after the first, selected with the keyboard as one range.
        ListOf(window)->selectRow(1);
        for (int n = 1; n < int(sizes.size()); ++n)
            QTest::keyClick(ListOf(window), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(window.StatusText(0), summary);
    }

    // Select All, Invert Selection and a cleared selection, with their summaries and the
    // commands that depend on the count.
    void SelectAllAndInvert() {
        CDaroVizaDlg window;
        std::vector<CResultItem> items;
        for (int n = 0; n < 12; ++n)
            items.push_back(MakeItem("f" + std::to_string(n), "/x", 50));
        ShowLocalItems(window, items);
        window.Action(ECommand::SelectAll)->trigger();
        QCOMPARE(window.StatusText(0), QStringLiteral("12 object(s) selected\t600 bytes"));
        QVERIFY(!window.Action(ECommand::CopyUrl)->isEnabled());
        SelectRows(window, {0, 5, 6});
        window.Action(ECommand::InvertSelection)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{1, 2, 3, 4, 7, 8, 9, 10, 11}));
        QCOMPARE(window.StatusText(0), QStringLiteral("9 object(s) selected\t450 bytes"));
        window.Action(ECommand::InvertSelection)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{0, 5, 6}));
        ListOf(window)->clearSelection();
        QCOMPARE(window.StatusText(0), QString());
        QVERIFY(!window.Action(ECommand::ShortcutTo)->isEnabled());
    }

    // Size and Modified fit any text they show, so a 5 GiB file (and the largest size there
    // is) shows whole; Name and URL share the width left, and grow with the window.
    void ColumnsFitTheirContent() {
        CDaroVizaDlg window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ShowLocalItems(window, {MakeItem("ubuntu-24.04.1-desktop-amd64.iso", "/srv/mirror/releases",
                                         uint64_t(5) << 30),
                                MakeItem("huge", "/", UINT64_MAX)});
        QTableView* pList = ListOf(window);
        QHeaderView* pHeader = pList->horizontalHeader();
        const int nMargin =
            2 * (pList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pList) + 1);
        auto shownWhole = [&](int nRow, int nColumn) {
            const QString strText = pList->model()->index(nRow, nColumn).data().toString();
            const int nRoom = pHeader->sectionSize(nColumn) - nMargin;
            return pList->fontMetrics().elidedText(strText, Qt::ElideRight, nRoom) == strText;
        };
        QCOMPARE(pList->model()->index(0, COLUMN_SIZE).data().toString(),
                 QStringLiteral("5242881 KB"));
        for (int nRow : {0, 1}) {
            QVERIFY(shownWhole(nRow, COLUMN_SIZE));
            QVERIFY(shownWhole(nRow, COLUMN_MODIFIED));
        }
        QVERIFY(shownWhole(0, COLUMN_NAME));
        QVERIFY(shownWhole(0, COLUMN_FOLDER));
        QCOMPARE(pHeader->sectionSize(COLUMN_NAME), pHeader->sectionSize(COLUMN_FOLDER));
        QVERIFY(pHeader->length() <= pList->viewport()->width());

        const int nNameBefore = pHeader->sectionSize(COLUMN_NAME);
        const int nSizeBefore = pHeader->sectionSize(COLUMN_SIZE);
        window.resize(1400, 768);
        QTRY_VERIFY(pHeader->sectionSize(COLUMN_NAME) > nNameBefore);
        QCOMPARE(pHeader->sectionSize(COLUMN_FOLDER), pHeader->sectionSize(COLUMN_NAME));
        QCOMPARE(pHeader->sectionSize(COLUMN_SIZE), nSizeBefore);
    }

    // On a level (an opened result file): a new column sorts ascending, the same column again
    // reverses; the arrow follows; the first selected item stays selected, alone, in view.
    void SortsALevelAndKeepsTheSelection() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        window.resize(600, 500);
        QAbstractItemModelTester tester(ListOf(window)->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<CResultItem> items = MixedItems();
        for (int n = 0; n < 200; ++n)
            items.push_back(MakeItem("z" + std::to_string(1000 + n), "/data", 5));
        OpenAsResultFile(window, modal, dir, items);
        window.show();
        QCOMPARE(HeaderOf(window)->sortIndicatorSection(), -1);

        SelectRows(window, {3, 1}); // C.doc is the first in row order
        ClickHeader(window, 2);     // Size
        QAbstractItemModel* pModel = ListOf(window)->model();
        QCOMPARE(pModel->index(0, 0).data().toString(), QStringLiteral("docs"));
        QCOMPARE(pModel->index(1, 0).data().toString(), QStringLiteral("z1000"));
        QVERIFY(HeaderOf(window)->isSortIndicatorShown());
        QCOMPARE(HeaderOf(window)->sortIndicatorSection(), 2);
        QCOMPARE(HeaderOf(window)->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(SelectedRows(window), (QList<int>{201}));
        QCOMPARE(pModel->index(201, 0).data().toString(), QStringLiteral("C.doc"));
        QCOMPARE(window.StatusText(0), QStringLiteral("1 object(s) selected\t10 bytes"));
        QVERIFY(ListOf(window)->viewport()->rect().contains(
            ListOf(window)->visualRect(pModel->index(201, 0))));

        ClickHeader(window, 2); // the same column on a finished level: reversed
        QCOMPARE(pModel->index(0, 0).data().toString(), QStringLiteral("b.txt"));
        QCOMPARE(pModel->index(203, 0).data().toString(), QStringLiteral("docs"));
        QCOMPARE(HeaderOf(window)->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(SelectedRows(window), (QList<int>{2}));

        ClickHeader(window, 0); // another column: ascending by name, folders first
        QCOMPARE(ColumnTexts(pModel, 0).mid(0, 4),
                 (QStringList{"docs", "a.txt", "b.txt", "C.doc"}));
        QCOMPARE(HeaderOf(window)->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(SelectedRows(window), (QList<int>{3}));

        // Nothing selected: the list goes to its top.
        ListOf(window)->clearSelection();
        ListOf(window)->scrollToBottom();
        ClickHeader(window, 1);
        QVERIFY(SelectedRows(window).isEmpty());
        QCOMPARE(ListOf(window)->rowAt(0), 0);

        // New Search forgets the sort.
        window.Action(ECommand::NewSearch)->trigger();
        QCOMPARE(HeaderOf(window)->sortIndicatorSection(), -1);
    }

    void TypeAheadFindsFromTheCurrentRowAndWraps() {
        CDaroVizaDlg window;
        ShowLocalItems(window, {MakeItem("bravo"), MakeItem("cat"), MakeItem("beta"),
                                MakeItem("Cab"), MakeItem("alpha")});
        window.show();
        ListOf(window)->setFocus();
        ListOf(window)->setCurrentIndex(ListOf(window)->model()->index(0, 0));
        QTest::keyClicks(ListOf(window), QStringLiteral("ca"));
        QCOMPARE(SelectedRows(window), (QList<int>{1}));
        QTest::keyClicks(ListOf(window), QStringLiteral("b"));
        QCOMPARE(SelectedRows(window), (QList<int>{3})); // "cab" goes on to Cab

        // From the last "b" name on, a new "b" wraps to the first one.
        CDaroVizaDlg other;
        ShowLocalItems(other,
                       {MakeItem("bravo"), MakeItem("cat"), MakeItem("beta"), MakeItem("alpha")});
        other.show();
        ListOf(other)->setCurrentIndex(ListOf(other)->model()->index(2, 0));
        QTest::keyClicks(ListOf(other), QStringLiteral("b"));
        QCOMPARE(SelectedRows(other), (QList<int>{0}));
        QTest::keyClicks(ListOf(other), QStringLiteral("x"));
        QCOMPARE(SelectedRows(other), (QList<int>{0})); // no match changes nothing
    }

    void FindAndFindNextDoNotWrap() {
        CModalRecorder modal;
        CDaroVizaDlg window;
        QVERIFY(!window.Action(ECommand::Find)->isEnabled());
        ShowLocalItems(window, {MakeItem("notes.txt"), MakeItem("play.mp3"), MakeItem("b.TXT"),
                                MakeItem("c.txt")});
        QVERIFY(window.Action(ECommand::Find)->isEnabled());
        QString strOffered;
        AnswerNextModal([&](QWidget* pDialog) {
            strOffered = pDialog->windowTitle();
            pDialog->findChild<QLineEdit*>()->setText(QStringLiteral("  *.TXT "));
            return true;
        });
        window.Action(ECommand::Find)->trigger();
        QCOMPARE(strOffered, QStringLiteral("Find"));
        QCOMPARE(window.FindText(), QStringLiteral("*.TXT"));
        QCOMPARE(SelectedRows(window), (QList<int>{0}));
        window.Action(ECommand::FindNext)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{2}));
        window.Action(ECommand::FindNext)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{3}));
        QVERIFY(modal.m_arrMessages.empty());
        window.Action(ECommand::FindNext)->trigger(); // the last match: no wrap
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].strText,
                 QStringLiteral("Cannot find \"*.TXT\" in the result."));
        QCOMPARE(modal.m_arrMessages[0].icon, QMessageBox::Warning);
        QCOMPARE(SelectedRows(window), (QList<int>{3}));

        // Several selected: from the first selected on, and only the match stays selected.
        SelectRows(window, {1, 3});
        window.Action(ECommand::FindNext)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{2}));
        // Nothing selected: from the top.
        ListOf(window)->clearSelection();
        window.Action(ECommand::FindNext)->trigger();
        QCOMPARE(SelectedRows(window), (QList<int>{0}));

        // Cancel keeps the text; blanks become an empty text that finds nothing, silently.
        QString strSelected;
        AnswerNextModal([&](QWidget* pDialog) {
            strSelected = pDialog->findChild<QLineEdit*>()->selectedText();
            pDialog->findChild<QLineEdit*>()->setText(QStringLiteral("x"));
            return false;
        });
        window.Action(ECommand::Find)->trigger();
        QCOMPARE(strSelected, QStringLiteral("*.TXT"));
        QCOMPARE(window.FindText(), QStringLiteral("*.TXT"));
        AnswerNextModal([](QWidget* pDialog) {
            pDialog->findChild<QLineEdit*>()->setText(QStringLiteral("   "));
            return true;
        });
        window.Action(ECommand::Find)->trigger();
        QCOMPARE(window.FindText(), QString());
        ListOf(window)->clearSelection();
        window.Action(ECommand::FindNext)->trigger();
        QVERIFY(SelectedRows(window).isEmpty());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
    }

    // A search that found nothing enables Find, but there is nothing to find in: no dialog.
    void FindOnAnEmptyListAsksNothing() {
        CDaroVizaDlg window;
        ShowLocalItems(window, {});
        QVERIFY(window.Action(ECommand::Find)->isEnabled());
        window.Action(ECommand::Find)->trigger(); // a dialog would block here
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void ContextMenuPerSelection() {
        CDaroVizaDlg window;
        ShowLocalItems(window, MixedItems());
        QVERIFY(!window.CreateContextMenu(&window));
        SelectRows(window, {0});
        std::unique_ptr<QMenu> pMenu(window.CreateContextMenu(&window));
        QCOMPARE(MenuTexts(pMenu.get()),
                 (QStringList{"Open", "Open Folder", "-", "Create Shortcut on Desktop",
                              "Create Shortcut to...", "-", "Copy URL to Clip&board"}));
        for (QAction* pAction : pMenu->actions())
            QVERIFY(pAction->isEnabled());
        SelectRows(window, {2});
        pMenu.reset(window.CreateContextMenu(&window));
        QCOMPARE(MenuTexts(pMenu.get()),
                 (QStringList{"Open", "-", "Create Shortcut on Desktop", "Create Shortcut to...",
                              "-", "Copy URL to Clip&board"}));
        SelectRows(window, {0, 2, 3});
        pMenu.reset(window.CreateContextMenu(&window));
        QCOMPARE(MenuTexts(pMenu.get()),
                 (QStringList{"Open", "-", "Create Shortcut on Desktop", "Create Shortcut to..."}));
        // An item of the menu runs the window's command.
        CModalRecorder modal;
        pMenu->actions()[3]->trigger();
        QCOMPARE(modal.m_arrDialogs.size(), std::size_t(1));
        QCOMPARE(modal.m_arrDialogs[0].kind, CFileDialogRequest::Folder);
        QCOMPARE(modal.m_arrDialogs[0].strCaption,
                 QStringLiteral("Create Shortcut of the select item(s) to:"));
    }

    // Ctrl+C puts the selected files on the clipboard as a URI list and as "copy" for file
    // managers, in row order, with every byte of the names kept.
    void CopiesLocalResultsAsFiles() {
        CDaroVizaDlg window;
        ShowLocalItems(window, {MakeItem("a b.txt", "/data"), MakeItem("caf\xe9#1", "/data"),
                                MakeItem("sub", "/", 0, FILE_ATTRIBUTE_DIRECTORY)});
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ListOf(window)->setFocus();
        SelectRows(window, {2, 0, 1});
        QTest::keyClick(ListOf(window), Qt::Key_C, Qt::ControlModifier);
        const QMimeData* pData = QGuiApplication::clipboard()->mimeData();
        QVERIFY(pData);
        QCOMPARE(
            pData->data(QStringLiteral("text/uri-list")),
            QByteArray("file:///data/a%20b.txt\r\nfile:///data/caf%E9%231\r\nfile:///sub\r\n"));
        QCOMPARE(pData->data(QStringLiteral("x-special/gnome-copied-files")),
                 QByteArray("copy\nfile:///data/a%20b.txt\nfile:///data/caf%E9%231\nfile:///sub"));
        // A drag carries the same data; rows can be dragged.
        QVERIFY(ListOf(window)->dragEnabled());
        QVERIFY(ListOf(window)->model()->flags(ListOf(window)->model()->index(0, 0)) &
                Qt::ItemIsDragEnabled);
        std::unique_ptr<QMimeData> pDrag(window.CreateFileMimeData());
        QCOMPARE(pDrag->data(QStringLiteral("text/uri-list")),
                 pData->data(QStringLiteral("text/uri-list")));

        // Copy URL: the URL column's text of the one selected item.
        SelectRows(window, {1});
        window.Action(ECommand::CopyUrl)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/data"));
    }

    // Open and Open Folder hand file:// URIs built from the path's bytes to the desktop, on
    // Enter and on a double click; above ten items Open asks first, and No is the default.
    void OpensThroughTheDesktop() {
        CModalRecorder modal;
        CUrlRecorder urls;
        CDaroVizaDlg window;
        std::vector<CResultItem> items{MakeItem("r\xe9sum\xe9 1.pdf", "/home/u"),
                                       MakeItem("x", "/home/u/d")};
        for (int n = 0; n < 10; ++n)
            items.push_back(MakeItem("n" + std::to_string(n), "/n"));
        ShowLocalItems(window, items);
        window.show();
        ListOf(window)->setFocus();
        SelectRows(window, {0});
        QTest::keyClick(ListOf(window), Qt::Key_Return);
        QCOMPARE(urls.m_urls, (QStringList{"file:///home/u/r%E9sum%E9%201.pdf"}));
        QCOMPARE(window.StatusText(1), QStringLiteral("12 file(s) found")); // no search ran

        urls.m_urls.clear();
        const QRect cell = ListOf(window)->visualRect(ListOf(window)->model()->index(1, 1));
        QTest::mouseDClick(ListOf(window)->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(urls.m_urls, (QStringList{"file:///home/u/d/x"}));

        urls.m_urls.clear();
        window.Action(ECommand::OpenFolder)->trigger();
        QCOMPARE(urls.m_urls, (QStringList{"file:///home/u/d"}));

        urls.m_urls.clear();
        SelectRows(window, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        window.Action(ECommand::Open)->trigger();
        QCOMPARE(urls.m_urls.size(), 10);
        QVERIFY(modal.m_arrMessages.empty());

        urls.m_urls.clear();
        window.Action(ECommand::SelectAll)->trigger();
        modal.m_answer = QMessageBox::No;
        window.Action(ECommand::Open)->trigger();
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].strText, QStringLiteral("Open 12 items?"));
        QCOMPARE(modal.m_arrMessages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(modal.m_arrMessages[0].defaultButton, QMessageBox::No);
        QVERIFY(urls.m_urls.isEmpty());
        modal.m_answer = QMessageBox::Yes;
        window.Action(ECommand::Open)->trigger();
        QCOMPARE(urls.m_urls.size(), 12);

        // A desktop with no application for them: one message per command, not per item.
        const QString strNoApplication = QStringLiteral(
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
            "filename extension.");
        modal.m_arrMessages.clear();
        urls.m_nExitCode = kOpenNoApplication;
        SelectRows(window, {0, 1, 2});
        window.Action(ECommand::Open)->trigger();
        window.Action(ECommand::OpenFolder)->trigger();
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(2));
        for (const CMessageRequest& message : modal.m_arrMessages) {
            QCOMPARE(message.strText, strNoApplication);
            QCOMPARE(message.icon, QMessageBox::Warning);
        }
    }

    // Without xdg-open at all, Open says so too (the real desktop call, not a stand-in).
    void OpenWithoutXdgOpenSaysSo() {
        CModalRecorder modal;
        CDaroVizaDlg window;
        ShowLocalItems(window, {MakeItem("a.txt", "/data")});
        QTemporaryDir emptyBin;
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", emptyBin.path().toLocal8Bit());
        SelectRows(window, {0});
        window.Action(ECommand::Open)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(modal.m_arrMessages.size(), std::size_t(1), 9000);
        qputenv("PATH", oldPath);
        QVERIFY(modal.m_arrMessages[0].strText.endsWith(QStringLiteral(
            "There is no application associated\nwith the given filename extension.")));
    }

    // Shortcuts on the desktop (none when there is no desktop folder) and in a chosen folder:
    // one link file per item, escaped, replaced when made again; names that cannot name a file
    // are skipped.
    void WritesShortcuts() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        const std::string strEvil = "evil\nExec=touch pwned";
        ShowLocalItems(window, {MakeItem("report.pdf", "/data"), MakeItem(strEvil, "/data"),
                                MakeItem("..", "/data")});
        const QString strDesktop = QDir::homePath() + QStringLiteral("/Desktop");
        QDir(strDesktop).removeRecursively();
        window.Action(ECommand::SelectAll)->trigger();
        window.Action(ECommand::ShortcutOnDesktop)->trigger();
        QVERIFY(!QDir(strDesktop).exists());

        QVERIFY(QDir().mkpath(strDesktop));
        window.Action(ECommand::ShortcutOnDesktop)->trigger();
        window.Action(ECommand::ShortcutOnDesktop)->trigger(); // replaces
        const std::filesystem::path desktop(strDesktop.toStdString());
        QCOMPARE(std::distance(std::filesystem::directory_iterator(desktop), {}), 2);
        QCOMPARE(ReadBytes((desktop / "Shortcut to report.pdf.desktop").string()),
                 std::string("[Desktop Entry]\nType=Link\nName=report.pdf\n"
                             "URL=file:///data/report.pdf\n"));
        QCOMPARE(ReadBytes((desktop / ("Shortcut to " + strEvil + ".desktop")).string()),
                 std::string("[Desktop Entry]\nType=Link\nName=evil\\nExec=touch pwned\n"
                             "URL=file:///data/evil%0AExec=touch%20pwned\n"));

        modal.AnswerFileDialog(QString::fromStdString(dir.Path().string()));
        SelectRows(window, {0});
        window.Action(ECommand::ShortcutTo)->trigger();
        QVERIFY(std::filesystem::exists(dir.Path() / "Shortcut to report.pdf.desktop"));
        QVERIFY(modal.m_arrMessages.empty());
        QDir(strDesktop).removeRecursively();
    }

    // Above ten items the shortcut commands ask first.
    void ManyShortcutsAskFirst() {
        CTempDir dir;
        CModalRecorder modal;
        CDaroVizaDlg window;
        std::vector<CResultItem> items;
        for (int n = 0; n < 11; ++n)
            items.push_back(MakeItem("f" + std::to_string(n), "/x"));
        ShowLocalItems(window, items);
        window.Action(ECommand::SelectAll)->trigger();
        modal.m_answer = QMessageBox::No;
        modal.AnswerFileDialog(QString::fromStdString(dir.Path().string()));
        window.Action(ECommand::ShortcutTo)->trigger();
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].strText, QStringLiteral("Create 11 shortcuts?"));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
    }
};

TRAWLEX_GUI_TEST_MAIN(ResultListTest)
#include "ResultListTest.moc"
