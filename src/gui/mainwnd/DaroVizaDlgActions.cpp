// The main window's actions on the selected results: open them or the folder of one, shortcuts
// to them, copy them as files (or drag them out), copy the address of one.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "common/ByteText.h"
#include "common/DesktopOpen.h"
#include "common/FileDialogs.h"
#include "common/MessageBox.h"
#include "engine/CellText.h"
#include "engine/FileUri.h"
#include "engine/ShortcutFile.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/ResultList.h"

namespace {

// More selected items than this and Open and the shortcut commands ask first: Ctrl+A and Enter
// on a large result would otherwise start a viewer per item.
constexpr int kItemsWithoutQuestion = 10;

// Calls visit with each selected view row, in row order.
template <typename Visit> void ForEachSelectedRow(const CResultList& list, Visit visit) {
    for (const CViewRange& range : list.SelectedRanges())
        for (int nRow = range.nFirst; nRow < range.nEnd; ++nRow)
            visit(nRow);
}

} // namespace

bool CDaroVizaDlg::ConfirmMany(const char* pszQuestion, int nCount) {
    if (nCount <= kItemsWithoutQuestion)
        return true;
    return AskYesNo(this, QString::fromLatin1(pszQuestion).arg(nCount));
}

std::string CDaroVizaDlg::ItemUrl(int nViewIndex, bool bFolder) const {
    const std::string strAddress = bFolder ? m_engine.GetFolderAddress(nViewIndex, true)
                                           : m_engine.GetItemAddress(nViewIndex, true);
    if (strAddress.empty() || m_engine.HasFtpResults())
        return strAddress;
    return FileUriFromPath(strAddress);
}

// The first failure of a command is reported; the desktop's answers arrive one by one later.
void CDaroVizaDlg::OpenItemUrl(int nViewIndex, bool bFolder,
                               const std::shared_ptr<bool>& pReported) {
    const std::string strUrl = ItemUrl(nViewIndex, bFolder);
    if (strUrl.empty())
        return;
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(strUrl));
    if (!url.isValid())
        return;
    OpenWithDesktop(this, QString::fromLatin1(url.toEncoded()), [this, pReported](int nExitCode) {
        if (nExitCode != 0 && !*pReported) {
            *pReported = true;
            ReportOpenError(this, nExitCode);
        }
    });
}

void CDaroVizaDlg::OnOpen() {
    if (!ConfirmMany("Open %1 items?", m_pList->SelectedRowCount()))
        return;
    auto pReported = std::make_shared<bool>(false);
    // Files on servers are fetched first (OpenRemoteFiles); folders go to the desktop as URLs.
    std::vector<int> arrRemoteFiles;
    ForEachSelectedRow(*m_pList, [&](int nRow) {
        const std::optional<CResultItem> item = m_engine.GetResult(nRow);
        if (m_engine.HasFtpResults() && item && !item->IsFolder())
            arrRemoteFiles.push_back(nRow);
        else
            OpenItemUrl(nRow, false, pReported);
    });
    if (!arrRemoteFiles.empty())
        OpenRemoteFiles(arrRemoteFiles);
}

void CDaroVizaDlg::OnOpenFolder() {
    const int nFirst = m_pList->FirstSelectedRow();
    if (nFirst >= 0)
        OpenItemUrl(nFirst, true, std::make_shared<bool>(false));
}

// A shortcut per selected item, "Shortcut to NAME.desktop", replacing one of that name; items
// whose name cannot name a file, or whose file cannot be written, are skipped without a word.
void CDaroVizaDlg::CreateShortcuts(const QString& strFolder) {
    if (!ConfirmMany("Create %1 shortcuts?", m_pList->SelectedRowCount()))
        return;
    const std::string strFolderBytes = QFile::encodeName(strFolder).toStdString();
    ForEachSelectedRow(*m_pList, [&](int nRow) {
        const std::optional<CResultItem> item = m_engine.GetResult(nRow);
        if (item)
            WriteShortcutFile(strFolderBytes, item->m_strName, ItemUrl(nRow, false));
    });
}

void CDaroVizaDlg::OnShortcutOnDesktop() {
    if (m_pList->SelectedRowCount() == 0)
        return;
    const QString strDesktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (strDesktop.isEmpty() || !QDir(strDesktop).exists())
        return;
    CreateShortcuts(strDesktop);
}

void CDaroVizaDlg::OnShortcutTo() {
    if (m_pList->SelectedRowCount() == 0)
        return;
    CFileDialogRequest request;
    request.kind = CFileDialogRequest::Folder;
    request.strCaption = QStringLiteral("Create Shortcut of the select item(s) to:");
    request.strSuggested = QDir::currentPath();
    const QString strFolder = AskForFile(this, request);
    if (!strFolder.isEmpty())
        CreateShortcuts(strFolder);
}

QMimeData* CDaroVizaDlg::CreateFileMimeData() const {
    if (m_engine.HasFtpResults())
        return nullptr;
    QByteArray uriList;
    QByteArray gnomeList("copy");
    ForEachSelectedRow(*m_pList, [&](int nRow) {
        const std::string strPath = m_engine.GetItemAddress(nRow, true);
        if (strPath.empty())
            return;
        const QByteArray uri = QByteArray::fromStdString(FileUriFromPath(strPath));
        uriList += uri + "\r\n";
        gnomeList += "\n" + uri;
    });
    if (uriList.isEmpty())
        return nullptr;
    auto* pData = new QMimeData;
    pData->setData(QStringLiteral("text/uri-list"), uriList);
    pData->setData(QStringLiteral("x-special/gnome-copied-files"), gnomeList);
    return pData;
}

void CDaroVizaDlg::OnCopy() {
    if (QMimeData* pData = CreateFileMimeData())
        QGuiApplication::clipboard()->setMimeData(pData);
}

// The URL column's text; for an FTP result the folder's URL with the user name and the port
// (without them the address is wrong for a server on another port), never the password.
void CDaroVizaDlg::OnCopyUrl() {
    if (m_pList->SelectedRowCount() != 1)
        return;
    const int nRow = m_pList->FirstSelectedRow();
    std::string strText;
    if (m_engine.HasFtpResults()) {
        strText = m_engine.GetFolderAddress(nRow, false);
    } else if (std::optional<CResultItem> item = m_engine.GetResult(nRow)) {
        GetCellText(*item, COLUMN_FOLDER, strText);
    }
    if (!strText.empty())
        QGuiApplication::clipboard()->setText(FromBytes(strText));
}
