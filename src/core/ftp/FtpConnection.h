#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "ftp/FtpFindData.h"

// The bounds of one connection. The defaults are the program's; tests shorten them.
struct CFtpLimits {
    int nConnectTimeoutSeconds = 20; // TCP connection and login
    int nIdleTimeoutSeconds = 60;    // a reply or a transfer that sees nothing for this long fails
    std::size_t nMaxListingBytes = std::size_t(64) << 20; // one listing, as sent
    std::size_t nMaxListingEntries = 500'000;             // one listing, as parsed

    // Why a listing past these bounds was abandoned.
    std::string TooLongText() const;
};

// How a connection is protected: plain FTP, or FTP over TLS, explicit ("AUTH TLS" on the FTP
// port, then protected data connections) or implicit (TLS from the first byte). The TLS session
// of the control connection is reused for the data connections, as servers may require.
struct CFtpTls {
    enum class Mode { None, Explicit, Implicit };
    Mode mode = Mode::None;
    bool bVerify = true;   // the server's certificate and name are checked (system's store)
    std::string strCaFile; // when not empty, the certificates trusted instead of the system's

    // The mode a host entry's scheme asks for: "ftpes://" explicit, "ftps://" implicit.
    static Mode ModeOf(const std::string& strScheme);
};

// One FTP connection to one server on one libcurl easy handle, reused for every listing.
// A listing is one command with the full path (MLSD where the server has it, LIST otherwise).
//
// Each operation (connect, list, check a folder) is a job. A job runs either to its end in one
// blocking call (Connect, List, CheckFolder), or step by step: Begin..., then Advance until it
// returns true, waiting in between with WaitForAny (which lets one thread drive several
// connections at once), then End... for the result. One job at a time per connection.
//
// Not thread-safe: one thread owns it. A non-zero stop flag ends a running job within a
// fraction of a second (its result is then Stopped); the flag is read from the owning thread.
class CFtpConnection {
public:
    explicit CFtpConnection(const std::atomic<int>& bStop, const CFtpLimits& limits = CFtpLimits());
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    enum class ListStatus {
        Ok,             // listed (possibly empty)
        Failed,         // this folder could not be listed (no such folder, no permission, a
                        // listing past the limits, a name that cannot be sent, ...)
        ConnectionLost, // the control connection is gone (dropped, silent past the idle time,
                        // 421): reconnect before the next listing
        Stopped,        // the stop flag aborted the transfer
    };

    // How the next Connect protects the connection (plain FTP unless set).
    void SetTls(const CFtpTls& tls);
    // Whether the server has MLSD, as another connection to it learned: the next Connect does not
    // ask FEAT again (one round trip less).
    void SetKnownMlsd(bool bMlsd);

    // Opens the control connection and logs in (anonymously when bLogin is false), replacing
    // any earlier connection. strHost is a name, an IPv4 address or an IPv6 address with or
    // without brackets. Tries "OPTS UTF8 ON" (a refusal is ignored) and asks FEAT whether the
    // server has MLSD. On failure returns false and sets strError to the reason: the server's
    // refusal when it sent one ("421 Too many connections"), else the client's text for the
    // failure. A user name or password holding CR, LF or NUL is refused before anything is sent.
    bool Connect(const std::string& strHost, int nPort, bool bLogin, const std::string& strUser,
                 const std::string& strPassword, bool bPassive, std::string& strError);
    void BeginConnect(const std::string& strHost, int nPort, bool bLogin,
                      const std::string& strUser, const std::string& strPassword, bool bPassive);
    bool EndConnect(std::string& strError);
    // Whether the server has greeted the connection that BeginConnect is opening (its "220"):
    // it took the connection, the login may still fail.
    bool IsGreeted() const;

    // Lists the absolute folder path ("" or "/" for the root, "/pub/x" otherwise; a trailing
    // slash is ignored) with one command that carries the path as it is. A path holding CR, LF
    // or NUL cannot be sent (Failed). Entries "." and ".." are never returned, nor names that
    // cannot be a path component. With MLSD, a folder whose MLSD fails, or is empty without even
    // the folder's own "cdir" line, is listed again with LIST, whose answer counts when it
    // succeeds with entries (or MLSD failed). A folder whose path holds a space or a wildcard
    // ("*?[") is entered with CWD and listed without an argument, so that a server can neither
    // expand nor split it (MLSD takes it as it is; see SetSpacesAsIs). A LIST answer in "path:"
    // sections is not the folder's listing (Failed). A data connection the server named but that
    // could not be opened is tried once more, then the folder is Failed (the control connection
    // goes on). On anything but Ok, arrEntries is empty and strError says why: the server's reply
    // when it sent one.
    ListStatus List(const std::string& strFolder, std::vector<CFtpFindData>& arrEntries,
                    std::string& strError);
    void BeginList(const std::string& strFolder);
    ListStatus EndList(std::vector<CFtpFindData>& arrEntries, std::string& strError);

    // Whether the path is a folder the server will enter ("CWD path"): Ok when it is, Failed
    // when the server refuses (strError its reply), ConnectionLost or Stopped as for List.
    ListStatus CheckFolder(const std::string& strFolder, std::string& strError);

    // Whether the control connection is open (Connect succeeded and nothing closed it since).
    bool IsConnected() const;
    // Whether a job has begun and not yet been ended with End... (with STAT listings sent
    // together: while any of them has not been ended)
    bool IsBusy() const;
    // Moves the running job on as far as it goes without waiting; true once it has ended.
    bool Advance();
    // Waits until one of the busy connections has something to do, at most nMaxMilliseconds.
    static void WaitForAny(const std::vector<CFtpConnection*>& arrConnections,
                           int nMaxMilliseconds);

    // Whether listings use MLSD: decided by Connect from the server's FEAT answer.
    bool UsesMlsd() const;
    // Lists folders with "STAT folder" (the listing in the reply on the control connection, no
    // data connection) instead of LIST; never where the server has MLSD. It stays over a reconnect.
    // A STAT that fails or holds no listing turns it off again, and the folder is listed with
    // LIST. The caller checks first that the server's STAT lists as its LIST does.
    void SetStatListing(bool bStat);
    bool UsesStatListing() const;
    // Sends a folder path that holds spaces (but no wildcard) as the argument of LIST or STAT as
    // it is, instead of entering the folder first: one round trip less, for a server that has
    // shown it takes such a path as one folder. Cleared when STAT turns itself off.
    void SetSpacesAsIs(bool bAsIs);
    // Whether the server answers commands sent together, each in turn: two NOOPs go out in one
    // write. Blocking; plain FTP only. A server that has not answered the second shortly after
    // the first may still answer it later: the connection is then closed.
    bool TestCommandsSentTogether();
    // STAT listings may be sent together, up to kStatsInFlight (for a server that passed the
    // test above): BeginList then takes a further folder while earlier ones are in flight, when
    // CanTakeListing says so, and their listings end in the order they were begun.
    void SetStatsSentTogether(bool bTogether);
    static constexpr int kStatsInFlight = 4;
    // Whether BeginList may be called now for this folder: no job runs, or STAT listings sent
    // together are in flight, fewer than kStatsInFlight, and the folder goes as STAT's argument.
    bool CanTakeListing(const std::string& strFolder) const;
    // The MLSD unique fact of the folder the last successful listing listed ("" when none).
    const std::string& FolderUnique() const;

    // Says goodbye to the server (QUIT, if the connection is still sound) and frees the handle.
    void Close();
    // Says goodbye as a job (Advance, WaitForAny), so that one thread closes several
    // connections in one round trip; Close then frees the handle.
    void BeginQuit();

private:
    struct Impl;
    Impl* m_pImpl;
};
