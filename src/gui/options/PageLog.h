#pragma once
#include <QWidget>
#include <atomic>
#include <string>

#include "log/Log.h"

class QPlainTextEdit;

// The "Log" page: the search log, read-only but selectable and copyable. It is the log's view
// from construction to destruction (one page at a time): appends on any thread post at most one
// queued flush, which moves all pending text into the page in one batch; ClearLog() empties it.
// The page keeps the newest g_nMaxLogLines lines.
class CPageLog : public QWidget, public ILogSink {
    Q_OBJECT
public:
    static constexpr int g_nMaxLogLines = 100000;

    explicit CPageLog(QWidget* pParent = nullptr);
    ~CPageLog() override;

    // ILogSink. OnLogPending: any thread; OnLogCleared: UI thread (ClearLog empties the page).
    void OnLogPending() override;
    void OnLogCleared() override;

private:
    void Flush();
    void AppendText(const std::string& strText);

    QPlainTextEdit* m_pText;
    std::atomic<bool> m_bFlushPosted{false};
};
