#pragma once
#include <QString>

class QWidget;

// Opens a data page (a help page, by its name relative to the data folder) with the desktop's
// default handler. A page that is nowhere shows "<installed path> was not found."; a handler that
// cannot be started shows the link label's open error. Returns whether the page was handed to the
// desktop. UI thread only.
bool OpenDataPage(QWidget* pParent, const QString& strName);
