#pragma once
#include <QWidget>
#include <atomic>
#include <string>

#include "log/Log.h"

class QPlainTextEdit;

// The "Log" page: the search log, read-only but selectable and copyable. It is the log's view
// from construction to destruction (one page at a time): appends on any thread post at most one
// queued flush, which moves all pending text into the page in one batch. The page keeps the
// newest g_nMaxLogLines lines.
class CPageLog : public QWidget, public ILogSink {
    Q_OBJECT
public:
    static constexpr int g_nMaxLogLines = 100000;

    explicit CPageLog(QWidget* pParent = nullptr);
    ~CPageLog() override;

    // Empties the log and the page (New Search). UI thread only.
    void ClearPage();

    // ILogSink: any thread, with the log lock held.
    void OnLogPending() override;

private:
    void Flush();
    void AppendText(const std::string& strText);

    QPlainTextEdit* m_pText;
    std::atomic<bool> m_bFlushPosted{false};
};
