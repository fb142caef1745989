/*
 * Draws a clickable link label and opens its target through the desktop. The colour depends on
 * hover, visited and plain state, and ApplyColour recomputes it after each change. A left release
 * inside the label starts the opening, and the outcome arrives later to set the visited state or
 * report the error.
 */
#include "accessories/LinkLabel.h"

#include <QMouseEvent>

#include "common/DesktopOpen.h"

CLinkLabel::CLinkLabel(const QString& strText, const QString& strTarget, QWidget* pParent)
    : QLabel(strText, pParent), m_hoverColour(palette().color(QPalette::Highlight)) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the link is as wide as its text
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    SetTarget(strTarget.isEmpty() ? TargetFromText(strText) : strTarget);
    ApplyColour();
}

QString CLinkLabel::TargetFromText(const QString& strText) {
    const QString strLower = strText.toLower();
    if (strLower.contains(QLatin1String("http")) || strLower.contains(QLatin1String("mailto")))
        return strText;
    return QStringLiteral("mailto:") + strText;
}

void CLinkLabel::SetTarget(const QString& strTarget) {
    m_strTarget = strTarget;
    setToolTip(strTarget);
}

void CLinkLabel::SetVisited(bool bVisited) {
    m_bVisited = bVisited;
    ApplyColour();
}

QColor CLinkLabel::TextColour() const {
    if (m_bOver)
        return m_hoverColour;
    return QColor::fromRgb(m_bVisited ? kVisitedColour : kLinkColour);
}

void CLinkLabel::ApplyColour() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, TextColour());
    setPalette(colours);
}

void CLinkLabel::enterEvent(QEnterEvent* pEvent) {
    QLabel::enterEvent(pEvent);
    m_bOver = true;
    ApplyColour();
}

void CLinkLabel::leaveEvent(QEvent* pEvent) {
    QLabel::leaveEvent(pEvent);
    m_bOver = false;
    ApplyColour();
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* pEvent) {
    QLabel::mouseReleaseEvent(pEvent);
    // The release must fall inside the label, so pressing and then dragging off it opens nothing.
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()))
        Open();
}

void CLinkLabel::Open() {
    OpenWithDesktop(this, m_strTarget, [this](int nExitCode) { OnOpened(nExitCode); });
}

void CLinkLabel::OnOpened(int nExitCode) {
    // A failed opening also clears an earlier visited state.
    SetVisited(nExitCode == 0);
    if (nExitCode != 0)
        ReportOpenError(this, nExitCode);
}
