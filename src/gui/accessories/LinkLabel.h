#pragma once
#include <QColor>
#include <QLabel>
#include <QString>

// A label that is a link: drawn underlined in link colours with a hand cursor and the target as
// its tooltip, in the hover colour while the mouse is over it. A left click opens the target
// (a web address or a "mailto:" address) with xdg-open, run without waiting on the UI thread; a
// success leaves the label in the visited colour, a failure beeps and explains itself in a box.
// UI thread only.
class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr QRgb kLinkColour = 0xFF0000EE;    // 0, 0, 238
    static constexpr QRgb kVisitedColour = 0xFF551A8B; // 85, 26, 139

    // An empty target is derived from the text (TargetFromText).
    explicit CLinkLabel(const QString& strText, const QString& strTarget = {},
                        QWidget* pParent = nullptr);

    // The text itself, with "mailto:" in front when it holds neither "http" nor "mailto" in any
    // case: an e-mail address becomes a mail link.
    static QString TargetFromText(const QString& strText);

    // Sets the target and the tooltip that shows it.
    void SetTarget(const QString& strTarget);
    const QString& GetTarget() const { return m_strTarget; }
    void SetVisited(bool bVisited);
    bool IsVisited() const { return m_bVisited; }
    // The colour the text is drawn in now.
    QColor TextColour() const;

    // Hands the target to the desktop (OpenWithDesktop); the outcome arrives later on the UI
    // thread.
    void Open();

protected:
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void OnOpened(int nExitCode);
    void ApplyColour();

    QString m_strTarget;
    QColor m_hoverColour;
    bool m_bOver = false;
    bool m_bVisited = false;
};
