#include "mainwnd/ResultList.h"

#include <QHeaderView>

namespace {
// Column widths in average characters of the list's font: room for a typical name, a folder
// URL, "9999999 KB", a type name and "12/31/2026 11:59 PM".
constexpr int kColumnChars[] = {28, 44, 11, 24, 22};
} // namespace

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
    const int nCharWidth = fontMetrics().averageCharWidth();
    for (int nColumn = 0; nColumn < int(std::size(kColumnChars)); ++nColumn)
        horizontalHeader()->resizeSection(nColumn, kColumnChars[nColumn] * nCharWidth + 12);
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
