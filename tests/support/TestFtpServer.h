#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CChildProcess;

// What the test FTP server (ftp_test_server.py, on pyftpdlib) does.
struct CTestFtpOptions {
    enum class Listing {
        Mlsd, // MLSD announced in FEAT; LIST in Unix form as well
        Unix, // no MLSD; LIST in Unix "ls -l" form
        Dos,  // no MLSD; LIST in DOS/IIS form
    };
    Listing listing = Listing::Mlsd;
    std::string strUser;          // when not empty, only this user with strPassword may log in;
    std::string strPassword;      // otherwise the login is anonymous
    bool bRefuseLogin = false;    // every login gets 530
    bool bBusy = false;           // every connection is greeted with 421 and closed
    bool bSilent = false;         // every connection is accepted and never answered
    bool bLinksAsFolders = false; // a symbolic link shows as what it points to; otherwise it is
                                  // "l... name -> target" in LIST, "type=OS.unix=symlink" in MLSD
    bool bIpv6 = false;           // listens on ::1 instead of 127.0.0.1
    bool bCdir = false;           // MLSD answers begin with the folder's own "type=cdir" line
    bool bSplitList = false;      // LIST and STAT split their argument at spaces: LIST answers
                                  // in sections, STAT with the first part's listing
    bool bGlob = false;      // LIST and STAT expand wildcards in their argument's last part, even
                             // where a folder has that very name
    bool bLateReply = false; // a finished listing's "226" comes only once the client has closed
                             // the data connection
    int nRefuseData = 0;     // when not 0, every nth passive data connection is refused
    int nMaxConnections = 0; // when not 0, connections past this many at once get 421
    int nMaxLogins = 0;      // when not 0, a login past this many logged in at once gets 530
    enum class Stat {
        List,   // "STAT path" answers the folder's LIST lines in its reply
        Refuse, // 502
        Garble, // a listing that is not the folder's
    };
    Stat stat = Stat::List;
    bool bOneCommandPerRead = false; // of commands that come in one read, only the first is
                                     // answered (commands sent together are not all answered)

    // Faults on listing a folder, each a list of folder paths: "/" the root, "/a/b", or "*"
    // for every folder.
    std::vector<std::string> arrDrop;       // half the lines, then the control connection closes
                                            // (MLSD, LIST and STAT alike)
    std::vector<std::string> arrDropOnce;   // as arrDrop, on each folder's first listing only
    std::vector<std::string> arrStall;      // the data channel opens and nothing is ever sent
    std::vector<std::string> arrGarbage;    // junk, binary, over-long and unusable lines mixed in
    std::vector<std::string> arrEndless;    // the listing never ends
    std::vector<std::string> arrEmptyMlsd;  // MLSD answers an empty listing; LIST still lists
    std::vector<std::string> arrFailMlsd;   // MLSD is refused (550); LIST still lists
    std::vector<std::string> arrNoReply;    // all of the listing is sent, its final reply never
    std::vector<std::string> arrRefuseStat; // "STAT path" is refused (502)
};

// The test FTP server on 127.0.0.1, on a port the system picked, serving the folder root
// (its names go out as the bytes they have on disk). Passive data ports come from the whole
// ephemeral range. The constructor returns once the server accepts connections (it throws
// std::runtime_error when it did not come up in time); the destructor stops it.
class CTestFtpServer {
public:
    explicit CTestFtpServer(const std::filesystem::path& root, const CTestFtpOptions& options = {});
    ~CTestFtpServer();
    CTestFtpServer(const CTestFtpServer&) = delete;
    CTestFtpServer& operator=(const CTestFtpServer&) = delete;

    int Port() const { return m_nPort; }
    // Waits until a listing has begun to stall (arrStall) or a connection has been accepted
    // (bSilent): the client then waits for something that never comes. False when none did
    // within the time-out.
    bool WaitForStall(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<CChildProcess> m_pProcess;
    int m_nPort = 0;
};
