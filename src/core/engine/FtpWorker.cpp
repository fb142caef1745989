#include "engine/FtpWorker.h"

#include <new>

#include "ftp/FtpHostPath.h"
#include "ftp/FtpServerQueue.h"
#include "ftp/FtpWalkServer.h"
#include "log/Log.h"
#include "search/ISearchHost.h"
#include "sftp/SftpWalkServer.h"
#include "text/PathText.h"
#include "walk/RemoteWalk.h"

void RunFtpWorker(ISearchHost& host, CFtpServerQueue& queue, int nThread) {
    const std::string strThread = "Thread" + std::to_string(nThread) + ": ";
    while (queue.GetCount() > 0 && !host.IsStopRequested()) {
        CFtpItem item;
        int nServer = 0;
        bool bTaken = queue.TakeNext(nThread, item, nServer);
        if (host.IsStopRequested())
            break;
        if (!bTaken)
            continue;

        // The start folder without trailing slashes or backslashes ("" for the root).
        const std::string strStartFolder(
            StripTrailingSeparators(CFtpHostPath(item.m_strHost).m_strPath));
        CRemoteWalk::Server server =
            HasSftpScheme(item.m_strHost)
                ? MakeSftpWalkServer(item, nServer, nThread, host)
                : MakeFtpWalkServer(item, nServer, nThread, host.GetRunValues());
        AppendLog(strThread + "Connecting to " + server.strHostName + "...");
        const std::string strHostName = server.strHostName;
        std::string strError;
        bool bRan = false;
        try {
            CRemoteWalk walk(host, nThread, std::move(server));
            bRan = walk.Run(strStartFolder, strError);
        } catch (const std::bad_alloc&) {
            // The budget bounds what the walk keeps; should the system still refuse memory, this
            // server's walk ends (its memory freed with it) and the run goes on.
            AppendLog(strThread + "Out of memory while searching " + strHostName +
                      ": its search was ended.");
            host.ReportProblem(ESearchProblem::ResultCut);
            continue;
        }
        if (!bRan && !host.IsStopRequested()) {
            // A stop is no connection failure.
            AppendLog(strError);
            AppendLog(strThread + "Failed to connect to " + strHostName + ".");
            host.ReportProblem(ESearchProblem::ServerNotReached);
        }
    }
    AppendLog(strThread + "Search completed, exit now.");
}
