#pragma once
#include <QString>
#include <functional>

class QObject;
class QWidget;

// Hands a target (a URL, or a local file's path) to the desktop's default application with
// xdg-open, run as a process with an argument list (never a shell command line) and never waited
// for on the UI thread, so that its exit code can tell when the desktop has no application for
// the target. Every opening of the window goes through here. UI thread only.

// xdg-open's exit codes that have a message of their own; any other is an unknown error.
constexpr int kOpenFileNotFound = 2;
constexpr int kOpenNoApplication = 3; // also: xdg-open is missing or cannot be started
// An xdg-open still running after this long has handed the target over (it may wait for the
// application it started): a success.
constexpr int kOpenTimeoutMs = 10'000;

// Starts xdg-open on strTarget. onOutcome gets its exit code later, on the UI thread, as long
// as pContext (or, when it is nullptr, the application) lives: 0 when the desktop took the
// target.
void OpenWithDesktop(QObject* pContext, const QString& strTarget,
                     std::function<void(int nExitCode)> onOutcome);

// Beeps and shows "Unable to open hyperlink:" with the message for an xdg-open exit code.
void ReportOpenError(QWidget* pParent, int nExitCode);

// OpenWithDesktop, with a failure reported on pParent.
void OpenOrReport(QWidget* pParent, const QString& strTarget);

// Tests: while a handler is set, it answers every opening at once with an exit code instead of
// xdg-open; an empty function restores xdg-open.
using DesktopOpenHandler = std::function<int(const QString& strTarget)>;
void SetDesktopOpenHandler(DesktopOpenHandler handler);
