/*
 * Opens targets by starting xdg-open as an unowned, self-deleting process and turning its first
 * outcome into one exit code for the caller. Exit, failure to start and a time-out all feed one
 * guarded callback, so the caller hears at most once. A test handler, when set, bypasses the
 * process and answers synchronously.
 */
#include "common/DesktopOpen.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "common/MessageBox.h"

namespace {
DesktopOpenHandler& Handler() {
    static DesktopOpenHandler handler;
    return handler;
}
} // namespace

void OpenWithDesktop(QObject* pContext, const QString& strTarget,
                     std::function<void(int nExitCode)> onOutcome) {
    // With a handler installed, the outcome is delivered before this function returns, unlike the
    // xdg-open path.
    if (Handler()) {
        onOutcome(Handler()(strTarget));
        return;
    }
    // A null context falls back to the application object, so the outcome connections still have a
    // receiver that lives.
    if (!pContext)
        pContext = QCoreApplication::instance();
    // The process belongs to no widget: closing a window must not kill a browser that xdg-open
    // is still waiting on. It deletes itself when it ends.
    auto* pProcess = new QProcess;
    QObject::connect(pProcess, &QProcess::finished, pProcess, &QObject::deleteLater);
    QObject::connect(pProcess, &QProcess::errorOccurred, pProcess,
                     [pProcess](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             pProcess->deleteLater();
                     });

    // The first of exit, failure to start and time-out decides.
    auto pDecided = std::make_shared<bool>(false);
    // The shared flag is copied into every connection's lambda. For example, a process that exits
    // with 0 after the 10-second timer has already decided 0 is ignored.
    auto decide = [pDecided, onOutcome = std::move(onOutcome)](int nExitCode) {
        if (*pDecided)
            return;
        *pDecided = true;
        onOutcome(nExitCode);
    };
    QObject::connect(pProcess, &QProcess::finished, pContext,
                     [decide](int nExitCode, QProcess::ExitStatus status) {
                         // A crash is reported as -1, which ReportOpenError shows as an unknown
                         // error.
                         decide(status == QProcess::NormalExit ? nExitCode : -1);
                     });
    QObject::connect(pProcess, &QProcess::errorOccurred, pContext,
                     [decide](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             decide(kOpenNoApplication);
                     });
    QTimer::singleShot(kOpenTimeoutMs, pContext, [decide] { decide(0); });
    pProcess->start(QStringLiteral("xdg-open"), {strTarget});
}

void ReportOpenError(QWidget* pParent, int nExitCode) {
    QString strReason;
    switch (nExitCode) {
    case kOpenFileNotFound:
        strReason = QStringLiteral("The specified file was not found.");
        break;
    case kOpenNoApplication:
        strReason = QStringLiteral("There is no application associated\n"
                                   "with the given filename extension.");
        break;
    default:
        strReason = QStringLiteral("Unknown Error (%1) occurred.").arg(nExitCode);
        break;
    }
    QApplication::beep();
    ShowMessage(pParent, QStringLiteral("Unable to open hyperlink:\n\n") + strReason,
                QMessageBox::Warning);
}

void OpenOrReport(QWidget* pParent, const QString& strTarget) {
    // Success stays silent; only a nonzero code produces a message.
    OpenWithDesktop(pParent, strTarget, [pParent](int nExitCode) {
        if (nExitCode != 0)
            ReportOpenError(pParent, nExitCode);
    });
}

void SetDesktopOpenHandler(DesktopOpenHandler handler) {
    Handler() = std::move(handler);
}
