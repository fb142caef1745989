/*
 * Step advances the shared angle, wrapping past 2π, and turns it into a whole-pixel offset;
 * paintEvent draws the icon at its home corner plus that offset, and GoHome clears it.
 */
#include "mainwnd/BusyIcon.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr int kIconSize = 32;
constexpr int kRadius = 8;
float g_fAngle = 0.0f; // shared by every search of the process
} // namespace

CBusyIcon::CBusyIcon(QWidget* pParent)
    : QWidget(pParent), m_icon(QStringLiteral(":/icons/busy.svg")) {
    // One radius of margin on each side (48 by 48) keeps any offset of up to 8 pixels inside the
    // widget.
    setFixedSize(kIconSize + 2 * kRadius, kIconSize + 2 * kRadius);
}

void CBusyIcon::Step() {
    g_fAngle += 0.5f;
    if (g_fAngle > 6.283185f)
        g_fAngle -= 6.283185f;
    m_offset = QPoint(int(std::cos(g_fAngle) * kRadius), int(std::sin(g_fAngle) * kRadius));
    update();
}

void CBusyIcon::GoHome() {
    m_offset = QPoint();
    update();
}

void CBusyIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_icon.paint(&painter, QRect(QPoint(kRadius, kRadius) + m_offset, QSize(kIconSize, kIconSize)));
}
