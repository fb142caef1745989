#include "options/PageFtp.h"

#include <QTreeWidget>
#include <algorithm>

#include "common/ByteText.h"
#include "common/FileCommand.h"
#include "common/FileDialogs.h"
#include "options/FtpItemDlg.h"

namespace {

QStringList RowTexts(const CFtpItem& item) {
    return {FromBytes(item.m_strHost), QString::number(item.m_nPort),
            item.m_nPassive != 0 ? QStringLiteral("Yes") : QStringLiteral("No"),
            item.m_nLogonKind != 0 ? FromBytes(item.m_strUser) : QStringLiteral("Anonymous")};
}

CFileDialogRequest ServerFileRequest(CFileDialogRequest::Kind kind) {
    CFileDialogRequest request;
    request.kind = kind;
    request.strSuggested = QStringLiteral("FtpOpt.top");
    request.strDefaultSuffix = QStringLiteral("top");
    if (kind == CFileDialogRequest::Save) {
        request.strCaption = QStringLiteral("Save Ftp Server List");
        request.strFilter = QStringLiteral("*.top");
    } else {
        request.strCaption = QStringLiteral("Load or Import Ftp Server List");
        request.strFilter = QStringLiteral("Open from Saved Ftp List Files(*.top);;"
                                           "Import from Text Files(*.txt)");
    }
    return request;
}

} // namespace

CPageFtp::CPageFtp(QObject* pParent) : QObject(pParent) {}

void CPageFtp::SetListView(QTreeWidget* pListView) {
    m_pListView = pListView;
    Refill();
}

void CPageFtp::SetServers(const CFtpServerList& servers) {
    m_servers = servers;
    Refill();
}

void CPageFtp::Refill() {
    if (!m_pListView)
        return;
    m_pListView->clear();
    QList<QTreeWidgetItem*> arrRows;
    for (int i = 0; i < m_servers.GetCount(); ++i)
        arrRows.append(new QTreeWidgetItem(RowTexts(m_servers.GetItem(i))));
    m_pListView->addTopLevelItems(arrRows);
}

void CPageFtp::SelectRow(int nRow) {
    m_pListView->clearSelection();
    if (QTreeWidgetItem* pRow = m_pListView->topLevelItem(nRow)) {
        m_pListView->setCurrentItem(pRow);
        pRow->setSelected(true);
        m_pListView->scrollToItem(pRow);
    }
}

std::vector<int> CPageFtp::SelectedRows() const {
    std::vector<int> arrRows;
    for (QTreeWidgetItem* pRow : m_pListView->selectedItems())
        arrRows.push_back(m_pListView->indexOfTopLevelItem(pRow));
    std::sort(arrRows.begin(), arrRows.end());
    return arrRows;
}

void CPageFtp::Add() {
    CFtpItemDlg dialog(QStringLiteral("Add Ftp Server Item"), CFtpItem(), m_pListView);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int nIndex = m_servers.GetCount();
    if (m_servers.InsertServer(nIndex, dialog.GetItem())) {
        Refill();
        SelectRow(nIndex);
    }
}

void CPageFtp::Edit() {
    const std::vector<int> arrRows = SelectedRows();
    if (arrRows.empty())
        return;
    const int nIndex = arrRows.front();
    CFtpItemDlg dialog(QString(), m_servers.GetItem(nIndex), m_pListView);
    int nSelect = nIndex;
    if (dialog.exec() == QDialog::Accepted) {
        nSelect = m_servers.Edit(nIndex, dialog.GetItem());
        Refill();
    }
    SelectRow(nSelect);
}

void CPageFtp::Remove() {
    const std::vector<int> arrRows = SelectedRows();
    if (arrRows.empty())
        return;
    const int nSelect = m_servers.RemoveSelected(arrRows);
    Refill();
    SelectRow(nSelect);
}

void CPageFtp::Clear() {
    m_servers.Clear();
    Refill();
}

void CPageFtp::LoadImport() {
    const QString strPath = AskForFile(m_pListView, ServerFileRequest(CFileDialogRequest::Open));
    if (strPath.isEmpty())
        return;
    // A file that cannot be read leaves the list as it was.
    if (RunFileCommand(m_pListView, [&] { m_servers.LoadOrImport(PathBytes(strPath)); }))
        Refill();
}

void CPageFtp::Save() {
    const QString strPath = AskForFile(m_pListView, ServerFileRequest(CFileDialogRequest::Save));
    if (strPath.isEmpty())
        return;
    RunFileCommand(m_pListView, [&] { m_servers.Save(PathBytes(strPath)); });
}
