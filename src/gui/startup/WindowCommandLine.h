#pragma once
#include <optional>
#include <string>
#include <vector>

class CDaroVizaDlg;
class QString;

// The command line of the window program, read before anything of Qt starts, so that --help,
// --version and a mistake are answered without a display.
//
//   trawlex [-h | --help | --version] [--] [FILE]
//
// Qt's own options (-platform, -style, ...) are not taken from the command line: Qt reads
// its settings from the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...).
struct CWindowCommandLine {
    enum class EAction { OpenWindow, ShowHelp, ShowVersion, Refuse };
    EAction action = EAction::OpenWindow;
    std::optional<std::string> strFile; // OpenWindow: the file to open, as given
    std::string strError;               // Refuse: what is wrong, one line without the program name
};

// Reads the arguments (without the program's name) from left to right: the first of --help,
// --version or a mistake (an unknown option, a second file) decides.
CWindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arrArgs);

// What --help prints.
std::string WindowHelpText();

// Opens the file named on the command line: a saved result (a name ending in ".sr", in any
// case, as the desktop's file type matches it) as Open Result does, any other file as a
// configuration, as Open Configuration does. False, after saying why, when it cannot be read.
bool OpenCommandLineFile(CDaroVizaDlg& window, const QString& strPath);
