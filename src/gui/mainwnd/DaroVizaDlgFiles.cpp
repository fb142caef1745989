// The main window's file commands: result files, exports and configuration files.
#include <QApplication>
#include <QDir>
#include <QFile>

#include "common/ByteText.h"
#include "common/FileDialogs.h"
#include "common/MessageBox.h"
#include "engine/StatusTexts.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/ResultModel.h"
#include "mainwnd/StatusPane.h"
#include "options/OptionSheet.h"

namespace {

constexpr int kFileVersion = 310;

// A file dialog starting in the current folder with the suggested name.
QString AskFor(QWidget* pParent, CFileDialogRequest::Kind kind, const char* pszCaption,
               const char* pszFilter, const char* pszSuffix, const char* pszName) {
    CFileDialogRequest request;
    request.kind = kind;
    request.strCaption = QString::fromLatin1(pszCaption);
    request.strFilter = QString::fromLatin1(pszFilter);
    request.strDefaultSuffix = QString::fromLatin1(pszSuffix);
    request.strSuggested = QDir::current().filePath(QString::fromLatin1(pszName));
    return AskForFile(pParent, request);
}

// A path as the file system spells it.
std::string PathBytes(const QString& strPath) {
    return QFile::encodeName(strPath).toStdString();
}

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

void CDaroVizaDlg::ShowFileError(const std::exception& error) {
    ShowMessage(this, FromBytes(error.what()), QMessageBox::Critical);
}

bool CDaroVizaDlg::RunFileCommand(const QString& strBusyText,
                                  const std::function<void()>& command) {
    const QString strShown = StatusText(1);
    if (!strBusyText.isEmpty()) {
        SetStatus(1, strBusyText);
        m_pPanes[1]->repaint();
    }
    try {
        CWaitCursor wait;
        command();
    } catch (const std::exception& error) {
        SetStatus(1, strShown);
        ShowFileError(error);
        return false;
    }
    SetStatus(1, strShown);
    return true;
}

void CDaroVizaDlg::OnOpenResult() {
    if (!CanClose())
        return;
    const QString strPath = AskFor(this, CFileDialogRequest::Open, "Open Result",
                                   "Result files (*.sr)", "sr", "Result.sr");
    if (!strPath.isEmpty())
        OpenResultFile(strPath);
}

bool CDaroVizaDlg::OpenResultFile(const QString& strPath) {
    if (!CanClose())
        return false;
    OnNewSearch();
    SetStatus(1, QStringLiteral("Loading..."));
    m_pPanes[1]->repaint();
    try {
        CWaitCursor wait;
        m_pModel->Reload([&] {
            m_engine.SaveLoadResults(false, PathBytes(strPath), kFileVersion);
            m_engine.BuildTopLevel();
        });
    } catch (const std::exception& error) {
        // The engine has dropped what it had begun to read: the view is empty again.
        SetStatus(1, QStringLiteral("Ready"));
        ShowFileError(error);
        return false;
    }
    RefreshCommandState(true);
    SetStatus(1, FromBytes(FoundCountText(m_engine.GetResultCount())));
    SetStatus(0, {});
    return true;
}

void CDaroVizaDlg::OnSaveResult() {
    const QString strPath = AskFor(this, CFileDialogRequest::Save, "Save Result",
                                   "Result files (*.sr)", "sr", "Result.sr");
    if (strPath.isEmpty())
        return;
    RunFileCommand(QStringLiteral("Saving..."),
                   [&] { m_engine.SaveLoadResults(true, PathBytes(strPath), kFileVersion); });
}

void CDaroVizaDlg::Export(int nKind) {
    const bool bHtml = nKind == EXPORT_HTML;
    const QString strPath =
        bHtml ? AskFor(this, CFileDialogRequest::Save, "Export Result to HTML File",
                       "HTML files (*.html)", "html", "Result.html")
              : AskFor(this, CFileDialogRequest::Save, "Export Result to Text File",
                       "Text files (*.txt)", "txt", "Result.txt");
    if (strPath.isEmpty())
        return;
    RunFileCommand(QStringLiteral("Exporting..."),
                   [&] { m_engine.Export(PathBytes(strPath), nKind); });
}

void CDaroVizaDlg::OnExportText() {
    Export(EXPORT_TEXT);
}

void CDaroVizaDlg::OnExportHtml() {
    Export(EXPORT_HTML);
}

void CDaroVizaDlg::OnOpenConfiguration() {
    const QString strPath = AskFor(this, CFileDialogRequest::Open, "Open Configuration",
                                   "Configuration files (*.opt)", "opt", "Search.opt");
    if (!strPath.isEmpty())
        OpenConfigurationFile(strPath);
}

bool CDaroVizaDlg::OpenConfigurationFile(const QString& strPath) {
    if (!RunFileCommand({},
                        [&] { m_criteria.SaveLoadFile(false, PathBytes(strPath), kFileVersion); }))
        return false;
    m_pSheet->ExchangeCriteria(m_criteria, false);
    return true;
}

void CDaroVizaDlg::OnSaveConfiguration() {
    // Values that fail their check stop the command before a file is asked for.
    if (!m_pSheet->ExchangeCriteria(m_criteria, true))
        return;
    const QString strPath = AskFor(this, CFileDialogRequest::Save, "Save Configuration",
                                   "Configuration files (*.opt)", "opt", "Search.opt");
    if (strPath.isEmpty())
        return;
    RunFileCommand({}, [&] { m_criteria.SaveLoadFile(true, PathBytes(strPath), kFileVersion); });
}
