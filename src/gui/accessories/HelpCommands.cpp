#include "accessories/HelpCommands.h"

#include <QDir>

#include "accessories/AboutBoxDlg.h"
#include "accessories/DataPage.h"
#include "accessories/ProductInfo.h"
#include "accessories/TipOfDayDlg.h"
#include "common/DataFiles.h"
#include "common/DesktopOpen.h"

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

void ShowAboutBox(QWidget* pParent) {
    CAboutBoxDlg dialog(pParent);
    dialog.exec();
}
