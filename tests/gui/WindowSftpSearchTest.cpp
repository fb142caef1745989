// Searches in the window against a test sshd: the host-key question, once per unknown host.
#include <QApplication>
#include <filesystem>
#include <fstream>

#include "GuiTestEnvironment.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestSshd.h"
#include "WindowTestSupport.h"
#include "options/FtpImport.h"

// Test class for QTest; its slots run as test functions, with init called before each one.
class WindowSftpSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The log is cleared before every test slot.
    void init() { ClearLog(); }

    // An unknown host key: asked once per run (two lines of the same server), Yes adds it to
    // known_hosts and the search goes on; known, it is asked no more; No finds nothing.
    void AsksAboutAnUnknownHostKeyOnce() {
        // The test is skipped, not failed, when the test sshd cannot run here, and the reason text
        // is shown.
        if (const std::string why = CTestSshd::WhyUnavailable(); !why.empty())
            QSKIP(why.c_str());
        // The .ssh folder under HOME holds both the key the sshd accepts and the known_hosts file
        // that a Yes answer writes to.
        const std::string strHome = qEnvironmentVariable("HOME").toStdString();
        CTempDir dir;
        dir.WriteFile("t/a.txt", "a");
        dir.WriteFile("t/sub/b.txt", "b");
        // When running as root, the tree is handed to kOrdinaryUser; otherwise this does nothing.
        QVERIFY(GiveToOrdinaryUser(dir.Path().string()));
        CTestSshd::Options options;
        options.arrAuthorizedKeys = {MakeSshKey(strHome + "/.ssh")};
        CTestSshd sshd(options);
        const std::string strLine =
            "sftp://trawlex@127.0.0.1:" + std::to_string(sshd.Port()) + dir.Path().string() + "/t";
        CSearchCriteria criteria;
        criteria.m_nTarget = TARGET_FTP;
        criteria.m_strNames = "*.txt";
        // The same line is added twice, giving two entries for one host and port, so the host-key
        // question is checked to come once per run and not once per entry.
        criteria.m_ftpServers.Append(*ParseFtpImportLine(strLine));
        criteria.m_ftpServers.Append(*ParseFtpImportLine(strLine));

        CModalRecorder modal;
        CDaroVizaDlg window;
        SetCriteria(window, criteria);
        // The order matters: No leaves the key unknown, Yes stores it, and the Ok run relies on
        // the stored key so that no question comes.
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes, QMessageBox::Ok}) {
            modal.m_answer = answer; // Ok: no question is expected
            modal.m_arrMessages.clear();
            QTest::mouseClick(ButtonOf(window, "searchNow"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window.IsSearching(), 60000);
            // 4 is the two .txt files times the two server entries; refusing the key with No
            // leaves both entries with nothing found.
            const int nFound = answer == QMessageBox::No ? 0 : 4;
            QCOMPARE(ListOf(window)->model()->rowCount(), nFound);
            if (answer == QMessageBox::Ok) {
                QVERIFY(modal.m_arrMessages.empty());
                continue;
            }
            // Exactly one question per run, even though the run has two entries for the same
            // server.
            QCOMPARE(modal.m_arrMessages.size(), std::size_t(1));
            const CMessageRequest& question = modal.m_arrMessages.front();
            QCOMPARE(question.icon, QMessageBox::Question);
            // The default button is No, so pressing Enter does not trust the key.
            QCOMPARE(question.defaultButton, QMessageBox::No);
            QVERIFY2(question.strText.startsWith(
                         QStringLiteral("The server's host key is not known:\n\n127.0.0.1 port %1\n"
                                        "ssh-ed25519 SHA256:")
                             .arg(sshd.Port())),
                     qPrintable(question.strText));
            QVERIFY(question.strText.endsWith(
                QStringLiteral("Trust it and go on? Yes adds it to ~/.ssh/known_hosts.")));
        }
        // Only the first line is read, so the Yes answer must leave known_hosts starting with
        // exactly the sshd's line.
        std::ifstream in(strHome + "/.ssh/known_hosts");
        std::string strKnown;
        std::getline(in, strKnown);
        QCOMPARE(QString::fromStdString(strKnown), QString::fromStdString(sshd.KnownHostsLine()));
    }
};

TRAWLEX_GUI_TEST_MAIN(WindowSftpSearchTest)
#include "WindowSftpSearchTest.moc"
