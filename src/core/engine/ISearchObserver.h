#pragma once
#include <memory>
#include <string>

#include "search/HostKeyQuestion.h"

// How a running search reports to whoever shows it (the window, the command-line tool, tests).
// Every call comes on a search thread, never while the engine holds one of its locks; an
// implementation must not block waiting for its user-interface thread (post, don't send).
class ISearchObserver {
public:
    virtual ~ISearchObserver() = default;
    // The search thread of a local walk or a last-result search has ended.
    virtual void OnSearchThreadEnded() {}
    // An FTP worker has begun (true) or is about to end (false).
    virtual void OnWorkerStarted(bool /*bStarted*/) {}
    // Transient status text: the folder being searched.
    virtual void OnStatusText(const std::string& /*strText*/) {}
    // The view has grown to nCount rows. Counts from several threads may arrive out of order:
    // keep the largest since the last reset.
    virtual void OnResultCount(int /*nCount*/) {}
    // An SFTP server's host key is not in known_hosts (asked once per host, port and key in a
    // run). Give the answer on any thread, now or later (post the question, don't wait for it);
    // the connection waits until then or until a stop. The default refuses the key.
    virtual void OnHostKeyQuestion(const CHostKeyQuestion& /*question*/,
                                   std::shared_ptr<CHostKeyAnswer> pAnswer) {
        pAnswer->Give(false);
    }
};
