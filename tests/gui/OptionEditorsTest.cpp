/*
 * Drives the options sheet's FTP server list and folder list through their buttons, entry dialogs
 * and file load and save. For each test, init builds and shows a fresh COptionSheet, starts a
 * CMessageCapture and installs a file-dialog handler; cleanup undoes all three. The handler
 * records every request and answers with m_strFileAnswer. Modal entry dialogs are answered through
 * WithDialog, which queues its answer before opening the dialog. Results are checked on the
 * widgets' rows and selection, and through Saved, which reads the sheet back into a
 * CSearchCriteria.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <optional>

#include "FileBytes.h"
#include "GuiTestEnvironment.h"
#include "OptionTestSupport.h"
#include "common/FileDialogs.h"
#include "options/NumberEdit.h"
#include "options/OptionSheet.h"
#include "options/SearchCriteria.h"

namespace {

// Runs trigger, which is to open a modal dialog, and answers that dialog with answer as soon
// as it shows. False when no dialog was open.
bool WithDialog(const std::function<void()>& trigger, const std::function<void(QDialog*)>& answer) {
    // The flag stays false when the timer finds no modal widget, so a button that opened no dialog
    // fails the caller's QVERIFY.
    bool bAnswered = false;
    // The timer is queued before the trigger because the trigger blocks inside the dialog's exec
    // loop. The zero-delay timer fires from that loop once the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            bAnswered = true;
            answer(pDialog);
        }
    });
    trigger();
    // When the trigger opened no dialog, the queued timer still has to run here before bAnswered
    // is read and the references it captured go out of scope.
    QCoreApplication::processEvents(); // a timer not run by a dialog's loop runs here
    return bAnswered;
}

// Types strText into a text or number field, as the user would.
void SetText(QDialog* pDialog, const char* pszName, const QString& strText) {
    // Clearing first makes the typed keys replace the old text instead of being added to it. A
    // number field is cleared as a spin box and any other field as a line edit, both looked up by
    // the same name.
    auto* pField = Find<QWidget>(pDialog, pszName);
    if (auto* pNumber = qobject_cast<QAbstractSpinBox*>(pField))
        pNumber->clear();
    else
        Find<QLineEdit>(pDialog, pszName)->clear();
    QTest::keyClicks(pField, strText);
}

void ClickOk(QDialog* pDialog) {
    auto* pButtons = pDialog->findChild<QDialogButtonBox*>();
    // Clicking the real OK button runs the dialog's own accept path, so its checks run as they
    // would for a user.
    pButtons->button(QDialogButtonBox::Ok)->click();
}

} // namespace

// The folder list and the FTP server list with their entry dialogs, selection rules and files.
class OptionEditorsTest : public QObject {
    Q_OBJECT
private:
    // Owned by the test object between init and cleanup, which creates and deletes it for every
    // test.
    COptionSheet* m_pSheet = nullptr;
    QTreeWidget* m_pServers = nullptr;
    QListWidget* m_pFolders = nullptr;
    // Kept optional so init can start a fresh capture and cleanup can end it, which limits each
    // capture to one test.
    std::optional<CMessageCapture> m_messages;
    // Every file dialog request the sheet makes is appended here in order, so tests index it by
    // call count.
    QList<CFileDialogRequest> m_arrFileRequests;
    // The path the file-dialog handler returns. An empty string makes the sheet behave as if the
    // dialog was cancelled.
    QString m_strFileAnswer;
    // A temporary folder for the files the tests save and load. It lives as long as the test
    // object.
    QTemporaryDir m_dir;

    // Passing true writes the widgets into the criteria. A refusal ends the whole run, since no
    // later comparison could mean anything.
    CSearchCriteria Saved() {
        CSearchCriteria criteria;
        if (!m_pSheet->ExchangeCriteria(criteria, true))
            qFatal("the sheet refused to save");
        return criteria;
    }
    QStringList ServerRow(int nRow) const {
        QStringList arrTexts;
        // The four columns hold host, port, passive ("Yes"/"No") and user or "Anonymous", as the
        // row comparisons show.
        for (int nColumn = 0; nColumn < 4; ++nColumn)
            arrTexts.append(m_pServers->topLevelItem(nRow)->text(nColumn));
        return arrTexts;
    }
    QList<int> SelectedServerRows() const {
        QList<int> arrRows;
        for (QTreeWidgetItem* pItem : m_pServers->selectedItems())
            arrRows.append(m_pServers->indexOfTopLevelItem(pItem));
        // Sorted, so the comparisons do not depend on the order selectedItems() returns.
        std::sort(arrRows.begin(), arrRows.end());
        return arrRows;
    }
    QStringList FolderRows() const {
        QStringList arrTexts;
        for (int i = 0; i < m_pFolders->count(); ++i)
            arrTexts.append(m_pFolders->item(i)->text());
        return arrTexts;
    }
    void Click(const char* pszButton) {
        Find<QPushButton>(m_pSheet, QString::fromLatin1(pszButton))->click();
    }
    void LoadServers(const CFtpServerList& servers) {
        CSearchCriteria criteria;
        criteria.m_ftpServers = servers;
        // Passing false loads the criteria into the sheet. Only the server list is filled; every
        // other criterion keeps its default.
        m_pSheet->ExchangeCriteria(criteria, false);
    }
    void DoubleClick(QAbstractItemView* pView, const QModelIndex& index) {
        const QPoint center = pView->visualRect(index).center();
        // A single click selects the item under the centre point first. The double click then
        // opens the editor for that item.
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, {}, center);
        QTest::mouseDClick(pView->viewport(), Qt::LeftButton, {}, center);
    }

private Q_SLOTS:
    void init() {
        m_messages.emplace();
        m_arrFileRequests.clear();
        // Any file dialog the sheet opens returns at once with the current m_strFileAnswer instead
        // of showing.
        SetFileDialogHandler([this](const CFileDialogRequest& request) {
            m_arrFileRequests.append(request);
            return m_strFileAnswer;
        });
        m_pSheet = new COptionSheet;
        m_pSheet->resize(640, 300);
        m_pSheet->show();
        // The sheet is shown and exposed so that visualRect, mouse clicks and the scroll bar range
        // work on real geometry.
        QVERIFY(QTest::qWaitForWindowExposed(m_pSheet));
        m_pServers = Find<QTreeWidget>(m_pSheet, "serverList");
        m_pFolders = Find<QListWidget>(m_pSheet, "folderList");
    }
    void cleanup() {
        delete m_pSheet;
        m_messages.reset();
        // An empty handler drops the lambda, so no handler keeps a pointer to this test object.
        SetFileDialogHandler({});
    }

    void AddServerRefusesABadPortAndNormalisesTheHost() {
        QVERIFY(WithDialog(
            [&] { Click("addServerButton"); },
            [&](QDialog* pDialog) {
                // The dialog opens with port 21 and anonymous login, which keeps the user and
                // password fields disabled until the user-name radio is chosen.
                QCOMPARE(pDialog->windowTitle(), QString("Add Ftp Server Item"));
                QCOMPARE(Find<CNumberEdit>(pDialog, "portEdit")->text(), QString("21"));
                QVERIFY(Find<QRadioButton>(pDialog, "anonymousRadio")->isChecked());
                QVERIFY(!Find<QLineEdit>(pDialog, "userEdit")->isEnabled());
                QVERIFY(!Find<QLineEdit>(pDialog, "passwordEdit")->isEnabled());
                Find<QRadioButton>(pDialog, "userNameRadio")->click();
                QVERIFY(Find<QLineEdit>(pDialog, "userEdit")->isEnabled());
                QVERIFY(Find<QLineEdit>(pDialog, "passwordEdit")->isEnabled());
                QCOMPARE(Find<QLineEdit>(pDialog, "passwordEdit")->echoMode(), QLineEdit::Password);
                // Blanks typed or pasted around the host go; a password keeps its own.
                SetText(pDialog, "hostEdit", " \tDemo.example.org/pub/ ");
                SetText(pDialog, "userEdit", "alice");
                SetText(pDialog, "passwordEdit", " secret ");
                Find<QCheckBox>(pDialog, "passiveCheck")->setChecked(true);
                // Port 0, port 65536 and an empty port are each refused. The dialog stays open and
                // one message is shown per attempt; afterwards focus is on the port field.
                for (const char* pszPort : {"0", "65536", ""}) {
                    SetText(pDialog, "portEdit", pszPort);
                    ClickOk(pDialog);
                    QVERIFY2(pDialog->isVisible(), pszPort);
                }
                QCOMPARE(m_messages->m_arrTexts,
                         QStringList(3, "Please enter a positive integer."));
                QCOMPARE(pDialog->focusWidget(), Find<CNumberEdit>(pDialog, "portEdit"));
                SetText(pDialog, "portEdit", "65535");
                ClickOk(pDialog);
            }));
        // Leading blanks and the trailing slash are gone from the host, while the saved password
        // keeps its spaces. In the CFtpItem, the 1 after the password stands for the user-name
        // radio and the last 1 for the checked passive box.
        QCOMPARE(ServerRow(0),
                 (QStringList{"ftp://Demo.example.org/pub", "65535", "Yes", "alice"}));
        // The newly added row becomes the only selected one.
        QCOMPARE(SelectedServerRows(), QList<int>{0});
        const CFtpServerList servers = Saved().m_ftpServers;
        QCOMPARE(servers.GetCount(), 1);
        QVERIFY(servers.GetItem(0) ==
                (CFtpItem{"ftp://Demo.example.org/pub", "alice", " secret ", 1, 65535, 1}));

        // An empty host adds nothing; Cancel adds nothing.
        QVERIFY(WithDialog([&] { Click("addServerButton"); }, ClickOk));
        QVERIFY(WithDialog([&] { Click("addServerButton"); },
                           [](QDialog* pDialog) {
                               SetText(pDialog, "hostEdit", "other.example");
                               pDialog->reject();
                           }));
        QCOMPARE(m_pServers->topLevelItemCount(), 1);
    }

    // An sftp:// host takes port 22 while the port is FTP's default, and has no passive mode.
    void AnSftpLineTakesItsPortAndNoPassiveMode() {
        QVERIFY(WithDialog([&] { Click("addServerButton"); },
                           [&](QDialog* pDialog) {
                               auto* pPort = Find<CNumberEdit>(pDialog, "portEdit");
                               auto* pPassive = Find<QCheckBox>(pDialog, "passiveCheck");
                               SetText(pDialog, "hostEdit", "sftp://files.example/srv");
                               auto* pAnonymous = Find<QRadioButton>(pDialog, "anonymousRadio");
                               QCOMPARE(pPort->text(), QString("22"));
                               QVERIFY(!pPassive->isEnabled());
                               QCOMPARE(pAnonymous->text(), QString("&Local user, keys only"));
                               SetText(pDialog, "hostEdit", "ftp://files.example");
                               QCOMPARE(pPort->text(), QString("21"));
                               QVERIFY(pPassive->isEnabled());
                               QCOMPARE(pAnonymous->text(), QString("&Anonymous"));
                               SetText(pDialog, "portEdit", "2222");
                               // The scheme is recognised in upper case too, but 2222 is not FTP's
                               // default port, so it is kept.
                               SetText(pDialog, "hostEdit", "SFTP://files.example/srv/");
                               QCOMPARE(pPort->text(),
                                        QString("2222")); // a port the user chose stays
                               Find<QRadioButton>(pDialog, "userNameRadio")->click();
                               SetText(pDialog, "userEdit", "alice");
                               ClickOk(pDialog);
                           }));
        QVERIFY(Saved().m_ftpServers.GetItem(0) ==
                (CFtpItem{"SFTP://files.example/srv", "alice", "", 1, 2222, 0}));
        // An existing SFTP entry opens without passive mode.
        m_pServers->topLevelItem(0)->setSelected(true);
        QVERIFY(WithDialog([&] { DoubleClick(m_pServers, m_pServers->model()->index(0, 0)); },
                           [](QDialog* pDialog) {
                               QVERIFY(!Find<QCheckBox>(pDialog, "passiveCheck")->isEnabled());
                               pDialog->reject();
                           }));
    }

    void EditServerKeepsItsPlaceAndBytes() {
        CFtpServerList servers;
        servers.Append({"ftp://one.example", "", "", 0, 21, 0});
        servers.Append({"ftp://t\xf6o.example",
                        "b\xf6"
                        "b",
                        "p\xe4ss", 1, 2121, 1});
        servers.Append({"ftp://three.example", "carol", "", 0, 21, 0});
        LoadServers(servers);
        // The rows show the stored bytes read as Latin-1.
        QCOMPARE(ServerRow(1),
                 (QStringList{QString::fromLatin1("ftp://t\xf6o.example"), "2121", "Yes",
                              QString::fromLatin1("b\xf6"
                                                  "b")}));
        // The entry's anonymous flag is 0, so the row reads "Anonymous" even though the entry has
        // a user name.
        QCOMPARE(ServerRow(2).last(), QString("Anonymous")); // a user name, but anonymous

        // OK with only the port changed: the Latin-1 texts keep their bytes.
        m_pServers->topLevelItem(1)->setSelected(true);
        QVERIFY(WithDialog([&] { DoubleClick(m_pServers, m_pServers->model()->index(1, 0)); },
                           [](QDialog* pDialog) {
                               QCOMPARE(pDialog->windowTitle(), QString("Change FTP item"));
                               QVERIFY(Find<QRadioButton>(pDialog, "userNameRadio")->isChecked());
                               SetText(pDialog, "portEdit", "990");
                               ClickOk(pDialog);
                           }));
        // The expected entry differs from the loaded one only in its port, so equality proves that
        // the user and password bytes came through the dialog unchanged.
        CFtpItem edited = servers.GetItem(1);
        edited.m_nPort = 990;
        QVERIFY(Saved().m_ftpServers.GetItem(1) == edited);
        QCOMPARE(SelectedServerRows(), QList<int>{1});

        // Emptying the host removes the entry; the last row is selected then.
        m_pServers->clearSelection();
        m_pServers->topLevelItem(2)->setSelected(true);
        QVERIFY(WithDialog([&] { DoubleClick(m_pServers, m_pServers->model()->index(2, 0)); },
                           [](QDialog* pDialog) {
                               SetText(pDialog, "hostEdit", "");
                               ClickOk(pDialog);
                           }));
        // Removing row 2, the last row, leaves the selection on the new last row, 1.
        QCOMPARE(m_pServers->topLevelItemCount(), 2);
        QCOMPARE(Saved().m_ftpServers.GetCount(), 2);
        QCOMPARE(SelectedServerRows(), QList<int>{1});
    }

    void RemoveAndClearServers() {
        CFtpServerList servers;
        for (const char* pszHost : {"ftp://a", "ftp://b", "ftp://c", "ftp://d", "ftp://e"})
            servers.Append({pszHost, "", "", 0, 21, 0});
        LoadServers(servers);
        // With no selection, Remove leaves all five rows in place.
        Click("removeServerButton"); // nothing selected: nothing happens
        QCOMPARE(m_pServers->topLevelItemCount(), 5);

        m_pServers->topLevelItem(1)->setSelected(true);
        m_pServers->topLevelItem(3)->setSelected(true);
        Click("removeServerButton");
        // Hosts and ports are kept as parallel vectors, and both shrink together to three.
        const CFtpServerList left = Saved().m_ftpServers;
        QCOMPARE(left.m_arrHosts, (std::vector<std::string>{"ftp://a", "ftp://c", "ftp://e"}));
        QCOMPARE(left.m_arrPorts.size(), size_t(3));
        QCOMPARE(ServerRow(2).first(), QString("ftp://e"));
        QCOMPARE(SelectedServerRows(), QList<int>{2}); // where the last removed one was

        m_pServers->clearSelection();
        m_pServers->topLevelItem(2)->setSelected(true);
        Click("removeServerButton");
        // The removed row was the last, so the selection falls back to the row before it.
        QCOMPARE(SelectedServerRows(), QList<int>{1}); // the removed row was the last

        Click("clearServersButton");
        QCOMPARE(m_pServers->topLevelItemCount(), 0);
        QCOMPARE(Saved().m_ftpServers.GetCount(), 0);
    }

    void SaveLoadAndImportServers() {
        CFtpServerList servers;
        servers.Append({"ftp://h\xf6st/pub", "u", "p\xe4ss", 1, 2121, 1});
        servers.Append({"ftp://plain", "", "", 0, 21, 0});
        LoadServers(servers);

        // Saving uses a .top path. The request asks for "FtpOpt.top" as the suggested name and
        // "top" as the default suffix.
        m_strFileAnswer = m_dir.filePath("servers.top");
        Click("saveServersButton");
        QCOMPARE(m_arrFileRequests.size(), 1);
        QCOMPARE(m_arrFileRequests[0].kind, CFileDialogRequest::Save);
        QCOMPARE(m_arrFileRequests[0].strSuggested, QString("FtpOpt.top"));
        QCOMPARE(m_arrFileRequests[0].strDefaultSuffix, QString("top"));
        QVERIFY(QFileInfo::exists(m_strFileAnswer));

        Click("clearServersButton");
        Click("loadServersButton");
        QCOMPARE(m_arrFileRequests[1].kind, CFileDialogRequest::Open);
        QVERIFY(m_arrFileRequests[1].strFilter.contains("*.txt"));
        // Loading the saved file after Clear gives back an equal list, bytes outside ASCII
        // included.
        QVERIFY(Saved().m_ftpServers == servers);
        QCOMPARE(m_pServers->topLevelItemCount(), 2);

        // A text file (by its extension) is imported, replacing the list.
        m_strFileAnswer = m_dir.filePath("list.TXT");
        QVERIFY(WriteBytes(m_strFileAnswer.toStdString(),
                           "ftp://bob:pw@ftp.example:2121/pub 1\r\nnot a server\n"
                           "ftp://mirror.example\n"));
        Click("loadServersButton");
        // The first line yields a host without the credentials and port, port 2121, passive "Yes"
        // and user bob. The "not a server" line yields no row. The bare mirror gets port 21 and
        // anonymous login.
        QCOMPARE(ServerRow(0), (QStringList{"ftp://ftp.example/pub", "2121", "Yes", "bob"}));
        QCOMPARE(ServerRow(1), (QStringList{"ftp://mirror.example", "21", "No", "Anonymous"}));
        QCOMPARE(m_pServers->topLevelItemCount(), 2);

        // A file that cannot be read: its message with the stop icon, the list unchanged.
        m_strFileAnswer = m_dir.filePath("missing.top");
        // Loading a path that does not exist shows one message naming the file, with the critical
        // icon, and leaves the list as it was.
        Click("loadServersButton");
        QCOMPARE(m_messages->m_arrTexts.size(), 1);
        QVERIFY(m_messages->m_arrTexts[0].contains("missing.top"));
        QCOMPARE(m_messages->m_arrIcons[0], QMessageBox::Critical);
        QCOMPARE(m_pServers->topLevelItemCount(), 2);

        // Cancelled dialogs do nothing.
        m_strFileAnswer.clear();
        Click("loadServersButton");
        QCOMPARE(m_pServers->topLevelItemCount(), 2);
    }

    void FolderEditor() {
        m_pSheet->setCurrentIndex(1);
        Find<QRadioButton>(m_pSheet, "folderMode1")->click();
        auto addFolder = [&](const QString& strText) {
            QVERIFY(WithDialog([&] { Click("addFolderButton"); },
                               [&](QDialog* pDialog) {
                                   QCOMPARE(pDialog->windowTitle(), QString("Add Folder Item"));
                                   SetText(pDialog, "folderEdit", strText);
                                   ClickOk(pDialog);
                               }));
        };
        // Blanks and the backslashes around Temp are trimmed. "temp" matches the existing "Temp"
        // without regard to case, so that row is selected and nothing is added. The order cache
        // before Temp also ignores case.
        addFolder(" \\Temp\\ ");
        addFolder("cache");
        addFolder("temp"); // there already: selected, not added
        QCOMPARE(FolderRows(), (QStringList{"cache", "Temp"}));
        QCOMPARE(m_pFolders->selectedItems().first()->text(), QString("Temp"));
        // "/ " trims to nothing, so no folder is added.
        addFolder("/ ");
        QCOMPARE(m_pFolders->count(), 2);

        // Edit by double-click; emptying the text removes the entry.
        m_pFolders->setCurrentRow(0);
        QVERIFY(WithDialog([&] { DoubleClick(m_pFolders, m_pFolders->model()->index(0, 0)); },
                           [](QDialog* pDialog) {
                               QCOMPARE(pDialog->windowTitle(), QString("Edit Folder Item"));
                               QCOMPARE(Find<QLineEdit>(pDialog, "folderEdit")->text(),
                                        QString("cache"));
                               // "zeta/" is stored as "zeta". The list is re-sorted, so zeta moves
                               // after Temp and stays selected.
                               SetText(pDialog, "folderEdit", "zeta/");
                               ClickOk(pDialog);
                           }));
        QCOMPARE(FolderRows(), (QStringList{"Temp", "zeta"}));
        QCOMPARE(m_pFolders->selectedItems().first()->text(), QString("zeta"));
        QVERIFY(WithDialog([&] { DoubleClick(m_pFolders, m_pFolders->model()->index(1, 0)); },
                           [](QDialog* pDialog) {
                               // An emptied text removes the entry instead of storing an empty
                               // folder.
                               SetText(pDialog, "folderEdit", "");
                               ClickOk(pDialog);
                           }));
        QCOMPARE(FolderRows(), QStringList{"Temp"});

        addFolder("alpha");
        // After adding alpha the rows are alpha and Temp. Removing row 1 takes out Temp and
        // selects alpha.
        m_pFolders->setCurrentRow(1);
        Click("removeFolderButton");
        QCOMPARE(FolderRows(), QStringList{"alpha"});
        QCOMPARE(m_pFolders->selectedItems().first()->text(), QString("alpha"));

        const CSearchCriteria criteria = Saved();
        // Folder mode 1 comes from the radio clicked at the start of this test.
        QCOMPARE(criteria.m_nFolderMode, 1);
        QCOMPARE(criteria.m_arrFolderPatterns, std::vector<std::string>{"alpha"});

        // The list scrolls sideways exactly as far as its widest entry needs.
        QScrollBar* pScroll = m_pFolders->horizontalScrollBar();
        // QTRY waits because the list recomputes its scroll range only after a layout pass, not
        // during the add or remove call.
        QTRY_COMPARE(pScroll->maximum(), 0);
        // A 300-character entry is wider than the 640-pixel sheet, so the horizontal range grows
        // above zero; removing it brings the range back to zero.
        addFolder(QString(300, u'w'));
        QTRY_VERIFY(pScroll->maximum() > 0);
        m_pFolders->setCurrentRow(1);
        Click("removeFolderButton");
        QTRY_COMPARE(pScroll->maximum(), 0);
        Click("clearFoldersButton");
        QCOMPARE(m_pFolders->count(), 0);
    }

    void FolderFiles() {
        Find<QRadioButton>(m_pSheet, "folderMode2")->click();
        m_strFileAnswer = m_dir.filePath("folders.fop");
        // Line endings may be CRLF. Reading stops at the empty line, so c is dropped and a and b
        // are sorted.
        QVERIFY(WriteBytes(m_strFileAnswer.toStdString(), "b\r\na\r\n\r\nc\n"));
        Click("loadFoldersButton");
        QCOMPARE(m_arrFileRequests[0].strSuggested, QString("FolderOpt.fop"));
        QCOMPARE(m_arrFileRequests[0].strDefaultSuffix, QString("fop"));
        QCOMPARE(FolderRows(), (QStringList{"a", "b"})); // up to the empty line, sorted

        m_strFileAnswer = m_dir.filePath("saved.fop");
        Click("saveFoldersButton");
        QCOMPARE(m_arrFileRequests[1].kind, CFileDialogRequest::Save);
        // The saved file uses bare LF line endings, one folder per line, in list order.
        QCOMPARE(ReadBytes(m_strFileAnswer.toStdString()), std::string("a\nb\n"));

        Click("clearFoldersButton");
        m_strFileAnswer = m_dir.filePath("empty.fop");
        Click("saveFoldersButton");
        // An empty list saves an empty file and shows no message.
        QCOMPARE(ReadBytes(m_strFileAnswer.toStdString()), std::string());
        QVERIFY(m_messages->m_arrTexts.isEmpty());
    }
};

TRAWLEX_GUI_TEST_MAIN(OptionEditorsTest)
#include "OptionEditorsTest.moc"
