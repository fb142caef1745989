/*
 * Starts the fault-injecting Python FTP script as a child process and learns its port from the
 * first line it prints. The caller's flags go after the fixed arguments. WaitForLine later reads
 * the same output, so any line it passes over is gone for later calls.
 */
#include "ScriptedFtpServer.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace {

// Generous: the interpreter may start slowly on a loaded machine or under a sanitizer.
constexpr std::chrono::seconds kStartTimeout(30);

} // namespace

CScriptedFtpServer::CScriptedFtpServer(const std::filesystem::path& root,
                                       const std::vector<std::string>& arrArgs) {
    std::vector<std::string> arrAll = {"/usr/bin/python3",
                                       TRAWLEX_TEST_SUPPORT_DIR "/scripted_ftp_server.py", "--root",
                                       root.string()};
    arrAll.insert(arrAll.end(), arrArgs.begin(), arrArgs.end());
    m_pProcess = std::make_unique<CChildProcess>(arrAll);
    // The server prints its port once it listens.
    std::string strLine;
    if (!m_pProcess->ReadLine(strLine, kStartTimeout))
        throw std::runtime_error("the scripted FTP server did not start (see its output above)");
    // std::stoi throws when the first line is not a number, so a server that prints anything else
    // first fails the constructor.
    m_nPort = std::stoi(strLine);
}

CScriptedFtpServer::~CScriptedFtpServer() = default;

bool CScriptedFtpServer::WaitForLine(const std::string& strText,
                                     std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, and each ReadLine gets only the time left: with 5000 ms
    // and a non-matching line after 1200 ms, the next read gets about 3800 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string strLine;
    while (m_pProcess->ReadLine(strLine, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now()))) {
        if (strLine == strText)
            return true;
    }
    return false;
}
