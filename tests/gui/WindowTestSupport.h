#pragma once
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <deque>
#include <vector>

#include "EngineTestSupport.h"
#include "TempDir.h"
#include "common/FileDialogs.h"
#include "common/MessageBox.h"
#include "log/Log.h"
#include "mainwnd/BusyIcon.h"
#include "mainwnd/DaroVizaDlg.h"
#include "options/OptionSheet.h"

// Answers the window's modal UI for one test: message boxes are recorded and answered with
// m_answer (Ok unless a test sets another),
// file dialogs are recorded and answered with the queued paths (cancelled when none is left).
class CModalRecorder {
public:
    CModalRecorder() {
        SetMessageHandler([this](const CMessageRequest& request) {
            m_arrMessages.push_back(request);
            return m_answer;
        });
        SetFileDialogHandler([this](const CFileDialogRequest& request) {
            m_arrDialogs.push_back(request);
            if (m_answers.empty())
                return QString();
            QString strPath = m_answers.front();
            m_answers.pop_front();
            return strPath;
        });
    }
    ~CModalRecorder() {
        SetMessageHandler({});
        SetFileDialogHandler({});
    }
    CModalRecorder(const CModalRecorder&) = delete;
    CModalRecorder& operator=(const CModalRecorder&) = delete;

    void AnswerFileDialog(const QString& strPath) { m_answers.push_back(strPath); }

    std::vector<CMessageRequest> m_arrMessages;
    std::vector<CFileDialogRequest> m_arrDialogs;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;

private:
    std::deque<QString> m_answers;
};

inline COptionSheet* SheetOf(CDaroVizaDlg& window) {
    return window.findChild<COptionSheet*>();
}

inline QTableView* ListOf(CDaroVizaDlg& window) {
    return window.findChild<QTableView*>(QStringLiteral("resultList"));
}

inline QPushButton* ButtonOf(CDaroVizaDlg& window, const char* pszName) {
    return window.findChild<QPushButton*>(QString::fromLatin1(pszName));
}

// Puts a record into the option sheet, as the user would by editing the pages.
inline void SetCriteria(CDaroVizaDlg& window, CSearchCriteria criteria) {
    SheetOf(window)->ExchangeCriteria(criteria, false);
}

// A server entry of the test FTP servers: passive, anonymous unless a user is given.
inline CFtpItem Server(const std::string& strHost, int nPort, const std::string& strUser = {},
                       const std::string& strPassword = {}) {
    CFtpItem item;
    item.m_strHost = strHost;
    item.m_nPort = nPort;
    item.m_nPassive = 1;
    item.m_nLogonKind = strUser.empty() ? 0 : 1;
    item.m_strUser = strUser;
    item.m_strPassword = strPassword;
    return item;
}

// FTP search criteria for the names on the servers.
inline CSearchCriteria FtpCriteria(const std::string& strNames,
                                   const std::vector<CFtpItem>& arrServers) {
    CSearchCriteria criteria;
    criteria.m_nTarget = TARGET_FTP;
    criteria.m_strNames = strNames;
    for (const CFtpItem& item : arrServers)
        criteria.m_ftpServers.Append(item);
    return criteria;
}

// The texts of a view's column, top to bottom.
inline QStringList ColumnTexts(QAbstractItemModel* pModel, int nColumn) {
    QStringList texts;
    for (int nRow = 0; nRow < pModel->rowCount(); ++nRow)
        texts << pModel->index(nRow, nColumn).data().toString();
    return texts;
}

// The whole log as the Log page shows it, each line ending in a line feed. The page appends in
// a queued batch, so the batch still posted is let in first.
inline QString TakeLogText(CDaroVizaDlg& window) {
    QCoreApplication::processEvents();
    const QString strText = SheetOf(window)->findChild<QPlainTextEdit*>()->toPlainText();
    return strText.isEmpty() ? strText : strText + QLatin1Char('\n');
}

// A result file of a local search with a folder and three files: Local.sr in dir.
inline std::string WriteLocalResultFile(const CTempDir& dir) {
    CSearchEngine engine;
    engine.AddResult(MakeItem("docs", "/data", 0, FILE_ATTRIBUTE_DIRECTORY));
    engine.AddResult(MakeItem("report.pdf", "/data/docs", 1024));
    engine.AddResult(MakeItem("empty.xyz", "/data", 0));
    engine.AddResult(MakeItem("caf\xe9.txt", "/data", 1));
    std::string strPath = dir / "Local.sr";
    engine.SaveLoadResults(true, strPath, 310);
    return strPath;
}

inline void ShowAndActivate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}
