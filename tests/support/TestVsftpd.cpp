/*
 * Runs vsftpd in the foreground as a child process, as an anonymous read-only server confined to a
 * given folder, optionally with FTP over TLS. The constructor loosens permissions on the served
 * folder and creates an empty folder for secure_chroot_dir inside a temporary config folder.
 * StartOnFreeLoopbackPort then picks the port, and vsftpd.conf is rewritten for the port it is
 * given. Unlike the sshd helper, no readiness check is passed.
 */
#include "TestVsftpd.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "LoopbackPort.h"
#include "TempDir.h"

namespace {

const char kVsftpd[] = "/usr/sbin/vsftpd";

void WriteConfig(const std::string& strPath, int nPort, const std::filesystem::path& root,
                 const std::filesystem::path& empty, const CTestVsftpd::Tls* pTls) {
    std::ofstream config(strPath);
    // With TLS, anonymous logins and data connections are forced onto TLS and session reuse is
    // required; implicit_ssl chooses TLS from the first byte instead of AUTH TLS.
    if (pTls)
        config << "ssl_enable=YES\n"
                  "allow_anon_ssl=YES\n"
                  "force_anon_logins_ssl=YES\n"
                  "force_anon_data_ssl=YES\n"
                  "require_ssl_reuse=YES\n"
                  "implicit_ssl="
               << (pTls->bImplicit ? "YES" : "NO") << "\nrsa_cert_file=" << pTls->strCertFile
               << "\nrsa_private_key_file=" << pTls->strKeyFile << "\n";
    config << "listen=YES\n"
              "listen_ipv6=NO\n"
              "listen_address=127.0.0.1\n"
              "listen_port="
           << nPort
           << "\n"
              "background=NO\n"
              "anonymous_enable=YES\n"
              "no_anon_password=YES\n"
              "local_enable=NO\n"
              "write_enable=NO\n"
              "anon_root="
           << root.string()
           << "\n"
              "secure_chroot_dir="
           << empty.string()
           << "\n"
              "seccomp_sandbox=NO\n"
              "isolate=NO\n"
              "isolate_network=NO\n"
              "pasv_enable=YES\n"
              "connect_from_port_20=NO\n"
              "max_clients=0\n"
              "max_per_ip=0\n"
              "hide_ids=YES\n"
              "dirmessage_enable=NO\n"
              "syslog_enable=NO\n"
              "xferlog_enable=NO\n"
              "use_localtime=NO\n"
              "ftpd_banner=trawlex test vsftpd ready\n";
}

} // namespace

std::string CTestVsftpd::WhyUnavailable() {
    if (access(kVsftpd, X_OK) != 0)
        return "vsftpd is not installed (scripts/install-deps.sh installs it)";
    // The first failing check gives the reason; empty means all three passed.
    if (geteuid() != 0)
        return "vsftpd needs root to confine anonymous sessions to the served folder";
    if (!getpwnam("ftp"))
        return "vsftpd's anonymous user \"ftp\" does not exist";
    return "";
}

CTestVsftpd::CTestVsftpd(const std::filesystem::path& root, const Tls* pTls) {
    using std::filesystem::perms;
    // Full access for the owner and read plus traverse for group and others, so vsftpd's ftp user
    // can list the tree.
    const perms kReadable = perms::owner_all | perms::group_read | perms::group_exec |
                            perms::others_read | perms::others_exec;
    std::filesystem::permissions(root, kReadable);
    m_pConfigDir = std::make_unique<CTempDir>();
    std::filesystem::path empty = m_pConfigDir->Path() / "empty";
    std::filesystem::create_directory(empty);
    std::filesystem::permissions(empty, kReadable);
    // CTempDir's operator/ yields the config file's path inside the temporary folder as a string.
    std::string strConfig = *m_pConfigDir / "vsftpd.conf";

    m_pProcess = StartOnFreeLoopbackPort(
        [&](int nPort) {
            WriteConfig(strConfig, nPort, root, empty, pTls);
            return std::vector<std::string>{kVsftpd, strConfig};
        },
        m_nPort);
    if (!m_pProcess)
        throw std::runtime_error("vsftpd did not start (see its output above)");
}

CTestVsftpd::~CTestVsftpd() = default;
