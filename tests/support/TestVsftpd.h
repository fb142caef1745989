#pragma once
#include <filesystem>
#include <memory>
#include <string>

class CChildProcess;
class CTempDir;

// vsftpd on 127.0.0.1 on a free port, serving the folder root to anonymous logins, read-only,
// with its own configuration (passive data ports from the whole ephemeral range). The
// constructor returns once it accepts connections (it throws std::runtime_error when it did
// not come up); the destructor stops it. It makes root readable to vsftpd's "ftp" user.
class CTestVsftpd {
public:
    // FTP over TLS: the server's certificate and key (PEM files), and whether TLS is implicit
    // (from the first byte) rather than explicit (AUTH TLS). Sessions must be reused for the
    // data connections (vsftpd's default).
    struct Tls {
        std::string strCertFile;
        std::string strKeyFile;
        bool bImplicit = false;
    };

    // Why vsftpd cannot run here (not installed; not root, which it needs to confine anonymous
    // sessions to root), or empty when it can. Tests skip with this reason.
    static std::string WhyUnavailable();

    explicit CTestVsftpd(const std::filesystem::path& root, const Tls* pTls = nullptr);
    ~CTestVsftpd();
    CTestVsftpd(const CTestVsftpd&) = delete;
    CTestVsftpd& operator=(const CTestVsftpd&) = delete;

    int Port() const { return m_nPort; }

private:
    std::unique_ptr<CTempDir> m_pConfigDir;
    std::unique_ptr<CChildProcess> m_pProcess;
    int m_nPort = 0;
};
