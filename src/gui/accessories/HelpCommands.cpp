// Placeholder until the accessories land: the commands exist so that the menu can be wired.
#include "accessories/HelpCommands.h"

void OpenHelpPage(QWidget*, EHelpPage) {}
void OpenProductWebPage(QWidget*) {}
void ShowTipOfTheDay(QWidget*, bool) {}
void ShowAboutBox(QWidget*) {}
