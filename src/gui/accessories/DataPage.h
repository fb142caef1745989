#pragma once
#include <QString>

class QWidget;

// Opens a data page (a help page, by its name relative to the data folder) with the desktop's
// default application. A page that is nowhere shows "<installed path> was not found." (false);
// a desktop that cannot open it shows the open error later (OpenWithDesktop). UI thread only.
bool OpenDataPage(QWidget* pParent, const QString& strName);
