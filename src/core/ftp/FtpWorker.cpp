#include "ftp/FtpWorker.h"

#include "engine/SearchEngine.h"
#include "ftp/FtpWalk.h"
#include "log/Log.h"

namespace {
// Splits a host entry "ftp://host/start/folder" into the host prefix "ftp://host" and the
// start folder "/start/folder" without trailing slashes or backslashes ("" for the root).
void SplitHostEntry(const std::string& strEntry, std::string& strPrefix, std::string& strFolder) {
    constexpr std::size_t kSchemeLength = 6; // "ftp://"
    std::size_t slash =
        strEntry.size() > kSchemeLength ? strEntry.find('/', kSchemeLength) : std::string::npos;
    strPrefix = strEntry.substr(0, slash);
    strFolder = slash == std::string::npos ? std::string() : strEntry.substr(slash);
    while (!strFolder.empty() && (strFolder.back() == '/' || strFolder.back() == '\\'))
        strFolder.pop_back();
}
} // namespace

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

        CFtpWalk::Server server;
        std::string strStartFolder;
        SplitHostEntry(item.m_strHost, server.m_strHostPrefix, strStartFolder);
        server.m_strHostName =
            server.m_strHostPrefix.size() > 6 ? server.m_strHostPrefix.substr(6) : std::string();
        server.m_nPort = item.m_nPort;
        server.m_bLogin = item.m_nLogonKind != 0;
        server.m_strUser = item.m_strUser;
        server.m_strPassword = item.m_strPassword;
        server.m_bPassive = item.m_nPassive != 0;
        server.m_nServerNumber = nServer;

        AppendLog(strThread + "Connecting to " + server.m_strHostName + "...");
        CFtpConnection connection(engine.StopFlag());
        std::string strError;
        if (connection.Connect(server.m_strHostName, server.m_nPort, server.m_bLogin,
                               server.m_strUser, server.m_strPassword, server.m_bPassive,
                               strError)) {
            CFtpWalk(engine, nThread, server, connection).Run(strStartFolder);
            connection.Close();
        } else if (!engine.IsStopRequested()) { // a stop is no connection failure
            AppendLog(strError.empty() ? std::string("Unknown Error") : strError);
            AppendLog(strThread + "Failed to connect to " + server.m_strHostName + ".");
        }
    }
    AppendLog(strThread + "Search completed, exit now.");
}
