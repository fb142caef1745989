// The main window's result list: sorting by a header click, the selection and its summary,
// type-ahead, Find and Find Next, the context menu.
#include <QHeaderView>
#include <QMenu>

#include "common/ByteText.h"
#include "common/MessageBox.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/FindDialog.h"
#include "mainwnd/ResultList.h"
#include "mainwnd/ResultModel.h"
#include "mainwnd/StatusPane.h"

void CDaroVizaDlg::ConnectResultList() {
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDaroVizaDlg::OnSelectionChanged);
    connect(m_pList->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CDaroVizaDlg::OnColumnClicked);
    connect(m_pList, &CResultList::FocusChanged, this, &CDaroVizaDlg::UpdateDefaultButton);
    connect(m_pList, &CResultList::OpenRequested, this, &CDaroVizaDlg::OnOpen);
    connect(m_pList, &CResultList::TypeAheadRequested, this, &CDaroVizaDlg::OnTypeAhead);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CDaroVizaDlg::OnContextMenu);
    m_pList->SetDragDataFunction([this] { return CreateFileMimeData(); });
    // A reset drops the selection without a signal, and may bring a view sorted another way.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] {
        m_nSelected = m_pList->SelectedRowCount();
        UpdateSortIndicator();
        UpdateCommands();
    });
}

void CDaroVizaDlg::OnSelectionChanged() {
    SetStatus(0, FromBytes(m_engine.GetRangeSummary(m_pList->SelectedRanges())));
    m_nSelected = m_pList->SelectedRowCount();
    UpdateCommands();
}

// The arrow shows the engine's sort state; none before the first sort of a view.
void CDaroVizaDlg::UpdateSortIndicator() {
    m_pList->horizontalHeader()->setSortIndicator(m_engine.GetSortColumn(),
                                                  m_engine.IsSortDescending() ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
}

// The engine sorts its view (the list never sorts by itself); the first selected item stays
// selected, alone, at its new place.
void CDaroVizaDlg::OnColumnClicked(int nColumn) {
    const int nFirst = m_pList->FirstSelectedRow();
    const std::optional<CResultItem> selected =
        nFirst >= 0 ? m_engine.GetResult(nFirst) : std::nullopt;
    bool bSorted = false;
    if (nColumn >= 0 && m_pModel->rowCount() > 0)
        m_pModel->Reload([&] { bSorted = m_engine.SortByColumn(nColumn); });
    UpdateSortIndicator();
    if (!bSorted)
        return;
    const int nFound = selected ? m_engine.FindResult(*selected) : -1;
    if (nFound >= 0 && nFound < m_pModel->rowCount())
        m_pList->SelectOnly(nFound);
    else
        m_pList->scrollToTop();
}

void CDaroVizaDlg::OnSelectAll() {
    m_pList->selectAll();
}

// One toggle over every row: the selection model inverts its ranges, row by row it would take
// a million steps.
void CDaroVizaDlg::OnInvertSelection() {
    const int nRows = m_pModel->rowCount();
    if (nRows == 0)
        return;
    const QItemSelection all(m_pModel->index(0, 0),
                             m_pModel->index(nRows - 1, m_pModel->columnCount() - 1));
    m_pList->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

// Type-ahead: the names that begin with the typed text, from nStart to the end, then from the
// top up to nStart.
void CDaroVizaDlg::OnTypeAhead(const QString& strText, int nStart) {
    const std::string strPattern = ToBytes(strText) + "*";
    int nFound = m_engine.FindByName(strPattern, nStart, -1);
    if (nFound < 0)
        nFound = m_engine.FindByName(strPattern, 0, nStart);
    if (nFound >= 0 && nFound < m_pModel->rowCount())
        m_pList->SelectOnly(nFound);
}

void CDaroVizaDlg::OnFind() {
    if (m_pModel->rowCount() == 0)
        return;
    CFindDialog dialog(m_strFindText, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_strFindText = dialog.Text().trimmed();
    OnFindNext();
}

// From the item after the first selected one to the end; no wrap, so that the user learns the
// last match was passed.
void CDaroVizaDlg::OnFindNext() {
    if (m_pModel->rowCount() == 0 || m_strFindText.isEmpty())
        return;
    const int nStart = m_pList->FirstSelectedRow() + 1;
    const int nFound = m_engine.FindByName(ToBytes(m_strFindText), nStart, m_pModel->rowCount());
    if (nFound < 0) {
        ShowMessage(this, QStringLiteral("Cannot find \"%1\" in the result.").arg(m_strFindText),
                    QMessageBox::Warning);
        return;
    }
    m_pList->SelectOnly(nFound);
}

QMenu* CDaroVizaDlg::CreateContextMenu(QWidget* pParent) {
    const int nSelected = m_pList->SelectedRowCount();
    if (nSelected == 0)
        return nullptr;
    EContextMenu kind = EContextMenu::Several;
    if (nSelected == 1) {
        const std::optional<CResultItem> item = m_engine.GetResult(m_pList->FirstSelectedRow());
        if (!item)
            return nullptr;
        kind = item->IsFolder() ? EContextMenu::Folder : EContextMenu::File;
    }
    auto* pMenu = new QMenu(pParent);
    m_pActions->FillContextMenu(pMenu, kind);
    return pMenu;
}

void CDaroVizaDlg::OnContextMenu(const QPoint& position) {
    QMenu* pMenu = CreateContextMenu(this);
    if (!pMenu)
        return;
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(m_pList->viewport()->mapToGlobal(position));
}
