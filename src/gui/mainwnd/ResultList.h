#pragma once
#include <QTableView>

// The result list: a table of whole rows with several selectable at once, its columns at the
// widths of a file manager's detail view, the Name and URL columns sharing whatever width is
// left until the user sizes a column. It reports when it gains or loses the keyboard focus (the
// window's Enter key depends on it).
class CResultList : public QTableView {
    Q_OBJECT
public:
    explicit CResultList(QWidget* pParent = nullptr);

    // Sets the model and the column widths (they belong to the header, which the model makes).
    void setModel(QAbstractItemModel* pModel) override;
    // The number of selected rows, counted over the selection's ranges.
    int SelectedRowCount() const;

Q_SIGNALS:
    void FocusChanged(bool bHasFocus);

protected:
    void focusInEvent(QFocusEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void FitColumns();

    bool m_bFitting = false;     // FitColumns is sizing the columns
    bool m_bSizedByUser = false; // the user has sized a column: widths stay as they are
};
