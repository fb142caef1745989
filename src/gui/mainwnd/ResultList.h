#pragma once
#include <QElapsedTimer>
#include <QTableView>
#include <functional>
#include <vector>

#include "engine/SearchEngine.h"

class QMimeData;

// The result list: a table of whole rows with several selectable at once. Size, Type and
// Modified start at the widths of what they show (a size is never cut); Name and URL share the
// rest equally until the user sizes a column. The selection is read as runs of rows, never as one
// index per cell (a million selected rows are one run). Headers are clickable but the view never
// sorts by itself: a click is reported, and the window sorts the engine.
//
// What it reports: the keyboard focus coming and going (the window's Enter key depends on it),
// a request to open the selection (double click, Enter), typed text to find (type-ahead) and
// a right click. A drag carries what the drag-data function gives (nothing when it gives none),
// offering the copy action only. UI thread only.
class CResultList : public QTableView {
    Q_OBJECT
public:
    explicit CResultList(QWidget* pParent = nullptr);

    // Sets the model and the column widths (they belong to the header, which the model makes).
    void setModel(QAbstractItemModel* pModel) override;
    // The selected rows as runs in row order, overlaps merged.
    std::vector<CViewRange> SelectedRanges() const;
    // The number of selected rows, counted over the runs.
    int SelectedRowCount() const;
    // The first selected row, or -1.
    int FirstSelectedRow() const;
    // Makes the row the only selected one and the current one, and scrolls it fully into view.
    void SelectOnly(int nRow);

    // The data a drag out of the list carries; the list owns it from then on.
    void SetDragDataFunction(std::function<QMimeData*()> makeDragData);

    // Type-ahead: gathers the keys typed in quick succession and asks for the row to go to.
    void keyboardSearch(const QString& strTyped) override;

Q_SIGNALS:
    void FocusChanged(bool bHasFocus);
    void OpenRequested();
    // Typed text to find, from the row nStart on (wrapping at the end).
    void TypeAheadRequested(const QString& strText, int nStart);

protected:
    void focusInEvent(QFocusEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void FitColumns();

    std::function<QMimeData*()> m_makeDragData;
    QString m_strTyped;
    QElapsedTimer m_sinceTyped;
    bool m_bFitting = false;     // FitColumns is sizing the columns
    bool m_bSizedByUser = false; // the user has sized a column: widths stay as they are
};
