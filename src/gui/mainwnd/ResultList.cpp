#include "mainwnd/ResultList.h"

#include <QHeaderView>
#include <algorithm>

#include "engine/ResultColumn.h"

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
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_bFitting)
            m_bSizedByUser = true;
    });
}

void CResultList::setModel(QAbstractItemModel* pModel) {
    QTableView::setModel(pModel);
    FitColumns();
}

// Every column at its own width; the width left over goes one third to Name, two thirds to URL.
void CResultList::FitColumns() {
    const int nCharWidth = fontMetrics().averageCharWidth();
    int arrWidths[std::size(kColumnChars)];
    int nTotal = 0;
    for (std::size_t n = 0; n < std::size(kColumnChars); ++n) {
        arrWidths[n] = kColumnChars[n] * nCharWidth + 12;
        nTotal += arrWidths[n];
    }
    const int nExtra = std::max(0, viewport()->width() - nTotal);
    arrWidths[COLUMN_NAME] += nExtra / 3;
    arrWidths[COLUMN_FOLDER] += nExtra - nExtra / 3;
    m_bFitting = true;
    for (std::size_t n = 0; n < std::size(kColumnChars); ++n)
        horizontalHeader()->resizeSection(int(n), arrWidths[n]);
    m_bFitting = false;
}

void CResultList::resizeEvent(QResizeEvent* pEvent) {
    QTableView::resizeEvent(pEvent);
    if (!m_bSizedByUser && model())
        FitColumns();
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
