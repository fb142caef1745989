// Starts the window: the command line first (--help and --version answer without a display),
// then the network-share probe once, the main window (with the file the command line names),
// the Tip of the Day once the window is shown, and the probe's library released at the end.
#include <QApplication>
#include <QFile>
#include <iostream>

#include "TrawlexVersion.h"
#include "accessories/HelpCommands.h"
#include "engine/NetworkProbe.h"
#include "mainwnd/DaroVizaDlg.h"
#include "startup/WindowCommandLine.h"

int main(int argc, char** argv) {
    const CWindowCommandLine commandLine =
        ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
    case CWindowCommandLine::EAction::ShowHelp:
        std::cout << WindowHelpText();
        return 0;
    case CWindowCommandLine::EAction::ShowVersion:
        std::cout << "trawlex " << kTrawlexVersion << "\n";
        return 0;
    case CWindowCommandLine::EAction::Refuse:
        std::cerr << "trawlex: " << commandLine.strError << " (see --help)\n";
        return 2;
    case CWindowCommandLine::EAction::OpenWindow:
        break;
    }

    // Qt sees the program's name only: every other argument has been read above.
    int nQtArgc = 1;
    QApplication app(nQtArgc, argv);
    // Lets the desktop match the window to its launcher (trawlex.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("trawlex"));
    ProbeNetShareLibrary();
    int nStatus;
    {
        CDaroVizaDlg window;
        window.show();
        if (commandLine.strFile)
            OpenCommandLineFile(window,
                                QFile::decodeName(QByteArray::fromStdString(*commandLine.strFile)));
        ShowStartUpTipWhenShown(&window);
        nStatus = QApplication::exec();
    }
    ReleaseNetShareLibrary();
    return nStatus;
}
