#pragma once
#include <QString>
#include <functional>

class QWidget;

// Every file dialog of the window comes from here, so that tests can see what was asked (kind,
// caption, filter, suggested name) and answer it without a modal loop.
struct CFileDialogRequest {
    enum Kind { Open, Save, Folder };
    Kind kind = Open;
    QString strCaption;
    QString strFilter;    // "Result Files (*.sr);;All Files (*)"; empty for Folder
    QString strSuggested; // the suggested file name or start folder
    QString strDefaultSuffix;
};

// Shows the dialog modally and returns the chosen path, or an empty string when cancelled.
// UI thread only.
QString AskForFile(QWidget* pParent, const CFileDialogRequest& request);

// Tests: while a handler is set, it answers every dialog; an empty function restores the real ones.
using FileDialogHandler = std::function<QString(const CFileDialogRequest&)>;
void SetFileDialogHandler(FileDialogHandler handler);
