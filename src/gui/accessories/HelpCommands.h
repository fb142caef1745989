#pragma once

class QWidget;

// The Help menu's commands. UI thread only; each reports its own failures in a message box.
enum class EHelpPage { Contents, GettingStarted, CustomSupport };

void OpenHelpPage(QWidget* pParent, EHelpPage page);
void OpenProductWebPage(QWidget* pParent);
// Tip of the Day: at start-up (bStartUp) it shows only when its "show at start-up" setting is on.
void ShowTipOfTheDay(QWidget* pParent, bool bStartUp);
// The start-up Tip of the Day, centred on pWindow once pWindow is on the screen: shown earlier,
// before the window manager has placed the window, it would be centred on where the window was
// not. Call it after pWindow->show().
void ShowStartUpTipWhenShown(QWidget* pWindow);
void ShowAboutBox(QWidget* pParent);
