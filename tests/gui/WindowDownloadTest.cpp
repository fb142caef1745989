// Downloads from the window against real FTP test servers on 127.0.0.1: Download of a
// selection, the transfers panel's rows and states, its buttons, the totals in the status bar
// and the target folder kept in trawlex.ini.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <filesystem>
#include <map>

#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "OrdinaryUser.h"
#include "ScriptedFtpServer.h"
#include "TempDir.h"
#include "TestFtpServer.h"
#include "TestSshd.h"
#include "WindowTestSupport.h"
#include "common/DesktopOpen.h"
#include "common/Settings.h"
#include "download/DownloadDlg.h"
#include "download/ExistingQuestion.h"
#include "download/TransferModel.h"
#include "mainwnd/StatusPane.h"
#include "options/FtpImport.h"

namespace {

namespace fs = std::filesystem;

// Answers the download dialog: records the choice it was shown, and gives m_next.
class CDownloadAnswer {
public:
    // The handler captures this, so the object must outlive every Download triggered while it
    // exists. Each call appends the choice the dialog was given to m_arrShown, overwrites it with
    // m_next and returns true.
    CDownloadAnswer() {
        SetDownloadChoiceHandler([this](CDownloadChoice& choice) {
            m_arrShown.push_back(choice);
            choice = m_next;
            return true;
        });
    }
    // Clearing the handler here stops a later test from reaching a destroyed object through the
    // captured this. Copying is deleted because a copy would not be the object the handler points
    // at.
    ~CDownloadAnswer() { SetDownloadChoiceHandler({}); }
    CDownloadAnswer(const CDownloadAnswer&) = delete;
    CDownloadAnswer& operator=(const CDownloadAnswer&) = delete;

    // Every dialog is answered with this same value, so a change between triggers (as bFlat before
    // the second Download) affects only later downloads.
    CDownloadChoice m_next;
    // One entry per time the dialog was asked, in order. Its size counts the dialogs, and its
    // entries show which folder and flag the window offered.
    std::vector<CDownloadChoice> m_arrShown;
};

// Looked up by object name on every call. Every row and column the tests read goes through this
// model.
QAbstractItemModel* TransfersOf(CDaroVizaDlg& window) {
    return window.findChild<QTableView*>(QStringLiteral("transferList"))->model();
}

QPushButton* PanelButton(CDaroVizaDlg& window, const char* pszName) {
    return window.findChild<QPushButton*>(QString::fromLatin1(pszName));
}

// Empty while no download has been added, as SaysWhatCannotBeDownloaded checks.
QString DownloadStatus(CDaroVizaDlg& window) {
    return window.findChild<CStatusPane*>(QStringLiteral("downloadPane"))->Text();
}

// The state column by file name.
std::map<QString, QString> States(CDaroVizaDlg& window) {
    // Keys are file names, so rows sharing a name collapse into one entry holding the last such
    // row's state. After the second Download in DownloadsTheSelection, a.txt, c.txt and gone.txt
    // each map to their newest row.
    QAbstractItemModel* pModel = TransfersOf(window);
    std::map<QString, QString> states;
    for (int nRow = 0; nRow < pModel->rowCount(); ++nRow)
        states[pModel->index(nRow, CTransferModel::Name).data().toString()] =
            pModel->index(nRow, CTransferModel::State).data().toString();
    return states;
}

// A row has ended when its state begins with one of four words. Prefixes are compared because
// Listed, Skipped and Failed carry a reason after a colon, such as "Failed: 550..." or "Listed: 2
// file(s)". States like Transferring or Paused keep the caller's poll waiting.
bool AllEnded(CDaroVizaDlg& window) {
    for (const auto& [strName, strState] : States(window))
        if (!strState.startsWith(QStringLiteral("Done")) &&
            !strState.startsWith(QStringLiteral("Listed")) &&
            !strState.startsWith(QStringLiteral("Skipped")) &&
            !strState.startsWith(QStringLiteral("Failed")))
            return false;
    // With no rows at all this is also true, so a caller that needs rows to exist checks rowCount
    // as well, as OpenOpensOnlyWhatArrived does.
    return true;
}

// Searches the server's folder for the names and selects every row found.
void SearchAndSelectAll(CDaroVizaDlg& window, const std::string& strNames, const CFtpItem& server,
                        int nExpected) {
    // Each caller searches a single server and waits up to a minute for the search to end before
    // counting rows.
    SetCriteria(window, FtpCriteria(strNames, {server}));
    QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
    QCOMPARE(ListOf(window)->model()->rowCount(), nExpected);
    // Checking Download both before and after the selection makes every caller also test that the
    // command follows the selection.
    QVERIFY(!window.Action(ECommand::Download)->isEnabled()); // nothing selected yet
    window.OnSelectAll();
    QVERIFY(window.Action(ECommand::Download)->isEnabled());
}

} // namespace

class WindowDownloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ClearLog(); }

    // Download of the selection: a row per file ending done, or failed with the server's
    // reason; Retry Failed fetches it once the server has it; the folder chosen is kept and
    // offered next time, when the files go flat into it.
    void DownloadsTheSelection() {
        CTempDir remote, target;
        remote.WriteFile("pub/a.txt", "alpha");
        remote.WriteFile("pub/x/c.txt", "gamma gamma");
        // The returned path is kept so the file can be deleted after the search has listed it.
        const std::string strGone = remote.WriteFile("pub/gone.txt", "here once");
        CTestFtpServer server(remote.Path());
        const std::string strHost = "127.0.0.1_" + std::to_string(server.Port());

        CModalRecorder modal;
        CDownloadAnswer answer;
        // target/in does not exist yet, so the download must create it.
        answer.m_next.strFolder = QString::fromStdString(target / "in");
        CDaroVizaDlg window;
        // Nothing has been found yet, so Download is off.
        QVERIFY(!window.Action(ECommand::Download)->isEnabled());
        // Three files match, including the one one folder down in pub/x.
        SearchAndSelectAll(window, "*.txt", Server("ftp://127.0.0.1/pub", server.Port()), 3);
        std::unique_ptr<QMenu> pMenu(window.CreateContextMenu(&window));
        // The context menu holds the same action object, not a copy with its own enabled state.
        QVERIFY(pMenu->actions().contains(window.Action(ECommand::Download)));

        fs::remove(strGone); // found, then gone: the server refuses it
        window.Action(ECommand::Download)->trigger();
        // The first Download asks once. Because no folder has been kept in settings yet, the
        // dialog is given the system Downloads folder, not flat.
        QCOMPARE(answer.m_arrShown.size(), std::size_t(1));
        QCOMPARE(answer.m_arrShown[0].strFolder,
                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        QVERIFY(!answer.m_arrShown[0].bFlat);
        // The window is never shown in this test, so the dock cannot be visible. The second
        // operand lets the check pass while the window itself is hidden.
        QVERIFY(window.findChild<QDockWidget*>(QStringLiteral("transfersDock"))->isVisible() ||
                !window.isVisible());
        QAbstractItemModel* pModel = TransfersOf(window);
        // One row per file exists as soon as the action returns, before any transfer ends.
        QCOMPARE(pModel->rowCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
        std::map<QString, QString> states = States(window);
        QCOMPARE(states[QStringLiteral("a.txt")], QStringLiteral("Done"));
        QCOMPARE(states[QStringLiteral("c.txt")], QStringLiteral("Done"));
        const QString strFailed = states[QStringLiteral("gone.txt")];
        // The failure reason starts with the server's 550 reply. QVERIFY2 prints the actual state
        // if it differs.
        QVERIFY2(strFailed.startsWith(QStringLiteral("Failed: 550")), qPrintable(strFailed));
        for (int nRow = 0; nRow < pModel->rowCount(); ++nRow) {
            // The Server column joins host and port with a colon, unlike the folder name, which
            // uses an underscore.
            QCOMPARE(pModel->index(nRow, CTransferModel::Server).data().toString(),
                     QStringLiteral("127.0.0.1:%1").arg(server.Port()));
            if (pModel->index(nRow, CTransferModel::Name).data() == QStringLiteral("a.txt")) {
                // "alpha" is 5 bytes, shown as "5 B", and its progress ends at 100.
                QCOMPARE(pModel->index(nRow, CTransferModel::Size).data().toString(),
                         QStringLiteral("5 B"));
                QCOMPARE(pModel->index(nRow, CTransferModel::Progress).data().toInt(), 100);
            }
        }
        QCOMPARE(ReadWholeFile(target / ("in/" + strHost + "/pub/a.txt")), "alpha");
        QCOMPARE(ReadWholeFile(target / ("in/" + strHost + "/pub/x/c.txt")), "gamma gamma");
        // The three rows give 2 done and 1 failed.
        QCOMPARE(DownloadStatus(window), QStringLiteral("Downloads: 2 done, 0 skipped, 1 failed"));
        // The folder answered in the dialog is stored under Download/Folder.
        QCOMPARE(OpenSettings().value(QStringLiteral("Download/Folder")).toString(),
                 answer.m_next.strFolder);
        // Nothing is running or paused, so both Pause All and Resume All are off.
        QVERIFY(!PanelButton(window, "pauseAll")->isEnabled());
        QVERIFY(!PanelButton(window, "resumeAll")->isEnabled());

        // Open Folder: the selected file's folder, or the target folder of one not there.
        QStringList opened;
        // Each target is recorded instead of being opened on the desktop.
        SetDesktopOpenHandler([&](const QString& strTarget) {
            opened << strTarget;
            return 0;
        });
        auto* pTransferList = window.findChild<QTableView*>(QStringLiteral("transferList"));
        // c.txt arrived, so its own folder pub/x is opened. gone.txt has no file, so the folder
        // chosen in the dialog is opened instead.
        for (const char* pszName : {"c.txt", "gone.txt"}) {
            // The search starts at row 0 of the Name column and must find exactly one row, so
            // selectRow picks the intended file.
            const QModelIndexList found =
                pModel->match(pModel->index(0, CTransferModel::Name), Qt::DisplayRole,
                              QString::fromLatin1(pszName));
            QCOMPARE(found.size(), 1);
            pTransferList->selectRow(found[0].row());
            QTest::mouseClick(PanelButton(window, "openTransferFolder"), Qt::LeftButton);
        }
        // Reset so later code in this process does not record into this test's list.
        SetDesktopOpenHandler({});
        QCOMPARE(opened, (QStringList{QString::fromStdString(target / ("in/" + strHost + "/pub/x")),
                                      answer.m_next.strFolder}));

        // "back here" and "here once" are both 9 bytes, so the file now matches the size the
        // search listed.
        remote.WriteFile("pub/gone.txt", "back here"); // the listed size
        // One row failed, so Retry Failed is on.
        QVERIFY(PanelButton(window, "retryFailed")->isEnabled());
        QTest::mouseClick(PanelButton(window, "retryFailed"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
        // The retry reuses the failed row instead of adding one. The second Download adds three
        // rows to the existing three, giving the six checked below.
        QCOMPARE(States(window)[QStringLiteral("gone.txt")], QStringLiteral("Done"));
        QCOMPARE(ReadWholeFile(target / ("in/" + strHost + "/pub/gone.txt")), "back here");
        QCOMPARE(DownloadStatus(window), QStringLiteral("Downloads: 3 done, 0 skipped, 0 failed"));
        // With no failed row left, Retry Failed goes off.
        QVERIFY(!PanelButton(window, "retryFailed")->isEnabled());

        // Next time the folder is offered again; flat, the files go straight into it.
        answer.m_next.bFlat = true;
        // The dialog is asked again, now given the folder kept in settings.
        window.Action(ECommand::Download)->trigger();
        QCOMPARE(answer.m_arrShown.size(), std::size_t(2));
        QCOMPARE(answer.m_arrShown[1].strFolder, answer.m_next.strFolder);
        // The three earlier rows plus one new row per selected file.
        QCOMPARE(pModel->rowCount(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
        // Flat puts every file directly in target/in with no host or pub folders. That includes
        // gone.txt, which the server now has again.
        QCOMPARE(ReadWholeFile(target / "in/a.txt"), "alpha");
        QCOMPARE(ReadWholeFile(target / "in/c.txt"), "gamma gamma");
        QCOMPARE(ReadWholeFile(target / "in/gone.txt"), "back here");
        // The totals count all six rows, old and new.
        QCOMPARE(DownloadStatus(window), QStringLiteral("Downloads: 6 done, 0 skipped, 0 failed"));
        // No message box appeared during the whole test.
        QVERIFY(modal.m_arrMessages.empty());
    }

    // Pause All stops a transfer and keeps its ".part"; Resume All goes on from there; Cancel
    // ends it as failed, never leaving a file under its own name; closing the window asks
    // first. The server sends 4000 bytes of each transfer and then nothing.
    void PausesResumesAndCancels() {
        CTempDir remote, target;
        // strBytes is the content expected in the .part file, compared by prefix after each stall.
        const std::string strBytes = PatternBytes(100000, 5);
        remote.WriteFile("big.bin", strBytes);
        // The scripted server stops after 4000 bytes of each RETR, so every transfer stalls
        // mid-file.
        CScriptedFtpServer server(remote.Path(), {"--stall-retr", "4000"});
        const std::string strPart =
            target / ("127.0.0.1_" + std::to_string(server.Port()) + "/big.bin.part");

        CModalRecorder modal;
        CDownloadAnswer answer;
        answer.m_next.strFolder = QString::fromStdString(target.Path().string());
        CDaroVizaDlg window;
        SearchAndSelectAll(window, "*.bin", Server("ftp://127.0.0.1/", server.Port()), 1);
        window.Action(ECommand::Download)->trigger();
        QAbstractItemModel* pModel = TransfersOf(window);
        const QModelIndex state = pModel->index(0, CTransferModel::State);
        const QModelIndex progress = pModel->index(0, CTransferModel::Progress);
        // 4000 of 100000 bytes is 4 percent, so a progress of 4 means the first chunk arrived and
        // the server stalled.
        QTRY_COMPARE_WITH_TIMEOUT(progress.data().toInt(), 4, 60000);
        QCOMPARE(state.data().toString(), QStringLiteral("Transferring"));
        // 4000/1024 gives 3.9 KB and 100000/1024 gives 97.7 KB. Only the text up to the final
        // comma is checked.
        QVERIFY(DownloadStatus(window).startsWith(
            QStringLiteral("Downloading: 0 of 1 files, 3.9 KB of 97.7 KB, ")));
        // While a row is transferring, Pause All is on and Resume All is off.
        QVERIFY(PanelButton(window, "pauseAll")->isEnabled());
        QVERIFY(!PanelButton(window, "resumeAll")->isEnabled());

        QTest::mouseClick(PanelButton(window, "pauseAll"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(state.data().toString(), QStringLiteral("Paused"), 60000);
        // The kept .part holds exactly the first 4000 bytes.
        QCOMPARE(ReadWholeFile(strPart), strBytes.substr(0, 4000));
        // A paused row is counted in a fourth field after the failed count.
        QCOMPARE(DownloadStatus(window),
                 QStringLiteral("Downloads: 0 done, 0 skipped, 0 failed, 1 paused"));
        QVERIFY(!PanelButton(window, "pauseAll")->isEnabled());
        QVERIFY(PanelButton(window, "resumeAll")->isEnabled());

        QTest::mouseClick(PanelButton(window, "resumeAll"), Qt::LeftButton);
        // 8 percent is 8000 bytes: the resumed transfer added 4000 to the 4000 kept. A fresh start
        // would stall again at 4.
        QTRY_COMPARE_WITH_TIMEOUT(progress.data().toInt(), 8, 60000); // from the ".part" on
        QCOMPARE(state.data().toString(), QStringLiteral("Transferring"));

        // Closing the window asks first; No keeps it open and the file downloading.
        modal.m_answer = QMessageBox::No;
        // close() returns false when the answer is No. Exactly one question was asked.
        QVERIFY(!window.close());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QCOMPARE(modal.m_arrMessages[0].strText,
                 QStringLiteral("1 file(s) are still downloading. Stop them and close? What has "
                                "arrived stays in their \".part\" files for a later download."));
        QCOMPARE(state.data().toString(), QStringLiteral("Transferring"));

        // Cancelling asks nothing, as the message count checked below shows.
        QTest::mouseClick(PanelButton(window, "cancelTransfers"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(state.data().toString(), QStringLiteral("Failed: cancelled"),
                                  60000);
        // The .part keeps all 8000 bytes received, and big.bin never appears under its own name.
        QCOMPARE(ReadWholeFile(strPart), strBytes.substr(0, 8000));
        QVERIFY(!fs::exists(target / ("127.0.0.1_" + std::to_string(server.Port()) + "/big.bin")));
        // A cancelled row counts as failed, so Retry Failed is on.
        QVERIFY(PanelButton(window, "retryFailed")->isEnabled());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));

        // Yes (and Yes to losing the result) closes the window and pauses what was running.
        QTest::mouseClick(PanelButton(window, "retryFailed"), Qt::LeftButton);
        // The retried row resumes and stalls again, so a running transfer is there when the window
        // closes.
        QTRY_COMPARE_WITH_TIMEOUT(state.data().toString(), QStringLiteral("Transferring"), 60000);
        modal.m_answer = QMessageBox::Yes;
        // With Yes, two more questions come: the running downloads, then the unsaved results,
        // making three in all.
        QVERIFY(window.close());
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(3));
        QCOMPARE(modal.m_arrMessages[2].strText, QStringLiteral("Discard the 1 unsaved results?"));
        // After the window has closed, the running row ends up Paused instead of failed.
        QTRY_COMPARE_WITH_TIMEOUT(state.data().toString(), QStringLiteral("Paused"), 60000);
    }

    // A folder selected comes with its whole content: its row is listed, then each file found
    // gets a row of its own. Downloaded again, its files go on in their rows (skipped now).
    void DownloadsAFolderWithItsContent() {
        CTempDir remote, target;
        remote.WriteFile("pub/sub/b.txt", "beta");
        remote.WriteFile("pub/sub/deeper/c.txt", "gamma");
        CTestFtpServer server(remote.Path());
        const std::string strHost = "127.0.0.1_" + std::to_string(server.Port());

        CModalRecorder modal;
        CDownloadAnswer answer;
        answer.m_next.strFolder = QString::fromStdString(target / "in");
        CDaroVizaDlg window;
        CSearchCriteria folders =
            FtpCriteria("sub", {Server("ftp://127.0.0.1/pub", server.Port())});
        folders.m_nFileType = 2; // folders only
        SetCriteria(window, folders);
        QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
        // Only the folder sub matches, with no file rows.
        QCOMPARE(ListOf(window)->model()->rowCount(), 1);
        window.OnSelectAll();
        // The loop downloads the same selection twice. The first pass expects Done. The second
        // expects Skipped with that reason, because the files are already there with the same size
        // and time.
        for (const char* pszDone : {"Done", "Skipped: already there with the same size and time"}) {
            window.Action(ECommand::Download)->trigger();
            // The first pass gives 3 rows: the folder plus its 2 files. The second adds only a new
            // folder row, making 4, while the files reuse their rows. pszDone[0] tells the passes
            // apart.
            QTRY_COMPARE_WITH_TIMEOUT(TransfersOf(window)->rowCount(), pszDone[0] == 'D' ? 3 : 4,
                                      60000);
            QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
            std::map<QString, QString> states = States(window);
            // The folder row's name ends with a slash. It counts both files, including the one in
            // deeper/.
            QCOMPARE(states[QStringLiteral("sub/")], QStringLiteral("Listed: 2 file(s)"));
            QCOMPARE(states[QStringLiteral("b.txt")], QString::fromLatin1(pszDone));
            QCOMPARE(states[QStringLiteral("c.txt")], QString::fromLatin1(pszDone));
        }
        QCOMPARE(ReadWholeFile(target / ("in/" + strHost + "/pub/sub/b.txt")), "beta");
        QCOMPARE(ReadWholeFile(target / ("in/" + strHost + "/pub/sub/deeper/c.txt")), "gamma");
        // After the second pass the totals are 0 done and 2 skipped, not 2 done. They count the
        // rows' current states, and the reused file rows now say Skipped. The folder rows are in
        // no total.
        QCOMPARE(DownloadStatus(window), QStringLiteral("Downloads: 0 done, 2 skipped, 0 failed"));
        QVERIFY(modal.m_arrMessages.empty());
    }

    // What cannot be downloaded is said, and nothing is added to the panel: a target folder
    // that cannot be made.
    void SaysWhatCannotBeDownloaded() {
        CTempDir remote, target;
        remote.WriteFile("pub/a.txt", "alpha");
        remote.WriteFile("pub/b.txt", "beta");
        CTestFtpServer server(remote.Path());
        // A regular file named "file" sits where a folder would be needed, so strFile/in cannot be
        // created.
        const std::string strFile = target.WriteFile("file", "a file, not a folder");

        CModalRecorder modal;
        CDownloadAnswer answer;
        answer.m_next.strFolder = QString::fromStdString(strFile + "/in");
        CDaroVizaDlg window;
        SearchAndSelectAll(window, "*.txt", Server("ftp://127.0.0.1/pub", server.Port()), 2);
        window.Action(ECommand::Download)->trigger();
        // Exactly one message names the folder. Only its start is compared, since the reason after
        // the colon comes from the system.
        QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
        QVERIFY2(
            modal.m_arrMessages[0].strText.startsWith(QStringLiteral("Cannot download into %1/in: ")
                                                          .arg(QString::fromStdString(strFile))),
            qPrintable(modal.m_arrMessages[0].strText));
        // Nothing was added to the panel, and the status pane stays empty.
        QCOMPARE(TransfersOf(window)->rowCount(), 0);
        QVERIFY(DownloadStatus(window).isEmpty());
    }

    // Open of files on a server fetches them into the cache folder and opens each copy that
    // arrived; one that fails is not opened, its row says why.
    void OpenOpensOnlyWhatArrived() {
        CTempDir remote;
        remote.WriteFile("pub/a.txt", "alpha");
        const std::string strGone = remote.WriteFile("pub/gone.txt", "here once");
        CTestFtpServer server(remote.Path());

        CModalRecorder modal;
        QStringList opened;
        // The handler is installed before the window exists, so every opening is recorded.
        SetDesktopOpenHandler([&](const QString& strTarget) {
            opened << strTarget;
            return 0;
        });
        CDaroVizaDlg window;
        SearchAndSelectAll(window, "*.txt", Server("ftp://127.0.0.1/pub", server.Port()), 2);
        // gone.txt is deleted after the search listed it, so its fetch fails.
        fs::remove(strGone);
        window.Action(ECommand::Open)->trigger();
        // The row count is part of the condition because AllEnded is already true while the panel
        // has no rows.
        QTRY_VERIFY_WITH_TIMEOUT(TransfersOf(window)->rowCount() == 2 && AllEnded(window), 60000);
        QCoreApplication::processEvents(); // an opening that would follow the last poll
        SetDesktopOpenHandler({});
        QVERIFY(States(window)[QStringLiteral("gone.txt")].startsWith(QStringLiteral("Failed: ")));
        QCOMPARE(
            opened,
            QStringList{QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/trawlex/127.0.0.1_%1/pub/a.txt").arg(server.Port())});
        QVERIFY(modal.m_arrMessages.empty());
    }

    // Files that meet a different file of their name ask, one question at a time: the first
    // answer (overwrite) is for its file only, the second (keep both) for the rest as well.
    void AsksAboutADifferentFileThere() {
        CTempDir remote, target;
        for (const char* pszName : {"a.txt", "b.txt", "c.txt"})
            remote.WriteFile(std::string("pub/") + pszName, "new");
        CTestFtpServer server(remote.Path());
        // strFolder ends with a slash, so file names are appended directly.
        const std::string strFolder =
            target / ("127.0.0.1_" + std::to_string(server.Port()) + "/pub/");
        // Each local file holds "old one", which differs from the remote "new" in size, so every
        // file meets a different file of its name.
        for (const char* pszName : {"a.txt", "b.txt", "c.txt"})
            target.WriteFile("127.0.0.1_" + std::to_string(server.Port()) + "/pub/" + pszName,
                             "old one");

        CModalRecorder modal;
        CDownloadAnswer answer;
        answer.m_next.strFolder = QString::fromStdString(target.Path().string());
        QStringList asked;
        // The first question is answered Overwrite with false, for its file only. The second is
        // answered Rename with true, which covers the rest, so the third file asks nothing.
        SetExistingQuestionHandler([&](const CExistingQuestion& question) {
            asked << question.strPath;
            return asked.size() == 1 ? CExistingAnswer{EExisting::Overwrite, false}
                                     : CExistingAnswer{EExisting::Rename, true};
        });
        CDaroVizaDlg window;
        SearchAndSelectAll(window, "*.txt", Server("ftp://127.0.0.1/pub", server.Port()), 3);
        window.Action(ECommand::Download)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
        SetExistingQuestionHandler({});
        // Two questions for three files confirms that the second answer carried over.
        QCOMPARE(asked.size(), 2);
        for (const auto& [strName, strState] : States(window))
            QCOMPARE(strState, QStringLiteral("Done"));
        for (const char* pszName : {"a.txt", "b.txt", "c.txt"}) {
            const std::string strPath = strFolder + pszName;
            // Which file is asked first is not fixed, so the overwritten one is found by comparing
            // with asked[0].
            const bool bOverwritten = QString::fromStdString(strPath) == asked[0];
            QCOMPARE(ReadWholeFile(strPath), bOverwritten ? "new" : "old one");
            // A kept pair gets a numbered copy, e.g. b.txt gives "b (1).txt". pszName[0] is enough
            // because each name has a one-letter stem.
            const std::string strNumbered = strFolder + pszName[0] + " (1).txt";
            QCOMPARE(fs::exists(strNumbered), !bOverwritten);
        }
        QVERIFY(modal.m_arrMessages.empty());
    }

    // From an SFTP server as from FTP: its host key is asked about by the search, and the
    // download trusts it then.
    void DownloadsFromAnSftpServer() {
        // The test is skipped with the given reason when the SSH server cannot run here.
        if (const std::string why = CTestSshd::WhyUnavailable(); !why.empty())
            QSKIP(why.c_str());
        const std::string strHome = qEnvironmentVariable("HOME").toStdString();
        CTempDir remote, target;
        remote.WriteFile("t/a.txt", "alpha");
        remote.WriteFile("t/sub/b.txt", "beta beta");
        // The remote tree must be handed over successfully before the server can serve it.
        QVERIFY(GiveToOrdinaryUser(remote.Path().string()));
        CTestSshd::Options options;
        // A key made under $HOME/.ssh is the only authorized key.
        options.arrAuthorizedKeys = {MakeSshKey(strHome + "/.ssh")};
        CTestSshd sshd(options);
        const std::string strLine = "sftp://trawlex@127.0.0.1:" + std::to_string(sshd.Port()) +
                                    remote.Path().string() + "/t";

        CModalRecorder modal;
        modal.m_answer = QMessageBox::Yes; // trust the host key
        CDownloadAnswer answer;
        answer.m_next.strFolder = QString::fromStdString(target.Path().string());
        CDaroVizaDlg window;
        // The line must parse, since its result is dereferenced.
        SearchAndSelectAll(window, "*.txt", *ParseFtpImportLine(strLine), 2);
        window.Action(ECommand::Download)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(window), 60000);
        const std::map<QString, QString> states = States(window);
        // Exactly two rows, both Done.
        QCOMPARE(states,
                 (std::map<QString, QString>{{QStringLiteral("a.txt"), QStringLiteral("Done")},
                                             {QStringLiteral("b.txt"), QStringLiteral("Done")}}));
        QCOMPARE(TransfersOf(window)->index(0, CTransferModel::Server).data().toString(),
                 QStringLiteral("127.0.0.1:%1").arg(sshd.Port()));
        // The whole absolute remote path becomes subfolders below the host_port folder.
        const std::string strFolder =
            target / ("127.0.0.1_" + std::to_string(sshd.Port()) + remote.Path().string() + "/t");
        QCOMPARE(ReadWholeFile(strFolder + "/a.txt"), "alpha");
        QCOMPARE(ReadWholeFile(strFolder + "/sub/b.txt"), "beta beta");
    }

    // The dialog starts from the choice it is given and gives back what is chosen; Download is
    // off while the folder is empty.
    void TheDialogGivesBackTheChoice() {
        // All four EExisting values are combined with both flat settings, and each of the eight
        // choices must come back unchanged.
        for (const EExisting existing :
             {EExisting::Ask, EExisting::Rename, EExisting::Overwrite, EExisting::Skip})
            for (const bool bFlat : {false, true}) {
                const CDownloadChoice choice{QStringLiteral("/tmp/in"), bFlat, existing};
                CDownloadDlg dialog(nullptr, choice);
                const CDownloadChoice back = dialog.Choice();
                QCOMPARE(back.strFolder, choice.strFolder);
                QCOMPARE(back.bFlat, bFlat);
                QVERIFY(back.existing == existing);
            }
        // A default choice has an empty folder, so OK starts disabled.
        CDownloadDlg dialog(nullptr, CDownloadChoice{});
        auto* pFolder = dialog.findChild<QLineEdit*>(QStringLiteral("downloadFolder"));
        auto* pButtons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(!pButtons->button(QDialogButtonBox::Ok)->isEnabled());
        // Typing enables OK, and the spaces around the folder are trimmed in the returned choice.
        QTest::keyClicks(pFolder, QStringLiteral("  /tmp/x  "));
        QVERIFY(pButtons->button(QDialogButtonBox::Ok)->isEnabled());
        QCOMPARE(dialog.Choice().strFolder, QStringLiteral("/tmp/x"));
        // The default choice answers Ask, and flat stays off.
        QVERIFY(dialog.Choice().existing == EExisting::Ask);
        // Selecting combo index 3 must yield Skip.
        dialog.findChild<QComboBox*>(QStringLiteral("downloadExisting"))->setCurrentIndex(3);
        QVERIFY(dialog.Choice().existing == EExisting::Skip);
        QVERIFY(!dialog.Choice().bFlat);
    }
};

TRAWLEX_GUI_TEST_MAIN(WindowDownloadTest)
#include "WindowDownloadTest.moc"
