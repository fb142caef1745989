// Starts the window: the network-share probe once, the main window (with the criteria of a
// configuration file when one is named on the command line), the Tip of the Day once the window
// is shown, and the probe's library released at the end.
#include <QApplication>

#include "accessories/HelpCommands.h"
#include "engine/NetworkProbe.h"
#include "mainwnd/DaroVizaDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Lets the desktop match the window to its launcher (trawlex.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("trawlex"));
    ProbeNetShareLibrary();
    int nStatus;
    {
        CDaroVizaDlg window;
        window.show();
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            window.OpenConfigurationFile(arguments[1]);
        ShowStartUpTipWhenShown(&window);
        nStatus = QApplication::exec();
    }
    ReleaseNetShareLibrary();
    return nStatus;
}
