#pragma once
#include <QString>
#include <QWidget>

// One pane of the status bar: a line of text, elided at the right when it does not fit. Its size
// hint never asks for the text's width, so a long folder name cannot widen the window.
class CStatusPane : public QWidget {
    Q_OBJECT
public:
    explicit CStatusPane(QWidget* pParent = nullptr);

    void SetText(const QString& strText);
    QString Text() const { return m_strText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QString m_strText;
};
