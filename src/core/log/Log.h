#pragma once
#include <string>

// The process-wide search log. Any thread may append; lines collect as pending text until the
// log's view (the window's Log page, or the command line's --log) takes them.

// The view side of the log. Both calls come with the log lock held and must not call back into
// the log. OnLogPending is called on the appending thread: it must only schedule a flush (post,
// never wait). OnLogCleared is called on the thread that clears the log (the view's own): a view
// that shows text empties it there, so that lines appended after the clear never follow old ones.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void OnLogPending() = 0;
    virtual void OnLogCleared() {}
};

// Appends a line, adding a line feed when it lacks one. Control bytes inside it (a name, a host
// or a reply from a server) are written as escapes, so no text can break or forge a line.
// Ignored while disabled.
void AppendLog(std::string strLine);
// The same for a line of the debug trace (every FTP command and reply, the listing states):
// kept only while the trace is switched on.
void AppendDebugLog(std::string strLine);
bool SetDebugLogEnabled(bool bEnabled);
bool IsDebugLogEnabled();
// Discards the pending text and tells the attached view to empty its text. Call it on the
// view's thread.
void ClearLog();
// Switches appending on or off; returns the previous setting.
bool SetLogEnabled(bool bEnabled);

// Attaches the view: from now on every append notifies it. Returns the text collected so far
// (which is no longer pending). Pass nullptr to detach.
std::string AttachLogView(ILogSink* pSink);
// Takes the pending text (the view's flush).
std::string TakePendingLog();
