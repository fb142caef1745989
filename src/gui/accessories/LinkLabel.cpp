#include "accessories/LinkLabel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "common/MessageBox.h"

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
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()))
        Open();
}

void CLinkLabel::Open() {
    // The process belongs to no widget: closing the dialog must not kill a browser that
    // xdg-open is still waiting on. It deletes itself when it ends.
    auto* pProcess = new QProcess;
    QObject::connect(pProcess, &QProcess::finished, pProcess, &QObject::deleteLater);
    QObject::connect(pProcess, &QProcess::errorOccurred, pProcess,
                     [pProcess](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             pProcess->deleteLater();
                     });

    // The first of exit, failure to start and time-out decides; the label may be gone by then.
    auto pDecided = std::make_shared<bool>(false);
    auto decide = [this, pDecided](int nExitCode) {
        if (*pDecided)
            return;
        *pDecided = true;
        OnOpened(nExitCode);
    };
    connect(pProcess, &QProcess::finished, this,
            [decide](int nExitCode, QProcess::ExitStatus status) {
                decide(status == QProcess::NormalExit ? nExitCode : -1);
            });
    connect(pProcess, &QProcess::errorOccurred, this, [decide](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            decide(kNoApplication);
    });
    QTimer::singleShot(kOpenTimeoutMs, this, [decide] { decide(0); });
    pProcess->start(QStringLiteral("xdg-open"), {m_strTarget});
}

void CLinkLabel::OnOpened(int nExitCode) {
    SetVisited(nExitCode == 0);
    if (nExitCode != 0)
        ReportOpenError(this, nExitCode);
}

void CLinkLabel::ReportOpenError(QWidget* pParent, int nExitCode) {
    QString strReason;
    switch (nExitCode) {
    case kFileNotFound:
        strReason = QStringLiteral("The specified file was not found.");
        break;
    case kNoApplication:
        strReason = QStringLiteral("There is no application associated\n"
                                   "with the given filename extension.");
        break;
    default:
        strReason = QStringLiteral("Unknown Error (%1) occurred.").arg(nExitCode);
        break;
    }
    QApplication::beep();
    ShowMessage(pParent, QStringLiteral("Unable to open hyperlink:\n\n") + strReason,
                QMessageBox::Warning);
}
