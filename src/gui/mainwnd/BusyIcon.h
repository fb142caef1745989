#pragma once
#include <QIcon>
#include <QWidget>

// The busy icon beside the search buttons. While a search runs, each Step moves it on by half a
// radian along a circle of 8 pixels around its home place (one turn in about 3 seconds at the
// window's 250 ms timer); GoHome puts it back. The angle carries over from one search to the next.
class CBusyIcon : public QWidget {
    Q_OBJECT
public:
    explicit CBusyIcon(QWidget* pParent = nullptr);

    void Step();
    void GoHome();
    // The icon's offset from its home place, in pixels.
    QPoint Offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QIcon m_icon;
    QPoint m_offset;
};
