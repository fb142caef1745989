#include "mainwnd/ResultList.h"

#include "mainwnd/ResultHeader.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

#include "engine/CellText.h"
#include "engine/ResultColumn.h"

namespace {

// Room around a cell's text (the item delegate's margins and the focus frame), in pixels.
constexpr int kCellPadding = 16;
// The least width of the Name and URL columns, and the width of a typical type name, in average
// characters of the list's font.
constexpr int kMinNameChars = 24;
constexpr int kTypeChars = 24;

// The width of a column's text in the list's font, with room around it.
int CellWidth(const QFontMetrics& metrics, const std::string& strText) {
    return metrics.horizontalAdvance(QString::fromStdString(strText)) + kCellPadding;
}

// The widest text the Size column can show: a size is never cut.
int SizeColumnWidth(const QFontMetrics& metrics) {
    CResultItem largest;
    largest.SetSize(UINT64_MAX);
    std::string strText;
    GetCellText(largest, COLUMN_SIZE, strText);
    return CellWidth(metrics, strText);
}

// The Modified column's texts all have the same digits and separators; AM or PM is the widest.
int ModifiedColumnWidth(const QFontMetrics& metrics) {
    return std::max(CellWidth(metrics, "12/31/2026 10:58 AM"),
                    CellWidth(metrics, "12/31/2026 10:58 PM"));
}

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
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setHorizontalHeader(new CResultHeader(this));
    horizontalHeader()->setSortIndicatorShown(true); // a view without sorting of its own hides it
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

// Size, Type and Modified at the widths of what they show; Name and URL share the rest equally,
// each at least a short name wide.
void CResultList::FitColumns() {
    const QFontMetrics metrics = fontMetrics();
    int arrWidths[kColumnCount] = {};
    arrWidths[COLUMN_SIZE] = SizeColumnWidth(metrics);
    arrWidths[COLUMN_TYPE] = kTypeChars * metrics.averageCharWidth() + kCellPadding;
    arrWidths[COLUMN_MODIFIED] = ModifiedColumnWidth(metrics);
    const int nFixed = arrWidths[COLUMN_SIZE] + arrWidths[COLUMN_TYPE] + arrWidths[COLUMN_MODIFIED];
    const int nMinShare = kMinNameChars * metrics.averageCharWidth() + kCellPadding;
    const int nShare = std::max(nMinShare, (viewport()->width() - nFixed) / 2);
    arrWidths[COLUMN_NAME] = arrWidths[COLUMN_FOLDER] = nShare;
    m_bFitting = true;
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn)
        horizontalHeader()->resizeSection(nColumn, arrWidths[nColumn]);
    m_bFitting = false;
}

void CResultList::resizeEvent(QResizeEvent* pEvent) {
    QTableView::resizeEvent(pEvent);
    if (!m_bSizedByUser && model())
        FitColumns();
}

std::vector<CViewRange> CResultList::SelectedRanges() const {
    std::vector<CViewRange> ranges;
    if (!selectionModel())
        return ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.push_back({range.top(), range.bottom() + 1});
    std::sort(ranges.begin(), ranges.end(),
              [](const CViewRange& a, const CViewRange& b) { return a.nFirst < b.nFirst; });
    std::vector<CViewRange> merged;
    for (const CViewRange& range : ranges) {
        if (!merged.empty() && range.nFirst <= merged.back().nEnd)
            merged.back().nEnd = std::max(merged.back().nEnd, range.nEnd);
        else
            merged.push_back(range);
    }
    return merged;
}

int CResultList::SelectedRowCount() const {
    int nRows = 0;
    for (const CViewRange& range : SelectedRanges())
        nRows += range.nEnd - range.nFirst;
    return nRows;
}

int CResultList::FirstSelectedRow() const {
    const std::vector<CViewRange> ranges = SelectedRanges();
    return ranges.empty() ? -1 : ranges.front().nFirst;
}

void CResultList::SelectOnly(int nRow) {
    const QModelIndex index = model()->index(nRow, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void CResultList::SetDragDataFunction(std::function<QMimeData*()> makeDragData) {
    m_makeDragData = std::move(makeDragData);
}

// A new search starts after the current row; more keys typed in quick succession extend the
// text and search again from the current row, which may still match.
void CResultList::keyboardSearch(const QString& strTyped) {
    if (strTyped.isEmpty() || !model() || model()->rowCount() == 0)
        return;
    const bool bContinues =
        m_sinceTyped.isValid() && !m_sinceTyped.hasExpired(QApplication::keyboardInputInterval());
    m_sinceTyped.start();
    m_strTyped = bContinues ? m_strTyped + strTyped : strTyped;
    const int nCurrent = currentIndex().isValid() ? currentIndex().row() : -1;
    int nStart = bContinues ? std::max(nCurrent, 0) : nCurrent + 1;
    if (nStart >= model()->rowCount())
        nStart = 0;
    Q_EMIT TypeAheadRequested(m_strTyped, nStart);
}

void CResultList::focusInEvent(QFocusEvent* pEvent) {
    QTableView::focusInEvent(pEvent);
    Q_EMIT FocusChanged(true);
}

void CResultList::focusOutEvent(QFocusEvent* pEvent) {
    QTableView::focusOutEvent(pEvent);
    Q_EMIT FocusChanged(false);
}

// Enter opens the selection here and goes no further (the window would press its default
// button); it is not the view's "activated", which some desktops also fire on a single click.
// The copy key arrives here only while the window's Copy is disabled (FTP results, nothing
// selected): then nothing is copied, where the view would copy the current cell's text.
void CResultList::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->matches(QKeySequence::Copy)) {
        pEvent->accept();
        return;
    }
    const bool bPlain =
        pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::KeypadModifier;
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bPlain && bEnter && model() && model()->rowCount() > 0) {
        pEvent->accept();
        Q_EMIT OpenRequested();
        return;
    }
    QTableView::keyPressEvent(pEvent);
}

void CResultList::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    QTableView::mouseDoubleClickEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton && indexAt(pEvent->position().toPoint()).isValid())
        Q_EMIT OpenRequested();
}

void CResultList::startDrag(Qt::DropActions /*supportedActions*/) {
    QMimeData* pData = m_makeDragData ? m_makeDragData() : nullptr;
    if (!pData)
        return;
    auto* pDrag = new QDrag(this);
    pDrag->setMimeData(pData);
    pDrag->exec(Qt::CopyAction, Qt::CopyAction);
}
