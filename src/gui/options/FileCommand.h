#pragma once
#include <QString>
#include <functional>
#include <string>

class QWidget;

// The path the core is given for a path chosen in a file dialog (the file system's bytes).
std::string PathBytes(const QString& strPath);

// Runs a command that reads or writes one of the program's files. A file error is shown to
// the user (stop icon, its message with the path) and ends the command: returns false then.
bool RunFileCommand(QWidget* pParent, const std::function<void()>& command);
