#pragma once

class CFtpServerQueue;
class ISearchHost;

// The body of FTP worker thread number nThread (1, 2, ... in creation order): takes servers from
// the run's queue one at a time, connects, walks each server's folders from its start folder
// and adds what passes the run's filters, until the queue is empty or a stop is requested.
// Logs its progress; never throws.
void RunFtpWorker(ISearchHost& host, CFtpServerQueue& queue, int nThread);
