#include "ftp/FtpConnection.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "ftp/FinalReplyWait.h"
#include "ftp/ListingParser.h"
#include "ftp/StatPipeline.h"
#include "ftp/StatReply.h"
#include "text/AsciiText.h"
#include "text/EscapeControl.h"

namespace {

// How long the blocking calls wait for the sockets before they look at the stop flag again.
constexpr int kPollMilliseconds = 100;
// The wait while curl has no socket to wait on: it is between two steps that only a further
// call takes (with EPSV/PASV it creates the data connection's socket on the call after it read
// the reply), and waiting the full poll time there would delay every such listing.
constexpr int kStepMilliseconds = 1;
constexpr std::size_t kMaxReplyKept = 512;
// How long a server may take to answer the second of two commands sent together once it has
// answered the first: one that has not by then reads one command at a time.
constexpr auto kSecondReplyWait = std::chrono::seconds(2);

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

// Whether a LIST or STAT argument could be read as something else than the one folder: some
// servers expand wildcards in it, some split it at its spaces (unless the server has shown it
// takes spaces as they are). Such a folder is entered (CWD) and listed without an argument.
bool NeedsCwd(std::string_view strPath, bool bSpacesAsIs) {
    return strPath.find_first_of(bSpacesAsIs ? "*?[" : " *?[") != std::string_view::npos;
}

using Format = CListingParser::Format;
using ListStatus = CFtpConnection::ListStatus;

} // namespace

struct CFtpConnection::Impl {
    Impl(const std::atomic<int>& bStopFlag, const CFtpLimits& lim)
        : bStop(bStopFlag), limits(lim) {}

    enum class Job { None, Connect, List, Check, Quit };
    // How a folder is listed: MLSD or LIST over a data connection, or STAT's reply on the
    // control connection.
    enum class Method { Mlsd, List, Stat };

    // Sets up pEasy for the job's next transfer and hands it to the multi handle.
    void StartTransfer();
    void StartListing(Method method);
    // The commands sent before a transfer (none when strFirst is empty).
    void SetQuote(const std::string& strFirst, const std::string& strSecond = std::string());
    // The transfer on pEasy ended with rc: ends the job, or starts its next transfer (false).
    bool OnTransferDone(CURLcode rc);
    bool OnListingDone(CURLcode rc);
    // The status of a listing transfer that ended with rc (strError set unless Ok).
    ListStatus ListingStatus(CURLcode rc);
    // Why a transfer failed: the server's error reply when it sent one, else the client's text
    // for the result code (never an earlier, harmless message of the same transfer).
    std::string ErrorText(CURLcode rc) const;
    // The reason a TLS handshake or check failed, else "".
    std::string TlsErrorText(CURLcode rc) const;
    // Ends the job at once with the given result.
    void EndJob(ListStatus status, const std::string& strError);
    // The control connection's socket while a listing's data has ended and the server's final
    // reply has not come, so that the caller waits for that socket rather than step curl (which
    // would block there); else CURL_SOCKET_BAD. A reply that does not come within the idle time
    // ends the job (the connection lost).
    curl_socket_t SocketAwaitingReply();
    void Free();

    static size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser);
    // Moves the STAT listings sent together on; true once the oldest has ended the job.
    bool AdvanceStats();
    // Takes the control connection from curl, idle between two transfers, to send commands
    // together (false when curl tells no socket).
    bool StartPipeline();
    // Counts what the pipeline has read as reply bytes read (CFinalReplyWait follows them).
    void CountPipelineBytes();
    // Whether a folder goes as STAT's argument alongside the ones in flight.
    bool CanSendStat(const std::string& strPath) const;
    static size_t OnData(char* pData, size_t nSize, size_t nCount, void* pUser);
    static int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const std::atomic<int>& bStop;
    const CFtpLimits limits;
    CFtpTls tls;
    CURLM* pMulti = nullptr;
    CURL* pEasy = nullptr;
    curl_slist* pQuote = nullptr; // the commands before the current transfer
    std::string strBaseUrl;       // "ftp://host:port/"
    bool bMlsd = false;
    bool bFeatMlst = false;   // FEAT announced MLST (and so MLSD)
    int nKnownMlsd = -1;      // 0 or 1: the next connect takes this as FEAT's answer
    bool bGreeted = false;    // the server greeted the connection being opened
    std::string strLastReply; // the last final reply line of the current transfer, escaped
    CFinalReplyWait replyWait;
    // Since when a listing has waited for the reply after its data (CFinalReplyWait)
    std::optional<std::chrono::steady_clock::time_point> tAwaitingReply;
    bool bDataPortNamed = false; // the server answered EPSV/PASV in the current transfer
    char szError[CURL_ERROR_SIZE] = {};

    // The job and its result.
    Job job = Job::None;
    bool bInMulti = false; // pEasy is in pMulti: a transfer runs
    bool bJobEnded = false;
    ListStatus jobStatus = ListStatus::Ok;
    std::string strJobError;

    // A listing job: the folder, the current transfer's format, and what it has given so far.
    std::string strListPath;
    Method listMethod = Method::Mlsd;
    bool bStat = false;                     // folders are listed with STAT (the server has no MLSD)
    bool bSpacesAsIs = false;               // paths with spaces go as the argument of LIST or STAT
    bool bStatsTogether = false;            // several STAT listings may be in flight at once
    std::unique_ptr<CStatReply> pStatReply; // a STAT listing through curl: its reply
    // STAT listings sent together, and the bytes of theirs counted as read so far.
    std::unique_ptr<CStatPipeline> pPipeline;
    uint64_t nPipelineBytesCounted = 0;
    // The oldest listing sent together got no listing: it is listed with LIST once the replies
    // of those sent after it have come.
    bool bListAfterPipeline = false;
    bool bDataRetried = false;              // the current format's data connection was tried again
    ListStatus mlsdStatus = ListStatus::Ok; // on the LIST after MLSD: how MLSD ended
    std::string strMlsdError;
    std::vector<CFtpFindData> arrListed;
    std::unique_ptr<CListingParser> pParser;
    std::string strFolderUnique;
    std::size_t nBytes = 0;
    bool bLimitHit = false;
};

size_t CFtpConnection::Impl::OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    Impl& self = *static_cast<Impl*>(pUser);
    std::string_view line(pData, nSize * nCount);
    self.replyWait.CountReplyBytes(line.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // curl passes each line of the server's replies here.
    bool bFinalLine = line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[3] == ' ';
    if (self.pStatReply && !self.pStatReply->OnLine(line, bFinalLine)) {
        self.bLimitHit = true;
        return 0; // past the limits: ends the transfer
    }
    if (bFinalLine) {
        // It ends up in the log: no control bytes from the server there.
        self.strLastReply = EscapeControlBytes(line.substr(0, kMaxReplyKept));
        self.bDataPortNamed =
            self.bDataPortNamed || line.substr(0, 4) == "227 " || line.substr(0, 4) == "229 ";
        self.bGreeted = self.bGreeted || (self.job == Job::Connect && line.substr(0, 4) == "220 ");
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
    self.pParser->Feed(std::string_view(pData, n), self.arrListed);
    if (self.arrListed.size() > self.limits.nMaxListingEntries) {
        self.bLimitHit = true;
        return 0;
    }
    return n;
}

int CFtpConnection::Impl::OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(pUser)->bStop.load() ? 1 : 0;
}

void CFtpConnection::Impl::StartTransfer() {
    replyWait.BeginTransfer();
    szError[0] = '\0';
    strLastReply.clear();
    bDataPortNamed = false;
    curl_multi_add_handle(pMulti, pEasy);
    bInMulti = true;
}

void CFtpConnection::Impl::SetQuote(const std::string& strFirst, const std::string& strSecond) {
    curl_slist_free_all(pQuote);
    pQuote = nullptr;
    if (!strFirst.empty())
        pQuote = curl_slist_append(pQuote, strFirst.c_str());
    if (!strSecond.empty())
        pQuote = curl_slist_append(pQuote, strSecond.c_str());
    curl_easy_setopt(pEasy, CURLOPT_QUOTE, pQuote);
}

void CFtpConnection::Impl::StartListing(Method method) {
    listMethod = method;
    arrListed.clear();
    // STAT's listing comes in its reply, any other in the data.
    pStatReply =
        method == Method::Stat ? std::make_unique<CStatReply>(limits, std::time(nullptr)) : nullptr;
    pParser = method == Method::Stat
                  ? nullptr
                  : std::make_unique<CListingParser>(
                        method == Method::Mlsd ? Format::Mlsd : Format::List, std::time(nullptr));
    nBytes = 0;
    bLimitHit = false;
    // The URL names the login folder with no path, so curl sends the command as it is (NOCWD):
    // the folder's bytes reach the server unchanged, whatever they are.
    curl_easy_setopt(pEasy, CURLOPT_URL, strBaseUrl.c_str());
    const bool bCwd = method != Method::Mlsd && NeedsCwd(strListPath, bSpacesAsIs);
    const std::string strCwd = bCwd ? "CWD " + strListPath : std::string();
    const std::string strArgument = bCwd ? std::string() : " " + strListPath;
    if (method == Method::Stat) {
        // The listing comes in STAT's reply, before a transfer of nothing.
        SetQuote(strCwd.empty() ? "STAT" + strArgument : strCwd, bCwd ? "STAT ." : "");
        curl_easy_setopt(pEasy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(pEasy, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        SetQuote(strCwd);
        curl_easy_setopt(pEasy, CURLOPT_NOBODY, 0L);
        const std::string strCommand = (method == Method::Mlsd ? "MLSD" : "LIST") + strArgument;
        curl_easy_setopt(pEasy, CURLOPT_CUSTOMREQUEST, strCommand.c_str());
    }
    StartTransfer();
}

std::string CFtpConnection::Impl::ErrorText(CURLcode rc) const {
    if (!strLastReply.empty() && strLastReply[0] >= '4')
        return strLastReply;
    if (std::string strTls = TlsErrorText(rc); !strTls.empty())
        return strTls;
    return curl_easy_strerror(rc);
}

std::string CFtpConnection::Impl::TlsErrorText(CURLcode rc) const {
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        // The client's own text names the reason ("SSL certificate problem: ...").
        return szError[0] ? std::string(szError) : std::string(curl_easy_strerror(rc));
    default:
        return std::string();
    }
}

void CFtpConnection::Impl::EndJob(ListStatus status, const std::string& strError) {
    jobStatus = status;
    strJobError = status == ListStatus::Ok ? std::string() : strError;
    bJobEnded = true;
    pParser.reset();
    pStatReply.reset();
    if (status != ListStatus::Ok)
        arrListed.clear();
}

ListStatus CFtpConnection::Impl::ListingStatus(CURLcode rc) {
    if (rc == CURLE_OK) {
        if (pStatReply)
            arrListed = pStatReply->TakeEntries();
        else
            pParser->Finish(arrListed);
        if (!(pStatReply ? pStatReply->IsSectioned() : pParser->IsSectioned()))
            return ListStatus::Ok;
        // Some servers split the argument at its spaces and list each part, in sections.
        arrListed.clear();
        strJobError = "The server answered with the listings of several folders (\"path:\" "
                      "sections), not of this one: not used";
        return ListStatus::Failed;
    }
    arrListed.clear();
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        strJobError = "Stopped";
        return ListStatus::Stopped;
    }
    if (bLimitHit) {
        strJobError = limits.TooLongText();
        return ListStatus::Failed;
    }
    strJobError = ErrorText(rc);
    bool bClosing = strLastReply.compare(0, 3, "421") == 0; // the server is closing the session
    return MeansConnectionGone(rc) || bClosing ? ListStatus::ConnectionLost : ListStatus::Failed;
}

bool CFtpConnection::Impl::OnListingDone(CURLcode rc) {
    SetQuote(std::string());
    curl_easy_setopt(pEasy, CURLOPT_NOBODY, 0L);
    if (rc == CURLE_COULDNT_CONNECT && bDataPortNamed && !bStop.load()) {
        // The control connection answered; the data connection it named was refused: once more.
        if (!bDataRetried) {
            bDataRetried = true;
            StartListing(listMethod);
            return false;
        }
        EndJob(ListStatus::Failed, "The data connection was refused: " + ErrorText(rc));
        return true;
    }
    bDataRetried = false;
    const bool bStatFailed =
        listMethod == Method::Stat && rc == CURLE_OK && !pStatReply->IsListing();
    const ListStatus status = bStatFailed ? ListStatus::Failed : ListingStatus(rc);
    if (listMethod == Method::Stat && status == ListStatus::Failed) {
        // A reply without a listing, or any failure: the server cannot be trusted with STAT any
        // more; LIST over a data connection again (for the rest of the walk too). Paths with
        // spaces were shown to work with STAT, not with LIST: they are entered again.
        bStat = false;
        bSpacesAsIs = false;
        StartListing(Method::List);
        return false;
    }
    if (listMethod == Method::Mlsd) {
        strFolderUnique = status == ListStatus::Ok ? pParser->FolderUnique() : std::string();
        // An MLSD answer with the folder's own line is a real one, if empty; a refused or bare
        // empty one is tried again with LIST.
        const bool bRetry =
            !bLimitHit &&
            (status == ListStatus::Failed ||
             (status == ListStatus::Ok && arrListed.empty() && !pParser->SawOwnFolderLine()));
        if (!bRetry) {
            EndJob(status, strJobError);
            return true;
        }
        mlsdStatus = status;
        strMlsdError = strJobError;
        StartListing(Method::List);
        return false;
    }
    if (!bMlsd) {
        EndJob(status, strJobError);
        return true;
    }
    // LIST after MLSD: it counts when it lists something (or MLSD failed), and when the
    // connection was lost or stopped meanwhile.
    const bool bUseList = status == ListStatus::Ok
                              ? (!arrListed.empty() || mlsdStatus == ListStatus::Failed)
                              : status != ListStatus::Failed;
    if (bUseList)
        EndJob(status, strJobError);
    else
        EndJob(mlsdStatus, strMlsdError);
    return true;
}

bool CFtpConnection::Impl::OnTransferDone(CURLcode rc) {
    switch (job) {
    case Job::List:
        return OnListingDone(rc);
    case Job::Connect:
        curl_easy_setopt(pEasy, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(pEasy, CURLOPT_NOBODY, 0L);
        if (rc == CURLE_OK) {
            bMlsd = bFeatMlst;
            EndJob(ListStatus::Ok, std::string());
        } else {
            EndJob(rc == CURLE_ABORTED_BY_CALLBACK ? ListStatus::Stopped
                                                   : ListStatus::ConnectionLost,
                   rc == CURLE_ABORTED_BY_CALLBACK ? "Stopped" : ErrorText(rc));
        }
        return true;
    case Job::Check:
        curl_easy_setopt(pEasy, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(pEasy, CURLOPT_NOBODY, 0L);
        if (rc == CURLE_OK)
            EndJob(ListStatus::Ok, std::string());
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            EndJob(ListStatus::Stopped, "Stopped");
        else
            EndJob(rc == CURLE_QUOTE_ERROR ? ListStatus::Failed : ListStatus::ConnectionLost,
                   ErrorText(rc));
        return true;
    case Job::Quit:
        EndJob(ListStatus::Ok, std::string());
        return true;
    case Job::None:
        break;
    }
    return true;
}

bool CFtpConnection::Impl::CanSendStat(const std::string& strPath) const {
    return bStat && bStatsTogether && tls.mode == CFtpTls::Mode::None && pEasy &&
           !HasLineBreakOrNul(strPath) && !NeedsCwd(AbsoluteFolder(strPath), bSpacesAsIs);
}

bool CFtpConnection::Impl::StartPipeline() {
    const curl_socket_t socket = replyWait.ControlSocket();
    if (socket == CURL_SOCKET_BAD)
        return false;
    replyWait.BeginTransfer(); // the socket as curl left it, no data connection followed
    pPipeline = std::make_unique<CStatPipeline>(socket, limits);
    nPipelineBytesCounted = 0;
    return true;
}

void CFtpConnection::Impl::CountPipelineBytes() {
    replyWait.CountReplyBytes(std::size_t(pPipeline->BytesRead() - nPipelineBytesCounted));
    nPipelineBytesCounted = pPipeline->BytesRead();
}

bool CFtpConnection::Impl::AdvanceStats() {
    pPipeline->Step();
    CountPipelineBytes();
    if (bListAfterPipeline) {
        if (!pPipeline->Failure().empty()) {
            EndJob(ListStatus::ConnectionLost, pPipeline->Failure());
            return true;
        }
        if (!pPipeline->AllReplied())
            return false;
        // Every reply is read: curl has the connection to itself again.
        bListAfterPipeline = false;
        StartListing(Method::List);
        return false;
    }
    if (!pPipeline->HasReply()) {
        if (pPipeline->Failure().empty())
            return false;
        EndJob(ListStatus::ConnectionLost, pPipeline->Failure());
        return true;
    }
    CStatPipeline::Reply reply = pPipeline->TakeReply();
    if (reply.bLimitHit) {
        EndJob(ListStatus::Failed, limits.TooLongText());
        return true;
    }
    if (reply.bListing && !reply.bSectioned) {
        arrListed = std::move(reply.arrEntries);
        EndJob(ListStatus::Ok, std::string());
        return true;
    }
    // As for a STAT through curl: the server is not trusted with STAT any more, and the folder
    // is listed with LIST, once the replies to the STATs sent after it are read.
    bStat = false;
    bSpacesAsIs = false;
    strListPath = reply.strPath;
    bListAfterPipeline = true;
    return AdvanceStats();
}

curl_socket_t CFtpConnection::Impl::SocketAwaitingReply() {
    const curl_socket_t socket =
        job == Job::List && bInMulti && !bJobEnded && tls.mode == CFtpTls::Mode::None
            ? replyWait.SocketToAwait()
            : CURL_SOCKET_BAD;
    if (socket == CURL_SOCKET_BAD) {
        tAwaitingReply.reset();
        return socket;
    }
    const auto tNow = std::chrono::steady_clock::now();
    if (!tAwaitingReply)
        tAwaitingReply = tNow;
    if (tNow - *tAwaitingReply < std::chrono::seconds(limits.nIdleTimeoutSeconds))
        return socket;
    curl_multi_remove_handle(pMulti, pEasy); // before its end: curl closes the connection
    bInMulti = false;
    tAwaitingReply.reset();
    EndJob(ListStatus::ConnectionLost, "No reply from the server after the listing");
    return CURL_SOCKET_BAD;
}

void CFtpConnection::Impl::Free() {
    if (pEasy && bInMulti)
        curl_multi_remove_handle(pMulti, pEasy);
    bInMulti = false;
    if (pEasy)
        curl_easy_cleanup(pEasy);
    if (pMulti)
        curl_multi_cleanup(pMulti); // closes the cached connection, with QUIT when it is sound
    pPipeline.reset();
    bListAfterPipeline = false;
    curl_slist_free_all(pQuote);
    pQuote = nullptr;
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

bool CFtpConnection::IsConnected() const {
    return m_pImpl->pEasy != nullptr;
}

bool CFtpConnection::IsBusy() const {
    return m_pImpl->job != Impl::Job::None;
}

bool CFtpConnection::Advance() {
    Impl& d = *m_pImpl;
    if (d.bJobEnded || d.job == Impl::Job::None)
        return true;
    if (d.bStop.load()) {
        // curl reads the flag only about once a second while it waits for a reply.
        if (d.bInMulti)
            curl_multi_remove_handle(d.pMulti, d.pEasy);
        d.bInMulti = false;
        d.EndJob(ListStatus::Stopped, "Stopped");
        return true;
    }
    if (d.pPipeline && !d.bInMulti) {
        if (d.AdvanceStats())
            return true;
        if (!d.bInMulti)
            return false; // else the LIST after a STAT without a listing has begun
    }
    if (d.SocketAwaitingReply() != CURL_SOCKET_BAD)
        return false;
    if (d.bJobEnded)
        return true; // no reply in time
    int nRunning = 0;
    CURLMcode mc = curl_multi_perform(d.pMulti, &nRunning);
    int nQueued = 0;
    while (CURLMsg* pMsg = curl_multi_info_read(d.pMulti, &nQueued)) {
        if (pMsg->msg != CURLMSG_DONE || d.bJobEnded)
            continue;
        const CURLcode rc = pMsg->data.result;
        if (d.job == Impl::Job::Quit && rc == CURLE_OK) {
            // The server said goodbye: the connection is over. Shut it (while curl still tells
            // its socket), so that freeing the handle does not send QUIT a second time and wait
            // for an answer.
            curl_socket_t socket = CURL_SOCKET_BAD;
            curl_easy_getinfo(d.pEasy, CURLINFO_ACTIVESOCKET, &socket);
            if (socket != CURL_SOCKET_BAD)
                shutdown(socket, SHUT_RDWR);
        }
        curl_multi_remove_handle(d.pMulti, d.pEasy);
        d.bInMulti = false;
        if (d.OnTransferDone(rc))
            return true;
        return Advance(); // the job's next transfer
    }
    if (mc != CURLM_OK) { // the multi handle itself failed
        if (d.bInMulti)
            curl_multi_remove_handle(d.pMulti, d.pEasy);
        d.bInMulti = false;
        d.EndJob(ListStatus::ConnectionLost, curl_multi_strerror(mc));
        return true;
    }
    return false;
}

void CFtpConnection::WaitForAny(const std::vector<CFtpConnection*>& arrConnections,
                                int nMaxMilliseconds) {
    fd_set read, write, except;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&except);
    int nMaxFd = -1;
    long nWait = nMaxMilliseconds;
    for (CFtpConnection* pConnection : arrConnections) {
        Impl& d = *pConnection->m_pImpl;
        if (d.bJobEnded) {
            nWait = 0;
            continue;
        }
        if (d.pPipeline && !d.bInMulti) {
            const CStatPipeline& pipeline = *d.pPipeline;
            if (pipeline.HasReply() || !pipeline.Failure().empty() ||
                (d.bListAfterPipeline && pipeline.AllReplied())) {
                nWait = 0;
                continue;
            }
            FD_SET(pipeline.Socket(), &read);
            if (pipeline.WantsToWrite())
                FD_SET(pipeline.Socket(), &write);
            nMaxFd = std::max(nMaxFd, int(pipeline.Socket()));
            continue;
        }
        if (!d.bInMulti)
            continue;
        if (curl_socket_t socket = d.SocketAwaitingReply(); socket != CURL_SOCKET_BAD) {
            FD_SET(socket, &read);
            nMaxFd = std::max(nMaxFd, int(socket));
            continue; // woken by the reply, or by the poll time to look at the idle time
        }
        int nFd = -1;
        curl_multi_fdset(d.pMulti, &read, &write, &except, &nFd);
        // Without a socket (or with one past FD_SETSIZE) curl is between two steps.
        nWait = std::min<long>(nWait, nFd < 0 ? kStepMilliseconds : nWait);
        nMaxFd = std::max(nMaxFd, nFd);
        long nTimeout = -1;
        curl_multi_timeout(d.pMulti, &nTimeout);
        if (nTimeout >= 0)
            nWait = std::min(nWait, nTimeout);
    }
    if (nWait <= 0)
        return;
    timeval tv{nWait / 1000, static_cast<suseconds_t>((nWait % 1000) * 1000)};
    select(nMaxFd + 1, &read, &write, &except, &tv);
}

void CFtpConnection::BeginConnect(const std::string& strHost, int nPort, bool bLogin,
                                  const std::string& strUser, const std::string& strPassword,
                                  bool bPassive) {
    Close();
    Impl& d = *m_pImpl;
    d.job = Impl::Job::Connect;
    d.bJobEnded = false;
    const std::string strUrlHost = UrlHost(strHost);
    if (strUrlHost.empty() || nPort < 1 || nPort > 65535) {
        d.EndJob(ListStatus::Failed, "Invalid host name or port: " + EscapeControlBytes(strHost) +
                                         ":" + std::to_string(nPort));
        return;
    }
    if (bLogin && (HasLineBreakOrNul(strUser) || HasLineBreakOrNul(strPassword))) {
        // Sent as they are, the rest of such a line would reach the server as a command.
        d.EndJob(ListStatus::Failed,
                 "The user name or password holds a line break or a NUL byte: not sent");
        return;
    }
    d.pMulti = curl_multi_init();
    d.pEasy = curl_easy_init();
    if (!d.pMulti || !d.pEasy) {
        d.Free();
        d.EndJob(ListStatus::Failed, "Unknown Error");
        return;
    }
    const bool bImplicit = d.tls.mode == CFtpTls::Mode::Implicit;
    d.strBaseUrl =
        (bImplicit ? "ftps://" : "ftp://") + strUrlHost + ":" + std::to_string(nPort) + "/";
    const long nIdle = d.limits.nIdleTimeoutSeconds;
    CURL* h = d.pEasy;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, bImplicit ? "ftps" : "ftp");
    if (d.tls.mode != CFtpTls::Mode::None) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // control and data
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, d.tls.bVerify ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, d.tls.bVerify ? 2L : 0L);
        if (!d.tls.strCaFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, d.tls.strCaFile.c_str());
    }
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

    // Log in and transfer nothing; the '*' makes curl ignore a refusal of these commands. FEAT
    // is left out where another connection to the server has asked it already.
    d.pQuote = curl_slist_append(nullptr, "*OPTS UTF8 ON");
    if (d.nKnownMlsd < 0)
        d.pQuote = curl_slist_append(d.pQuote, "*FEAT");
    curl_easy_setopt(h, CURLOPT_QUOTE, d.pQuote);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // The login folder, with no path, as every later transfer: so curl, which returns to the
    // login folder before a transfer whose path differs from the last one, never sends a CWD
    // between the commands we quote and the listing.
    curl_easy_setopt(h, CURLOPT_URL, d.strBaseUrl.c_str());
    d.bFeatMlst = d.nKnownMlsd > 0;
    d.replyWait.Restart();
    d.replyWait.Attach(h);
    d.bGreeted = false;
    d.StartTransfer();
}

bool CFtpConnection::EndConnect(std::string& strError) {
    Impl& d = *m_pImpl;
    const bool bOk = d.bJobEnded && d.jobStatus == ListStatus::Ok;
    strError = bOk ? std::string() : d.strJobError;
    d.job = Impl::Job::None;
    d.bJobEnded = false;
    if (!bOk)
        d.Free();
    return bOk;
}

bool CFtpConnection::Connect(const std::string& strHost, int nPort, bool bLogin,
                             const std::string& strUser, const std::string& strPassword,
                             bool bPassive, std::string& strError) {
    BeginConnect(strHost, nPort, bLogin, strUser, strPassword, bPassive);
    while (!Advance())
        WaitForAny({this}, kPollMilliseconds);
    return EndConnect(strError);
}

void CFtpConnection::BeginList(const std::string& strFolder) {
    Impl& d = *m_pImpl;
    if (d.job == Impl::Job::List && d.pPipeline) {
        d.pPipeline->SendStat(AbsoluteFolder(strFolder)); // with those in flight
        return;
    }
    d.job = Impl::Job::List;
    d.bJobEnded = false;
    d.bDataRetried = false;
    d.arrListed.clear();
    if (!d.pEasy) {
        d.EndJob(ListStatus::ConnectionLost, "Not connected");
        return;
    }
    if (HasLineBreakOrNul(strFolder)) {
        // An FTP command is one line: such a path cannot be sent.
        d.EndJob(ListStatus::Failed, "The folder path holds a line break or a NUL byte");
        return;
    }
    d.strListPath = AbsoluteFolder(strFolder);
    if (d.CanSendStat(strFolder) && d.StartPipeline())
        d.pPipeline->SendStat(d.strListPath);
    else
        d.StartListing(d.bMlsd   ? Impl::Method::Mlsd
                       : d.bStat ? Impl::Method::Stat
                                 : Impl::Method::List);
}

CFtpConnection::ListStatus CFtpConnection::EndList(std::vector<CFtpFindData>& arrEntries,
                                                   std::string& strError) {
    Impl& d = *m_pImpl;
    arrEntries = std::move(d.arrListed);
    d.arrListed.clear();
    strError = d.strJobError;
    d.bJobEnded = false;
    const ListStatus status = d.jobStatus;
    if (d.pPipeline && d.job == Impl::Job::List) {
        if (status == ListStatus::ConnectionLost || status == ListStatus::Stopped ||
            (d.pPipeline->InFlight() == 0 && !d.pPipeline->Failure().empty())) {
            // Replies may still come that no command awaits: the connection cannot go on, and
            // the listings in flight end with this one.
            d.Free();
        } else if (d.pPipeline->InFlight() > 0 || d.bListAfterPipeline) {
            return status; // the next listing in flight is the job now
        } else {
            d.pPipeline.reset(); // every reply read: curl has the connection to itself
        }
    }
    d.job = Impl::Job::None;
    return status;
}

CFtpConnection::ListStatus CFtpConnection::List(const std::string& strFolder,
                                                std::vector<CFtpFindData>& arrEntries,
                                                std::string& strError) {
    BeginList(strFolder);
    while (!Advance())
        WaitForAny({this}, kPollMilliseconds);
    return EndList(arrEntries, strError);
}

CFtpConnection::ListStatus CFtpConnection::CheckFolder(const std::string& strFolder,
                                                       std::string& strError) {
    Impl& d = *m_pImpl;
    d.job = Impl::Job::Check;
    d.bJobEnded = false;
    if (!d.pEasy) {
        d.EndJob(ListStatus::ConnectionLost, "Not connected");
    } else if (HasLineBreakOrNul(strFolder)) {
        d.EndJob(ListStatus::Failed, "The folder path holds a line break or a NUL byte");
    } else {
        // "CWD path" before a transfer of nothing: the server's answer says whether it is a
        // folder. Listings name their folders in full, so the server's current folder does not
        // matter.
        d.SetQuote("CWD " + AbsoluteFolder(strFolder));
        curl_easy_setopt(d.pEasy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(d.pEasy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(d.pEasy, CURLOPT_URL, d.strBaseUrl.c_str());
        d.StartTransfer();
    }
    while (!Advance())
        WaitForAny({this}, kPollMilliseconds);
    std::vector<CFtpFindData> arrNone;
    return EndList(arrNone, strError);
}

void CFtpConnection::BeginQuit() {
    Impl& d = *m_pImpl;
    d.job = Impl::Job::Quit;
    d.bJobEnded = false;
    if (!d.pEasy) {
        d.EndJob(ListStatus::Ok, std::string());
        return;
    }
    d.SetQuote("QUIT");
    curl_easy_setopt(d.pEasy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(d.pEasy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(d.pEasy, CURLOPT_URL, d.strBaseUrl.c_str());
    d.StartTransfer();
}

CFtpTls::Mode CFtpTls::ModeOf(const std::string& strScheme) {
    const std::string strLower = LowerAscii(strScheme);
    if (strLower == "ftpes://")
        return Mode::Explicit;
    return strLower == "ftps://" ? Mode::Implicit : Mode::None;
}

void CFtpConnection::SetTls(const CFtpTls& tls) {
    m_pImpl->tls = tls;
}

bool CFtpConnection::TestCommandsSentTogether() {
    Impl& d = *m_pImpl;
    if (!d.pEasy || d.job != Impl::Job::None || d.tls.mode != CFtpTls::Mode::None ||
        !d.StartPipeline())
        return false;
    CStatPipeline& pipeline = *d.pPipeline;
    const curl_socket_t socket = pipeline.Socket();
    pipeline.SendCommand("NOOP");
    pipeline.SendCommand("NOOP");
    std::optional<std::chrono::steady_clock::time_point> tFirst;
    std::vector<CStatPipeline::Reply> arrReplies;
    while (arrReplies.size() < 2 && pipeline.Failure().empty() && !d.bStop.load()) {
        const auto tNow = std::chrono::steady_clock::now();
        if (tFirst && tNow - *tFirst > kSecondReplyWait)
            break;
        pollfd entry{socket, short(POLLIN | (pipeline.WantsToWrite() ? POLLOUT : 0)), 0};
        poll(&entry, 1, kPollMilliseconds);
        pipeline.Step();
        d.CountPipelineBytes();
        while (pipeline.HasReply()) {
            arrReplies.push_back(pipeline.TakeReply());
            tFirst = tFirst.value_or(std::chrono::steady_clock::now());
        }
    }
    const bool bAnswered = arrReplies.size() == 2;
    if (!bAnswered)
        d.Free(); // the second reply may still come
    d.pPipeline.reset();
    return bAnswered &&
           std::all_of(arrReplies.begin(), arrReplies.end(), [](const CStatPipeline::Reply& reply) {
               return reply.strFinalLine.compare(0, 1, "2") == 0;
           });
}

void CFtpConnection::SetStatsSentTogether(bool bTogether) {
    m_pImpl->bStatsTogether = bTogether;
}

bool CFtpConnection::CanTakeListing(const std::string& strFolder) const {
    const Impl& d = *m_pImpl;
    if (d.job == Impl::Job::None)
        return true;
    return d.job == Impl::Job::List && d.pPipeline && !d.bInMulti && !d.bListAfterPipeline &&
           d.pPipeline->Failure().empty() &&
           d.pPipeline->InFlight() < std::size_t(CFtpConnection::kStatsInFlight) &&
           d.CanSendStat(strFolder);
}

std::string CFtpLimits::TooLongText() const {
    return "The listing is longer than " + std::to_string(nMaxListingBytes) + " bytes or " +
           std::to_string(nMaxListingEntries) + " entries: abandoned";
}

bool CFtpConnection::UsesMlsd() const {
    return m_pImpl->bMlsd;
}

void CFtpConnection::SetStatListing(bool bStat) {
    m_pImpl->bStat = bStat && !m_pImpl->bMlsd;
}

void CFtpConnection::SetSpacesAsIs(bool bAsIs) {
    m_pImpl->bSpacesAsIs = bAsIs;
}

void CFtpConnection::SetKnownMlsd(bool bMlsd) {
    m_pImpl->nKnownMlsd = bMlsd ? 1 : 0;
}

bool CFtpConnection::IsGreeted() const {
    return m_pImpl->bGreeted;
}

bool CFtpConnection::UsesStatListing() const {
    return m_pImpl->bStat;
}

const std::string& CFtpConnection::FolderUnique() const {
    return m_pImpl->strFolderUnique;
}

void CFtpConnection::Close() {
    m_pImpl->Free();
    m_pImpl->job = Impl::Job::None;
    m_pImpl->bJobEnded = false;
}
