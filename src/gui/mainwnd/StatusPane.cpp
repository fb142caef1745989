/*
 * Draws one line of status text, elided at the right to fit inside a small margin on each side.
 * SetText repaints only when the text actually changes. The size hints fix the height to one line
 * of the font and leave the width to the layout.
 */
#include "mainwnd/StatusPane.h"

#include <QPainter>
#include <QStyle>

namespace {
constexpr int kMargin = 3;
}

CStatusPane::CStatusPane(QWidget* pParent) : QWidget(pParent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void CStatusPane::SetText(const QString& strText) {
    if (strText == m_strText)
        return;
    m_strText = strText;
    update();
}

QSize CStatusPane::sizeHint() const {
    // A width of 0 asks for no room for the text, and the Ignored horizontal policy set in the
    // constructor lets the layout alone decide the width.
    return {0, fontMetrics().height() + 2 * kMargin};
}

QSize CStatusPane::minimumSizeHint() const {
    return sizeHint();
}

void CStatusPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = rect().adjusted(kMargin, 0, -kMargin, 0);
    QString strShown = fontMetrics().elidedText(m_strText, Qt::ElideRight, area.width());
    // A tab sets a part apart, as in the selection summary: "3 object(s) selected<tab>2 KB".
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs,
                          palette(), isEnabled(), strShown, QPalette::WindowText);
}
