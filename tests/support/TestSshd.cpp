/*
 * Sets up a throwaway OpenSSH server for tests. A temporary folder gets a fresh host key,
 * authorized_keys, passwd, shadow and PAM files that add kUser, and an sshd_config. test_sshd.sh
 * then runs under unshare in mount and PID namespaces of its own. StartOnFreeLoopbackPort gets a
 * callback that writes the config for the port it is given, and a check on sshd's log.
 * CTestSshHome points $HOME at a temporary folder with its own key pair.
 */
#include "TestSshd.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "LoopbackPort.h"
#include "OrdinaryUser.h"
#include "TempDir.h"

namespace {

const char kSshd[] = "/usr/sbin/sshd";
const char kUnshare[] = "/usr/bin/unshare";

// Runs a quiet command (its stdout may be redirected to a file).
void Run(const std::string& strCommand) {
    // Only stderr is silenced here, so a caller may still redirect stdout with "> file" in the
    // command; any non-zero exit throws with the command text.
    if (std::system((strCommand + " 2> /dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + strCommand);
}

// The user the test's sshd knows, in the forms of /etc/passwd and /etc/shadow.
void WriteUserFiles(const std::filesystem::path& dir) {
    // The system's passwd with kUser appended, using kOrdinaryUser's id as both user and group,
    // with its home under dir/home.
    std::ofstream(dir / "passwd") << ReadWholeFile("/etc/passwd") << CTestSshd::kUser
                                  << ":x:" << kOrdinaryUser << ":" << kOrdinaryUser
                                  << ":Trawlex test:" << (dir / "home").string() << ":/bin/sh\n";
    Run("openssl passwd -6 -salt trawlexsalt '" + std::string(CTestSshd::kPassword) + "' > '" +
        (dir / "hash").string() + "'");
    std::string strHash = ReadWholeFile((dir / "hash").string());
    // openssl's output ends in a newline, which would otherwise split the shadow entry across two
    // lines.
    while (!strHash.empty() && strHash.back() == '\n')
        strHash.pop_back();
    std::ofstream(dir / "shadow") << ReadWholeFile("/etc/shadow") << CTestSshd::kUser << ":"
                                  << strHash << ":19000:0:99999:7:::\n";
    // Only the owner may read or write it, as it holds every copied password hash.
    std::filesystem::permissions(dir / "shadow", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);
    // Keyboard-interactive logins check the password through PAM, against that shadow file.
    std::ofstream(dir / "pam.sshd") << "auth required pam_unix.so\n"
                                       "account required pam_unix.so\n"
                                       "session required pam_permit.so\n"
                                       "password required pam_deny.so\n";
}

void WriteConfig(const std::filesystem::path& dir, int nPort, const CTestSshd::Options& options,
                 const std::string& strSubsystem) {
    // Keyboard-interactive mode turns on PAM and kbd-interactive and turns off the plain password
    // method, so one way of sending a password is offered; key logins stay on either way.
    std::ofstream config(dir / "sshd_config");
    config << "Port " << nPort << "\nListenAddress 127.0.0.1\n"
           << "HostKey " << (dir / "host_ed25519").string() << "\n"
           << "PidFile none\n"
              "StrictModes no\n"
           << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
           << "PubkeyAuthentication yes\n"
           << "UsePAM " << (options.bKeyboardInteractive ? "yes" : "no") << "\n"
           << "PasswordAuthentication " << (options.bKeyboardInteractive ? "no" : "yes") << "\n"
           << "KbdInteractiveAuthentication " << (options.bKeyboardInteractive ? "yes" : "no")
           << "\n"
           << "PermitRootLogin no\nAllowUsers " << CTestSshd::kUser << "\n"
           << "MaxStartups 100\nMaxSessions 100\nMaxAuthTries 20\nLogLevel INFO\n"
           << "Subsystem sftp " << strSubsystem << "\n";
}

} // namespace

std::string CTestSshd::WhyUnavailable() {
    // The checks run in order and the first failure is the reason; unshare --mount on /bin/true
    // probes whether a mount namespace can be made at all.
    if (access(kSshd, X_OK) != 0)
        return "sshd is not installed (scripts/install-deps.sh installs openssh-server)";
    if (geteuid() != 0)
        return "the test sshd needs root: a mount namespace of its own, and password logins";
    if (std::system((std::string(kUnshare) + " --mount /bin/true > /dev/null 2>&1").c_str()) != 0)
        return "no mount namespace can be made here (unshare --mount failed)";
    return "";
}

CTestSshd::CTestSshd(const Options& options) {
    using std::filesystem::perms;
    m_pDir = std::make_unique<CTempDir>();
    const std::filesystem::path& dir = m_pDir->Path();
    // kUser reads authorized_keys and runs a scripted subsystem from here.
    std::filesystem::permissions(dir, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
    std::filesystem::create_directory(dir / "home");
    std::filesystem::create_directory(dir / "state");
    // The state folder belongs to the ordinary user, so a scripted subsystem running as kUser can
    // write there.
    GiveToOrdinaryUser((dir / "state").string());
    Run("ssh-keygen -q -t ed25519 -N '' -C test-host -f '" + (dir / "host_ed25519").string() + "'");
    const std::string strPublic = ReadWholeFile((dir / "host_ed25519.pub").string());
    // The .pub line is "type key comment\n"; cutting at the last space drops the comment and the
    // newline together.
    m_strHostKey = strPublic.substr(0, strPublic.rfind(' ')); // without its comment
    {
        std::ofstream keys(dir / "authorized_keys");
        for (const std::string& strKey : options.arrAuthorizedKeys)
            keys << strKey << "\n";
    }
    WriteUserFiles(dir);
    std::string strSubsystem = "internal-sftp";
    if (!options.arrScript.empty()) {
        // The first element names a script in the support folder, copied into dir where kUser can
        // read it. Later elements are single-quoted: {"s.py", "--x"} gives "/usr/bin/python3
        // DIR/s.py '--x' --state DIR/state".
        const std::string strScript = (dir / options.arrScript[0]).string();
        std::filesystem::copy_file(
            std::string(TRAWLEX_TEST_SUPPORT_DIR) + "/" + options.arrScript[0], strScript);
        strSubsystem = "/usr/bin/python3 " + strScript;
        for (std::size_t i = 1; i < options.arrScript.size(); ++i)
            strSubsystem += " '" + options.arrScript[i] + "'";
        strSubsystem += " --state " + (dir / "state").string();
    }

    // Private mount propagation keeps the namespace's mounts from leaking out. With --fork the
    // shell runs as the first process of a new PID namespace, and --kill-child kills it when
    // unshare ends.
    const std::vector<std::string> arrCommand = {
        kUnshare,       "--mount", "--propagation",
        "private",      "--pid",   "--fork",
        "--kill-child", "/bin/sh", TRAWLEX_TEST_SUPPORT_DIR "/test_sshd.sh",
        dir.string()};
    m_pProcess = StartOnFreeLoopbackPort(
        [&](int nPort) {
            // Clears the previous attempt's log so the readiness check and a failure message read
            // only this attempt's output.
            std::filesystem::remove(dir / "sshd.log");
            WriteConfig(dir, nPort, options, strSubsystem);
            return arrCommand;
        },
        m_nPort,
        // Its own line, not a connection: the port may be another program's that took it first.
        [&] {
            return Log().find("Server listening on 127.0.0.1 port " + std::to_string(m_nPort) +
                              ".") != std::string::npos;
        });
    if (!m_pProcess)
        throw std::runtime_error("sshd did not start: " + Log());
}

CTestSshd::~CTestSshd() = default;

std::string CTestSshd::KnownHostsLine() const {
    return "[127.0.0.1]:" + std::to_string(m_nPort) + " " + m_strHostKey;
}

std::string CTestSshd::Log() const {
    return ReadWholeFile((m_pDir->Path() / "sshd.log").string());
}

std::string MakeSshKey(const std::string& strFolder, const std::string& strType) {
    std::filesystem::create_directories(strFolder);
    const std::string strKey = strFolder + "/id_" + strType;
    Run("ssh-keygen -q -t " + strType + " -N '' -C test-" + strType + " -f '" + strKey + "'");
    std::string strPublic = ReadWholeFile(strKey + ".pub");
    // Trailing newlines are stripped so the line can go straight into Options::arrAuthorizedKeys,
    // whose writer adds its own newline.
    while (!strPublic.empty() && strPublic.back() == '\n')
        strPublic.pop_back();
    return strPublic;
}

CTestSshHome::CTestSshHome() : m_pHome(std::make_unique<CTempDir>()) {
    // HOME is remembered, including whether it was set at all, so the destructor can restore it or
    // unset it.
    if (const char* pszHome = std::getenv("HOME")) {
        m_strOldHome = pszHome;
        m_bHadHome = true;
    }
    setenv("HOME", m_pHome->Path().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    m_strUserKey = MakeSshKey(SshFolder());
}

CTestSshHome::~CTestSshHome() {
    if (m_bHadHome)
        setenv("HOME", m_strOldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

std::string CTestSshHome::SshFolder() const {
    return (m_pHome->Path() / ".ssh").string();
}

void CTestSshHome::Trust(const CTestSshd& sshd) const {
    // Appends, so one home can trust several servers.
    std::ofstream(KnownHosts(), std::ios::app) << sshd.KnownHostsLine() << "\n";
}
