#include "ftp/FtpConnection.h"

#include <curl/curl.h>
#include <sys/select.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

#include "ftp/ListingParser.h"
#include "text/AsciiText.h"
#include "text/EscapeControl.h"

namespace {

// How long the transfer loop waits for the sockets before it looks at the stop flag again.
constexpr int kPollMilliseconds = 100;
// The wait while curl has no socket to wait on: it is between two steps that only a further
// call takes (with EPSV/PASV it creates the data connection's socket on the call after it read
// the reply), and waiting the full poll time there would delay every such listing.
constexpr int kStepMilliseconds = 1;
constexpr std::size_t kMaxReplyKept = 512;

void InitCurlOnce() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes that would end an FTP command line early, so that the rest went out as a command.
bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// An IPv6 address as it stands in a URL: hex digits, ':' and '.' (an IPv4 tail).
bool IsIpv6Literal(std::string_view s) {
    return s.find(':') != std::string_view::npos &&
           s.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

// The host as it stands between "ftp://" and ":port" of a URL: a name, an IPv4 address or an
// IPv6 address (given with or without its brackets, put in brackets). "" when it cannot.
std::string UrlHost(std::string_view strHost) {
    if (strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    if (IsIpv6Literal(strHost))
        return "[" + std::string(strHost) + "]";
    if (strHost.empty() || HasControlByte(strHost) ||
        strHost.find_first_of(" /?#@[]\\:") != std::string_view::npos)
        return std::string();
    return std::string(strHost);
}

// The errors after which curl has closed the control connection, or cannot have one.
bool MeansConnectionGone(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

// "/" for the root ("" or "/"), else the folder with one leading and no trailing slash.
std::string AbsoluteFolder(std::string_view strFolder) {
    while (!strFolder.empty() && strFolder.back() == '/')
        strFolder.remove_suffix(1);
    while (!strFolder.empty() && strFolder.front() == '/')
        strFolder.remove_prefix(1);
    return "/" + std::string(strFolder);
}

} // namespace

struct CFtpConnection::Impl {
    Impl(const std::atomic<int>& bStopFlag, const CFtpLimits& lim)
        : bStop(bStopFlag), limits(lim) {}

    // Runs the transfer set up on pEasy to its end, aborting it through the progress callback
    // as soon as the stop flag is set.
    CURLcode Perform();
    // Whether curl waits on a socket now (its sockets below FD_SETSIZE; beyond that the loop
    // only wakes more often).
    bool HasSocketToWaitOn() const;
    // One listing command ("MLSD /pub/x"); a data connection the server named but that could
    // not be opened is tried once more.
    ListStatus Transfer(const std::string& strCommand, CListingParser::Format format,
                        std::vector<CFtpFindData>& arrEntries, std::string& strError);
    ListStatus TransferOnce(const std::string& strCommand, CListingParser::Format format,
                            std::vector<CFtpFindData>& arrEntries, std::string& strError);
    // Why a transfer failed: the server's error reply when it sent one, else the client's text
    // for the result code (never an earlier, harmless message of the same transfer).
    std::string ErrorText(CURLcode rc) const;
    void Free();

    static size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser);
    static size_t OnData(char* pData, size_t nSize, size_t nCount, void* pUser);
    static int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const std::atomic<int>& bStop;
    const CFtpLimits limits;
    CURLM* pMulti = nullptr;
    CURL* pEasy = nullptr;
    std::string strBaseUrl; // "ftp://host:port/"
    bool bMlsd = false;
    bool bFeatMlst = false;      // FEAT announced MLST (and so MLSD)
    std::string strLastReply;    // the last final reply line of the current transfer, escaped
    bool bDataPortNamed = false; // the server answered EPSV/PASV in the current transfer
    bool bDataRefused = false;   // the last listing failed on opening its data connection
    char szError[CURL_ERROR_SIZE] = {};

    // The listing being received, and what its parser saw.
    CListingParser* pParser = nullptr;
    bool bSawOwnFolderLine = false;
    std::string strFolderUnique;
    std::vector<CFtpFindData>* pEntries = nullptr;
    std::size_t nBytes = 0;
    bool bLimitHit = false;
};

size_t CFtpConnection::Impl::OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    Impl& self = *static_cast<Impl*>(pUser);
    std::string_view line(pData, nSize * nCount);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // curl passes each line of the server's replies here.
    bool bFinalLine = line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[3] == ' ';
    if (bFinalLine) {
        // It ends up in the log: no control bytes from the server there.
        self.strLastReply = EscapeControlBytes(line.substr(0, kMaxReplyKept));
        self.bDataPortNamed =
            self.bDataPortNamed || line.substr(0, 4) == "227 " || line.substr(0, 4) == "229 ";
    } else if (!line.empty() && line[0] == ' ' && StartsWithNoCase(line.substr(1), "MLST")) {
        self.bFeatMlst = true; // a feature line of the FEAT reply
    }
    return nSize * nCount;
}

size_t CFtpConnection::Impl::OnData(char* pData, size_t nSize, size_t nCount, void* pUser) {
    Impl& self = *static_cast<Impl*>(pUser);
    std::size_t n = nSize * nCount;
    self.nBytes += n;
    if (!self.pParser || self.nBytes > self.limits.nMaxListingBytes) {
        self.bLimitHit = self.pParser != nullptr;
        return 0; // makes curl end the transfer
    }
    self.pParser->Feed(std::string_view(pData, n), *self.pEntries);
    if (self.pEntries->size() > self.limits.nMaxListingEntries) {
        self.bLimitHit = true;
        return 0;
    }
    return n;
}

int CFtpConnection::Impl::OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(pUser)->bStop.load() ? 1 : 0;
}

bool CFtpConnection::Impl::HasSocketToWaitOn() const {
    fd_set read, write, except;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&except);
    int nMaxFd = -1;
    curl_multi_fdset(pMulti, &read, &write, &except, &nMaxFd);
    return nMaxFd >= 0;
}

CURLcode CFtpConnection::Impl::Perform() {
    szError[0] = '\0';
    strLastReply.clear();
    bDataPortNamed = false;
    curl_multi_add_handle(pMulti, pEasy);
    CURLcode rc = CURLE_OK;
    for (;;) {
        int nRunning = 0;
        CURLMcode mc = curl_multi_perform(pMulti, &nRunning);
        bool bDone = false;
        int nQueued = 0;
        while (CURLMsg* pMsg = curl_multi_info_read(pMulti, &nQueued)) {
            if (pMsg->msg == CURLMSG_DONE) {
                rc = pMsg->data.result;
                bDone = true;
            }
        }
        if (mc != CURLM_OK && !bDone) { // the multi handle itself failed
            std::snprintf(szError, sizeof szError, "%s", curl_multi_strerror(mc));
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (bDone)
            break;
        curl_multi_poll(pMulti, nullptr, 0,
                        HasSocketToWaitOn() ? kPollMilliseconds : kStepMilliseconds, nullptr);
        // curl calls the progress callback only about once a second while it waits for a
        // reply; the flag is read here too so that a stop never waits that long.
        if (bStop.load()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    curl_multi_remove_handle(pMulti, pEasy);
    return rc;
}

std::string CFtpConnection::Impl::ErrorText(CURLcode rc) const {
    if (!strLastReply.empty() && strLastReply[0] >= '4')
        return strLastReply;
    return curl_easy_strerror(rc);
}

CFtpConnection::ListStatus CFtpConnection::Impl::Transfer(const std::string& strCommand,
                                                          CListingParser::Format format,
                                                          std::vector<CFtpFindData>& arrEntries,
                                                          std::string& strError) {
    ListStatus status = TransferOnce(strCommand, format, arrEntries, strError);
    return bDataRefused ? TransferOnce(strCommand, format, arrEntries, strError) : status;
}

CFtpConnection::ListStatus CFtpConnection::Impl::TransferOnce(const std::string& strCommand,
                                                              CListingParser::Format format,
                                                              std::vector<CFtpFindData>& arrEntries,
                                                              std::string& strError) {
    arrEntries.clear();
    bDataRefused = false;
    CListingParser parser(format, std::time(nullptr));
    pParser = &parser;
    pEntries = &arrEntries;
    nBytes = 0;
    bLimitHit = false;
    // The URL names the login folder with no path, so curl sends the command as it is (NOCWD):
    // the folder's bytes reach the server unchanged, whatever they are.
    curl_easy_setopt(pEasy, CURLOPT_URL, strBaseUrl.c_str());
    curl_easy_setopt(pEasy, CURLOPT_CUSTOMREQUEST, strCommand.c_str());
    CURLcode rc = Perform();
    pParser = nullptr;
    pEntries = nullptr;
    if (rc == CURLE_OK) {
        parser.Finish(arrEntries);
        bSawOwnFolderLine = parser.SawOwnFolderLine();
        strFolderUnique = parser.FolderUnique();
        if (!parser.IsSectioned())
            return ListStatus::Ok;
        // Some servers split the argument at its spaces and list each part, in sections.
        arrEntries.clear();
        strError = "The server answered with the listings of several folders (\"path:\" "
                   "sections), not of this one: not used";
        return ListStatus::Failed;
    }
    arrEntries.clear();
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        strError = "Stopped";
        return ListStatus::Stopped;
    }
    if (bLimitHit) {
        strError = "The listing is longer than " + std::to_string(limits.nMaxListingBytes) +
                   " bytes or " + std::to_string(limits.nMaxListingEntries) + " entries: abandoned";
        return ListStatus::Failed;
    }
    strError = ErrorText(rc);
    if (rc == CURLE_COULDNT_CONNECT && bDataPortNamed) {
        // The control connection answered; the data connection it named was refused.
        strError = "The data connection was refused: " + strError;
        bDataRefused = true;
        return ListStatus::Failed;
    }
    bool bClosing = strLastReply.compare(0, 3, "421") == 0; // the server is closing the session
    return MeansConnectionGone(rc) || bClosing ? ListStatus::ConnectionLost : ListStatus::Failed;
}

void CFtpConnection::Impl::Free() {
    if (pEasy)
        curl_easy_cleanup(pEasy);
    if (pMulti)
        curl_multi_cleanup(pMulti); // closes the cached connection, with QUIT when it is sound
    pEasy = nullptr;
    pMulti = nullptr;
}

CFtpConnection::CFtpConnection(const std::atomic<int>& bStop, const CFtpLimits& limits)
    : m_pImpl(new Impl(bStop, limits)) {
    InitCurlOnce();
}

CFtpConnection::~CFtpConnection() {
    Close();
    delete m_pImpl;
}

bool CFtpConnection::Connect(const std::string& strHost, int nPort, bool bLogin,
                             const std::string& strUser, const std::string& strPassword,
                             bool bPassive, std::string& strError) {
    Close();
    Impl& d = *m_pImpl;
    const std::string strUrlHost = UrlHost(strHost);
    if (strUrlHost.empty() || nPort < 1 || nPort > 65535) {
        strError = "Invalid host name or port: " + EscapeControlBytes(strHost) + ":" +
                   std::to_string(nPort);
        return false;
    }
    if (bLogin && (HasLineBreakOrNul(strUser) || HasLineBreakOrNul(strPassword))) {
        // Sent as they are, the rest of such a line would reach the server as a command.
        strError = "The user name or password holds a line break or a NUL byte: not sent";
        return false;
    }
    d.pMulti = curl_multi_init();
    d.pEasy = curl_easy_init();
    if (!d.pMulti || !d.pEasy) {
        d.Free();
        strError = "Unknown Error";
        return false;
    }
    d.strBaseUrl = "ftp://" + strUrlHost + ":" + std::to_string(nPort) + "/";
    const long nIdle = d.limits.nIdleTimeoutSeconds;
    CURL* h = d.pEasy;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d.szError);
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // No name cache: each EPSV/PASV reply names a new data port, and curl would keep every
    // "address:port" for a minute and walk them all on every listing, so memory and time per
    // listing would grow with the folders listed. Only connecting resolves the host name.
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(d.limits.nConnectTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, nIdle);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, nIdle * 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, nIdle);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (!bPassive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-"); // PORT/EPRT on the control connection's address
    if (bLogin) {
        curl_easy_setopt(h, CURLOPT_USERNAME, strUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, strPassword.c_str());
    }

    // Log in and transfer nothing; the '*' makes curl ignore a refusal of these commands.
    curl_slist* pCommands = curl_slist_append(nullptr, "*OPTS UTF8 ON");
    pCommands = curl_slist_append(pCommands, "*FEAT");
    curl_easy_setopt(h, CURLOPT_QUOTE, pCommands);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_URL, (d.strBaseUrl + "%2F").c_str());
    d.bFeatMlst = false;
    CURLcode rc = d.Perform();
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_slist_free_all(pCommands);
    if (rc != CURLE_OK) {
        strError = rc == CURLE_ABORTED_BY_CALLBACK ? "Stopped" : d.ErrorText(rc);
        d.Free();
        return false;
    }
    d.bMlsd = d.bFeatMlst;
    return true;
}

CFtpConnection::ListStatus CFtpConnection::List(const std::string& strFolder,
                                                std::vector<CFtpFindData>& arrEntries,
                                                std::string& strError) {
    Impl& d = *m_pImpl;
    arrEntries.clear();
    if (!d.pEasy) {
        strError = "Not connected";
        return ListStatus::ConnectionLost;
    }
    if (d.bStop.load()) {
        strError = "Stopped";
        return ListStatus::Stopped;
    }
    if (HasLineBreakOrNul(strFolder)) {
        // An FTP command is one line: such a path cannot be sent.
        strError = "The folder path holds a line break or a NUL byte";
        return ListStatus::Failed;
    }
    const std::string strPath = AbsoluteFolder(strFolder);

    using Format = CListingParser::Format;
    ListStatus status = d.bMlsd ? d.Transfer("MLSD " + strPath, Format::Mlsd, arrEntries, strError)
                                : d.Transfer("LIST " + strPath, Format::List, arrEntries, strError);
    // An MLSD answer with the folder's own line is a real one, if empty; a refused or bare
    // empty one is tried again with LIST, which counts when it lists something (or MLSD failed).
    bool bRetry = d.bMlsd && !d.bLimitHit &&
                  (status == ListStatus::Failed ||
                   (status == ListStatus::Ok && arrEntries.empty() && !d.bSawOwnFolderLine));
    if (!bRetry)
        return status;
    std::vector<CFtpFindData> arrListed;
    std::string strListError;
    ListStatus listStatus = d.Transfer("LIST " + strPath, Format::List, arrListed, strListError);
    bool bUseList = listStatus == ListStatus::Ok
                        ? (!arrListed.empty() || status == ListStatus::Failed)
                        : listStatus != ListStatus::Failed; // lost or stopped meanwhile
    if (!bUseList)
        return status;
    arrEntries = std::move(arrListed);
    strError = listStatus == ListStatus::Ok ? std::string() : strListError;
    return listStatus;
}

CFtpConnection::ListStatus CFtpConnection::CheckFolder(const std::string& strFolder,
                                                       std::string& strError) {
    Impl& d = *m_pImpl;
    if (!d.pEasy) {
        strError = "Not connected";
        return ListStatus::ConnectionLost;
    }
    if (HasLineBreakOrNul(strFolder)) {
        strError = "The folder path holds a line break or a NUL byte";
        return ListStatus::Failed;
    }
    // "CWD path" before a transfer of nothing: the server's answer says whether it is a folder.
    // Listings name their folders in full, so the server's current folder does not matter.
    curl_slist* pCommands =
        curl_slist_append(nullptr, ("CWD " + AbsoluteFolder(strFolder)).c_str());
    curl_easy_setopt(d.pEasy, CURLOPT_QUOTE, pCommands);
    curl_easy_setopt(d.pEasy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(d.pEasy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(d.pEasy, CURLOPT_URL, d.strBaseUrl.c_str());
    CURLcode rc = d.Perform();
    curl_easy_setopt(d.pEasy, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(d.pEasy, CURLOPT_NOBODY, 0L);
    curl_slist_free_all(pCommands);
    switch (rc) {
    case CURLE_OK:
        return ListStatus::Ok;
    case CURLE_ABORTED_BY_CALLBACK:
        strError = "Stopped";
        return ListStatus::Stopped;
    case CURLE_QUOTE_ERROR:
        strError = d.ErrorText(rc);
        return ListStatus::Failed;
    default:
        strError = d.ErrorText(rc);
        return ListStatus::ConnectionLost;
    }
}

const std::string& CFtpConnection::FolderUnique() const {
    return m_pImpl->strFolderUnique;
}

bool CFtpConnection::UsesMlsd() const {
    return m_pImpl->bMlsd;
}

void CFtpConnection::Close() {
    m_pImpl->Free();
}
