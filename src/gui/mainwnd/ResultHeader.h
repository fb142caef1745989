#pragma once
#include <QHeaderView>

// The result list's column headers: clickable, with the sort arrow. A section is drawn without
// asking the selection model whether its whole column is selected (the stock header does, and
// that asks every row: a million rows on every selection change).
class CResultHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CResultHeader(QWidget* pParent = nullptr);

protected:
    void paintSection(QPainter* pPainter, const QRect& rect, int nSection) const override;
};
