/*
 * Translates a CTestFtpOptions into command-line flags for the test script, starts it as a child
 * process and reads its port from its first output line. A boolean adds its flag only when set,
 * and a count only when non-zero. Each fault list adds one flag per path. WaitForStall reads the
 * same output stream afterwards.
 */
#include "TestFtpServer.h"

#include <chrono>
#include <stdexcept>

#include "ChildProcess.h"

namespace {

// Generous: the interpreter may start slowly on a loaded machine or under a sanitizer.
constexpr std::chrono::seconds kStartTimeout(30);

// Repeats the flag before every path, so {"/a", "*"} for --stall becomes --stall /a --stall *; an
// empty list adds nothing.
void AddFault(std::vector<std::string>& arrArgs, const char* szFlag,
              const std::vector<std::string>& arrPaths) {
    for (const std::string& strPath : arrPaths) {
        arrArgs.push_back(szFlag);
        arrArgs.push_back(strPath);
    }
}

} // namespace

CTestFtpServer::CTestFtpServer(const std::filesystem::path& root, const CTestFtpOptions& options) {
    // Indexed by the enum's value, so this order must follow Listing's order: Mlsd, Unix, Dos.
    static const char* const kListing[] = {"mlsd", "unix", "dos"};
    std::vector<std::string> arrArgs = {
        "/usr/bin/python3", TRAWLEX_TEST_SUPPORT_DIR "/ftp_test_server.py",
        "--root",           root.string(),
        "--listing",        kListing[int(options.listing)]};
    // The password is passed only together with a non-empty user; without a user the script gets
    // neither, and the login is anonymous.
    if (!options.strUser.empty())
        arrArgs.insert(arrArgs.end(),
                       {"--user", options.strUser, "--password", options.strPassword});
    if (options.bRefuseLogin)
        arrArgs.push_back("--refuse-login");
    if (options.bBusy)
        arrArgs.push_back("--busy");
    if (options.bSilent)
        arrArgs.push_back("--silent");
    if (options.bLinksAsFolders)
        arrArgs.push_back("--links-as-folders");
    if (options.bIpv6)
        arrArgs.push_back("--ipv6");
    if (options.bCdir)
        arrArgs.push_back("--cdir");
    if (options.bSplitList)
        arrArgs.push_back("--split-list");
    if (options.bGlob)
        arrArgs.push_back("--glob");
    if (options.bLateReply)
        arrArgs.push_back("--late-reply");
    if (options.nRefuseData)
        arrArgs.insert(arrArgs.end(), {"--refuse-data", std::to_string(options.nRefuseData)});
    // Same indexing rule as kListing, here for Stat; unlike the other options, --stat is always
    // passed, with "list" by default.
    static const char* const kStat[] = {"list", "refuse", "garble"};
    arrArgs.insert(arrArgs.end(), {"--stat", kStat[int(options.stat)]});
    if (options.bOneCommandPerRead)
        arrArgs.push_back("--one-command-per-read");
    if (options.nMaxLogins)
        arrArgs.insert(arrArgs.end(), {"--max-logins", std::to_string(options.nMaxLogins)});
    if (options.nMaxConnections)
        arrArgs.insert(arrArgs.end(),
                       {"--max-connections", std::to_string(options.nMaxConnections)});
    AddFault(arrArgs, "--drop", options.arrDrop);
    AddFault(arrArgs, "--drop-once", options.arrDropOnce);
    AddFault(arrArgs, "--stall", options.arrStall);
    AddFault(arrArgs, "--garbage", options.arrGarbage);
    AddFault(arrArgs, "--endless", options.arrEndless);
    AddFault(arrArgs, "--empty-mlsd", options.arrEmptyMlsd);
    AddFault(arrArgs, "--fail-mlsd", options.arrFailMlsd);
    AddFault(arrArgs, "--no-reply", options.arrNoReply);
    AddFault(arrArgs, "--refuse-stat", options.arrRefuseStat);

    m_pProcess = std::make_unique<CChildProcess>(arrArgs);
    // The server prints its port once it listens.
    std::string strLine;
    if (!m_pProcess->ReadLine(strLine, kStartTimeout))
        throw std::runtime_error("the test FTP server did not start (see its output above)");
    // std::stoi throws if the first line is not a number.
    m_nPort = std::stoi(strLine);
}

CTestFtpServer::~CTestFtpServer() = default;

bool CTestFtpServer::WaitForStall(std::chrono::milliseconds timeout) {
    std::string strLine;
    // Reads only one line: if the server prints anything else first, this returns false rather
    // than waiting on.
    return m_pProcess->ReadLine(strLine, timeout) && strLine == "stalled";
}
