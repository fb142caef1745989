#pragma once
#include <string>

#include "TempDir.h"

// A certificate for 127.0.0.1 that no system trusts (its own authority), with its key, made by
// openssl in a temporary folder that vsftpd can read.
class CTestCertificate {
public:
    CTestCertificate();
    // False when openssl could not make it (tests then skip).
    bool Made() const { return m_bMade; }
    std::string Cert() const { return m_dir / "cert.pem"; }
    std::string Key() const { return m_dir / "key.pem"; }

private:
    CTempDir m_dir;
    bool m_bMade = false;
};
