#include "ftp/FtpWorker.h"

#include "engine/SearchEngine.h"
#include "ftp/FtpHostPath.h"
#include "ftp/FtpWalk.h"
#include "log/EscapeControl.h"
#include "log/Log.h"

void RunFtpWorker(CSearchEngine& engine, int nThread) {
    const std::string strThread = "Thread" + std::to_string(nThread) + ": ";
    while (engine.GetQueuedServerCount() > 0 && !engine.IsStopRequested()) {
        CFtpItem item;
        int nServer = 0;
        bool bTaken = engine.TakeNextServer(nThread, item, nServer);
        if (engine.IsStopRequested())
            break;
        if (!bTaken)
            continue;

        // The host entry: "ftp://host" and the start folder without trailing slashes or
        // backslashes ("" for the root).
        CFtpHostPath entry(item.m_strHost);
        std::string strStartFolder = entry.m_strPath;
        while (!strStartFolder.empty() &&
               (strStartFolder.back() == '/' || strStartFolder.back() == '\\'))
            strStartFolder.pop_back();
        CFtpWalk::Server server;
        server.m_strHostPrefix = entry.m_strPrefix;
        server.m_strHostName = entry.HostName();
        server.m_nPort = item.m_nPort;
        server.m_bLogin = item.m_nLogonKind != 0;
        server.m_strUser = item.m_strUser;
        server.m_strPassword = item.m_strPassword;
        server.m_bPassive = item.m_nPassive != 0;
        server.m_nServerNumber = nServer;

        AppendLog(strThread + "Connecting to " + EscapeControlBytes(server.m_strHostName) + "...");
        CFtpConnection connection(engine.StopFlag());
        std::string strError;
        if (server.Connect(connection, strError)) {
            CFtpWalk(engine, nThread, server, connection).Run(strStartFolder);
            connection.Close();
        } else if (!engine.IsStopRequested()) { // a stop is no connection failure
            AppendLog(strError.empty() ? std::string("Unknown Error") : strError);
            AppendLog(strThread + "Failed to connect to " +
                      EscapeControlBytes(server.m_strHostName) + ".");
        }
    }
    AppendLog(strThread + "Search completed, exit now.");
}
