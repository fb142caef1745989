#pragma once
#include <memory>
#include <string>
#include <vector>

class CChildProcess;
class CTempDir;

// OpenSSH's sshd on 127.0.0.1 on a free port, started for a test, never the system's service:
// its own configuration, host key and authorized_keys in a temporary folder, run (through
// test_sshd.sh) in mount and process namespaces of its own (so that stopping it stops every
// session it started) where the test's user kUser exists with the
// password kPassword, the id of kOrdinaryUser and a login shell. It serves the machine's files as
// that user sees them: give a test's tree to kOrdinaryUser (GiveToOrdinaryUser) first. The
// constructor returns once sshd accepts connections (it throws std::runtime_error when it did
// not come up); the destructor stops it.
class CTestSshd {
public:
    static constexpr const char* kUser = "trawlex";
    static constexpr const char* kPassword = "pass word:1";

    struct Options {
        // Public key lines that may log in as kUser.
        std::vector<std::string> arrAuthorizedKeys;
        // Passwords through keyboard-interactive (PAM) instead of the "password" method.
        bool bKeyboardInteractive = false;
        // The "sftp" subsystem: empty for sshd's internal-sftp, else a Python script of
        // tests/support and its arguments (run as kUser, from a copy it can read, with
        // "--state FOLDER" added: a folder it may write to).
        std::vector<std::string> arrScript;
    };

    // Why sshd cannot run here for a test (not installed; not root, which a mount namespace
    // and password logins need; no mount namespace to be had), or empty when it can. Tests skip
    // with this reason.
    static std::string WhyUnavailable();

    explicit CTestSshd(const Options& options);
    ~CTestSshd();
    CTestSshd(const CTestSshd&) = delete;
    CTestSshd& operator=(const CTestSshd&) = delete;

    int Port() const { return m_nPort; }
    // The server's host key as a known_hosts line for 127.0.0.1 on its port.
    std::string KnownHostsLine() const;
    // What sshd logged (for a failing test's message).
    std::string Log() const;

private:
    std::unique_ptr<CTempDir> m_pDir;
    std::unique_ptr<CChildProcess> m_pProcess;
    int m_nPort = 0;
    std::string m_strHostKey; // "ssh-ed25519 AAAA..."
};

// "~" of the program's SSH side for a test: while it lives, $HOME is a temporary folder whose
// .ssh holds a key pair without a passphrase, and no ssh agent is used; then $HOME is put back.
class CTestSshHome {
public:
    CTestSshHome();
    ~CTestSshHome();
    CTestSshHome(const CTestSshHome&) = delete;
    CTestSshHome& operator=(const CTestSshHome&) = delete;

    std::string SshFolder() const;
    std::string KnownHosts() const { return SshFolder() + "/known_hosts"; }
    // The key's public line, for CTestSshd::Options::arrAuthorizedKeys.
    const std::string& UserKey() const { return m_strUserKey; }
    // Adds the server's host key to known_hosts.
    void Trust(const CTestSshd& sshd) const;

private:
    std::unique_ptr<CTempDir> m_pHome;
    std::string m_strOldHome;
    bool m_bHadHome = false;
    std::string m_strUserKey;
};

// Makes a key pair without a passphrase in the folder (created as needed) as OpenSSH names it
// (id_ed25519 and id_ed25519.pub for type "ed25519") and returns the public key line.
std::string MakeSshKey(const std::string& strFolder, const std::string& strType = "ed25519");
