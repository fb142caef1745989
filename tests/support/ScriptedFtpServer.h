#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CChildProcess;

// The scripted FTP server (scripted_ftp_server.py) for fault cases: it serves the folder root on
// 127.0.0.1, on a port the system picked, and its flags (arrArgs, such as {"--swap-replies"} or
// {"--stall", "/a"}; the script's help lists them) say which bytes it sends wrongly and in which
// order, so that a test meets the exact faults of real servers. The constructor returns once the
// server accepts connections (it throws std::runtime_error when it did not come up in time); the
// destructor stops it.
class CScriptedFtpServer {
public:
    explicit CScriptedFtpServer(const std::filesystem::path& root,
                                const std::vector<std::string>& arrArgs = {});
    ~CScriptedFtpServer();
    CScriptedFtpServer(const CScriptedFtpServer&) = delete;
    CScriptedFtpServer& operator=(const CScriptedFtpServer&) = delete;

    int Port() const { return m_nPort; }
    // Waits until the server prints the line strText, such as "stalled" when a listing or a
    // reply begins to stall by design; the lines before it are passed over. False when it did
    // not come within the time-out.
    bool WaitForLine(const std::string& strText, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<CChildProcess> m_pProcess;
    int m_nPort = 0;
};
