#pragma once
#include <QString>

class QWidget;

// The program's data files (tips.txt, help/index.html, ...) by their name relative to the data
// folder. UI thread only.

// The installed data folder, found from the executable's folder (<prefix>/bin ->
// <prefix>/share/trawlex), so that an installation under any prefix finds its files.
QString InstalledDataDir();

// The first existing file of: the current folder, the installed data folder, the source tree's
// data folder (runs from a build folder). Empty when there is none.
QString FindDataFile(const QString& strName);
