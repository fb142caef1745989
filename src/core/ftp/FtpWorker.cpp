/*
 * Takes FTP servers from a shared queue on one worker thread until the queue is empty or a stop is
 * requested. Each server gets its first connection here and is then walked by CFtpWalk from its
 * start folder. A first connection that fails is logged and reported as a server not reached,
 * unless a stop caused it.
 */
#include "ftp/FtpWorker.h"

#include "ftp/FtpHostPath.h"
#include "ftp/FtpServerQueue.h"
#include "ftp/FtpWalk.h"
#include "log/Log.h"
#include "search/ISearchHost.h"
#include "text/EscapeControl.h"
#include "text/PathText.h"

void RunFtpWorker(ISearchHost& host, CFtpServerQueue& queue, int nThread) {
    const std::string strThread = "Thread" + std::to_string(nThread) + ": ";
    while (queue.GetCount() > 0 && !host.IsStopRequested()) {
        CFtpItem item;
        int nServer = 0;
        bool bTaken = queue.TakeNext(nThread, item, nServer);
        // A stop requested while taking ends the loop before any server is started.
        if (host.IsStopRequested())
            break;
        // Nothing taken while the count is still above zero: loop and check the count and the stop
        // again.
        if (!bTaken)
            continue;

        // The host entry: "ftp://host" and the start folder without trailing slashes or
        // backslashes ("" for the root).
        CFtpHostPath entry(item.m_strHost);
        std::string strStartFolder(StripTrailingSeparators(entry.m_strPath));
        CFtpWalk::Server server;
        server.m_strHostPrefix = entry.m_strPrefix;
        server.m_strHostName = entry.HostName();
        server.m_nPort = item.m_nPort;
        // A logon kind of 0 means no login; any other value sends the user and password.
        server.m_bLogin = item.m_nLogonKind != 0;
        server.m_strUser = item.m_strUser;
        server.m_strPassword = item.m_strPassword;
        server.m_bPassive = item.m_nPassive != 0;
        server.m_tls.mode = CFtpTls::ModeOf(entry.Scheme());
        // Certificates are checked unless the run allows insecure FTP.
        server.m_tls.bVerify = !host.GetRunValues().m_bFtpInsecure;
        server.m_nServerNumber = nServer;

        AppendLog(strThread + "Connecting to " + EscapeControlBytes(server.m_strHostName) + "...");
        auto pConnection = std::make_unique<CFtpConnection>(host.StopFlag());
        std::string strError;
        if (server.Connect(*pConnection, strError)) {
            // The walk owns the connection and is destroyed at the end of this statement, after
            // Run closes the connections, before the next server is taken.
            CFtpWalk(host, nThread, server, std::move(pConnection)).Run(strStartFolder);
        } else if (!host.IsStopRequested()) { // a stop is no connection failure
            // An empty error text is logged as "Unknown Error".
            AppendLog(strError.empty() ? std::string("Unknown Error") : strError);
            AppendLog(strThread + "Failed to connect to " +
                      EscapeControlBytes(server.m_strHostName) + ".");
            host.ReportProblem(ESearchProblem::ServerNotReached);
        }
    }
    AppendLog(strThread + "Search completed, exit now.");
}
