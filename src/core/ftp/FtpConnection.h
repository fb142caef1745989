#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "ftp/FtpFindData.h"

// One FTP connection to one server on one libcurl easy handle, reused for every listing.
// A listing is one command with the full path (MLSD where the server has it, LIST otherwise).
// Not thread-safe: one worker owns it. A non-zero stop flag aborts a running transfer.
class CFtpConnection {
public:
    explicit CFtpConnection(const std::atomic<int>& bStop);
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Opens the control connection and logs in (anonymously when bLogin is false).
    // On failure returns false and sets strError to the client's error text ("Unknown Error"
    // when there is none).
    bool Connect(const std::string& strHost, int nPort, bool bLogin, const std::string& strUser,
                 const std::string& strPassword, bool bPassive, std::string& strError);

    enum class ListStatus {
        Ok,             // listed (possibly empty)
        Failed,         // the server refused this folder (no such folder, no permission, ...)
        ConnectionLost, // the control connection is gone: reconnect before the next listing
        Stopped,        // the stop flag aborted the transfer
    };
    // Lists the absolute folder path ("" or "/" for the root, "/pub/x" otherwise). Entries
    // "." and ".." are never returned.
    ListStatus List(const std::string& strFolder, std::vector<CFtpFindData>& arrEntries,
                    std::string& strError);

    void Close();

private:
    struct Impl;
    Impl* m_pImpl;
};
