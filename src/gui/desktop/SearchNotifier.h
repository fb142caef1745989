#pragma once
#include <QObject>
#include <QVariantMap>
#include <functional>

class QWidget;

// Tells the desktop how the window's searches go, over the session bus:
// - the launcher's badge counts the files found while a search runs (the LauncherEntry signal,
//   which docks and task bars that support it show on the program's launcher);
// - a search that ran longer than 10 s and ends while no window of the program is active raises
//   a notification ("Search finished: N file(s) found") and marks the launcher urgent until the
//   window is active again.
// Nothing waits for an answer: without a session bus or a notification service nothing happens.
//
// UI thread only. Owned by the window it watches.
class CSearchNotifier : public QObject {
    Q_OBJECT
public:
    explicit CSearchNotifier(QWidget* pWindow);

    void SearchStarted();
    void SearchProgress(int nFound);
    void SearchFinished(int nFound);

    // The clock that times a search, in milliseconds: a monotonic one unless a test sets another.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Notify(const QString& strSummary);
    void UpdateLauncher(const QVariantMap& properties);
    void HideBadge();

    QWidget* m_pWindow;
    std::function<qint64()> m_clock;
    qint64 m_nStartMs = 0;
    bool m_bRunning = false;
    int m_nShownCount = 0;        // the count on the badge while a search runs
    bool m_bAwaitingUser = false; // a finished search marked the launcher urgent
};
