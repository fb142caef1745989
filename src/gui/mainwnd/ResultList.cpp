#include "mainwnd/ResultList.h"

#include <QHeaderView>

namespace {
constexpr int kColumnWidths[] = {120, 260, 50, 120, 100};
}

CResultList::CResultList(QWidget* pParent) : QTableView(pParent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
}

void CResultList::setModel(QAbstractItemModel* pModel) {
    QTableView::setModel(pModel);
    for (int nColumn = 0; nColumn < int(std::size(kColumnWidths)); ++nColumn)
        horizontalHeader()->resizeSection(nColumn, kColumnWidths[nColumn]);
}

int CResultList::SelectedRowCount() const {
    if (!selectionModel())
        return 0;
    int nRows = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        nRows += range.height();
    return nRows;
}

void CResultList::focusInEvent(QFocusEvent* pEvent) {
    QTableView::focusInEvent(pEvent);
    Q_EMIT FocusChanged(true);
}

void CResultList::focusOutEvent(QFocusEvent* pEvent) {
    QTableView::focusOutEvent(pEvent);
    Q_EMIT FocusChanged(false);
}
