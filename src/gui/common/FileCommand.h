#pragma once
#include <QString>
#include <functional>
#include <string>

class QWidget;

// The window's commands on the program's files, one way for all of them. UI thread only.

// The path the core is given for a path chosen in a file dialog (the file system's bytes).
std::string PathBytes(const QString& strPath);

// Runs a command that reads or writes a file, with the wait cursor. An error it throws (the
// core's file errors, with their message and path) is shown with the stop icon and ends the
// command: returns false then. No exception leaves it.
bool RunFileCommand(QWidget* pParent, const std::function<void()>& command);
