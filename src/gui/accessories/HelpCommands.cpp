#include "accessories/HelpCommands.h"

#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "accessories/AboutBoxDlg.h"
#include "accessories/DataPage.h"
#include "accessories/ProductInfo.h"
#include "accessories/TipOfDayDlg.h"
#include "common/DataFiles.h"
#include "common/DesktopOpen.h"

namespace {

// Shows the start-up tip on the next turn of the event loop, if the window is still there.
void PostStartUpTip(QWidget* pWindow) {
    QTimer::singleShot(0, pWindow, [pWindow] { ShowTipOfTheDay(pWindow, true); });
}

// Waits for the first exposure of a window (the window manager has placed it by then), then
// posts the start-up tip and goes.
class CStartUpTipWait : public QObject {
public:
    explicit CStartUpTipWait(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow) {
        m_pWindow->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Expose && m_pWindow->windowHandle()->isExposed()) {
            pWatched->removeEventFilter(this);
            PostStartUpTip(m_pWindow);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_pWindow;
};

} // namespace

void OpenHelpPage(QWidget* pParent, EHelpPage page) {
    switch (page) {
    case EHelpPage::Contents:
        OpenDataPage(pParent, QStringLiteral("help/index.html"));
        break;
    case EHelpPage::GettingStarted:
        OpenDataPage(pParent, QStringLiteral("help/getting-started.html"));
        break;
    case EHelpPage::CustomSupport:
        OpenDataPage(pParent, QStringLiteral("help/support.html"));
        break;
    }
}

void OpenProductWebPage(QWidget* pParent) {
    OpenOrReport(pParent, QLatin1String(kProductWebPage));
}

void ShowTipOfTheDay(QWidget* pParent, bool bStartUp) {
    QString strTipsPath = FindDataFile(QStringLiteral("tips.txt"));
    if (strTipsPath.isEmpty())
        strTipsPath = QDir::current().absoluteFilePath(QStringLiteral("tips.txt"));
    CTipOfDayDlg dialog(strTipsPath, pParent);
    if (bStartUp && !dialog.GetShowAtStartUp())
        return;
    dialog.exec();
}

void ShowStartUpTipWhenShown(QWidget* pWindow) {
    if (pWindow->windowHandle()->isExposed())
        PostStartUpTip(pWindow);
    else
        new CStartUpTipWait(pWindow); // owned by the window
}

void ShowAboutBox(QWidget* pParent) {
    CAboutBoxDlg dialog(pParent);
    dialog.exec();
}
