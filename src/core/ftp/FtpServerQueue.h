#pragma once
#include <mutex>

#include "options/FtpServerList.h"

// The servers of an FTP run that no worker has taken yet, in list order, and the number the next
// taken server gets (0, 1, ... in the order they are taken). Any thread may call; one lock
// guards everything, and no other lock is taken under it except the log's.
class CFtpServerQueue {
public:
    // Replaces the queue with the servers of the list. Only while no run is going on.
    void Fill(const CFtpServerList& servers);
    // Numbers the servers from 0 again, for a new run; returns how many are queued.
    int Restart();
    // Takes the first queued server for worker nThread and logs the worker's start line
    // ("ThreadN: Starting to search on HOST : portP : ..."). False when the queue is empty.
    bool TakeNext(int nThread, CFtpItem& item, int& nServer);
    int GetCount() const;

private:
    mutable std::recursive_mutex m_lock;
    CFtpServerList m_servers;
    int m_nNextNumber = 0;
};
