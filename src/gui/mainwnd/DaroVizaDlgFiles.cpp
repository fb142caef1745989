// The main window's file commands: result files, exports and configuration files.
#include <QDir>

#include "common/FileCommand.h"
#include "common/FileDialogs.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/ResultModel.h"
#include "mainwnd/StatusPane.h"
#include "options/OptionSheet.h"

namespace {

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

// Shows a text in a pane for the life of the object (drawn at once: the UI thread is busy
// meanwhile), then what the pane showed before, also when the command throws.
class CPaneBusyText {
public:
    CPaneBusyText(CStatusPane* pPane, const QString& strText)
        : m_pPane(pPane), m_strShown(pPane->Text()) {
        m_pPane->SetText(strText);
        m_pPane->repaint();
    }
    ~CPaneBusyText() { m_pPane->SetText(m_strShown); }
    CPaneBusyText(const CPaneBusyText&) = delete;
    CPaneBusyText& operator=(const CPaneBusyText&) = delete;

private:
    CStatusPane* m_pPane;
    QString m_strShown;
};

} // namespace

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
    // A file that fails leaves no result: the engine drops what it had begun to read.
    const bool bOpened = RunFileCommand(this, [&] {
        CPaneBusyText busy(m_pPanes[1], QStringLiteral("Loading..."));
        m_pModel->Reload([&] { m_engine.OpenResultFile(PathBytes(strPath)); });
    });
    DescribeView(bOpened);
    return bOpened;
}

void CDaroVizaDlg::OnSaveResult() {
    const QString strPath = AskFor(this, CFileDialogRequest::Save, "Save Result",
                                   "Result files (*.sr)", "sr", "Result.sr");
    if (strPath.isEmpty())
        return;
    RunFileCommand(this, [&] {
        CPaneBusyText busy(m_pPanes[1], QStringLiteral("Saving..."));
        m_engine.SaveResultFile(PathBytes(strPath));
    });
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
    RunFileCommand(this, [&] {
        CPaneBusyText busy(m_pPanes[1], QStringLiteral("Exporting..."));
        m_engine.Export(PathBytes(strPath), nKind);
    });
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
    if (!RunFileCommand(this, [&] {
            m_criteria.SaveLoadFile(false, PathBytes(strPath), int(kFileFormatVersion));
        }))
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
    RunFileCommand(
        this, [&] { m_criteria.SaveLoadFile(true, PathBytes(strPath), int(kFileFormatVersion)); });
}
