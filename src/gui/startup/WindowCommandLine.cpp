#include "startup/WindowCommandLine.h"

#include <QString>

#include "mainwnd/DaroVizaDlg.h"

CWindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arrArgs) {
    CWindowCommandLine commandLine;
    bool bOptionsEnded = false;
    for (const std::string& strArg : arrArgs) {
        const bool bOption = !bOptionsEnded && strArg.size() > 1 && strArg[0] == '-';
        if (bOption && strArg == "--") {
            bOptionsEnded = true;
        } else if (bOption && (strArg == "-h" || strArg == "--help")) {
            return {CWindowCommandLine::EAction::ShowHelp, {}, {}};
        } else if (bOption && strArg == "--version") {
            return {CWindowCommandLine::EAction::ShowVersion, {}, {}};
        } else if (bOption) {
            return {CWindowCommandLine::EAction::Refuse, {}, "unknown option '" + strArg + "'"};
        } else if (commandLine.strFile) {
            return {CWindowCommandLine::EAction::Refuse,
                    {},
                    "one file at a time: '" + strArg + "' is one too many"};
        } else {
            commandLine.strFile = strArg;
        }
    }
    return commandLine;
}

std::string WindowHelpText() {
    return "Usage: trawlex [OPTION] [FILE]\n"
           "Opens the Trawlex window, which finds files and folders on FTP servers.\n"
           "FILE is opened in the window: a saved result (.sr) as \"Open Result\" does,\n"
           "any other file as a configuration (.opt), as \"Open Configuration\" does.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 0, or 2 for a mistake on the command line.\n"
           "trawlex-cli runs the same searches without a window.\n";
}

bool OpenCommandLineFile(CDaroVizaDlg& window, const QString& strPath) {
    if (strPath.endsWith(QStringLiteral(".sr"), Qt::CaseInsensitive))
        return window.OpenResultFile(strPath);
    return window.OpenConfigurationFile(strPath);
}
