#include "TestCertificate.h"

#include <cstdlib>
#include <filesystem>

CTestCertificate::CTestCertificate() {
    const std::string strCommand = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
                                   "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                                   "-keyout '" +
                                   Key() + "' -out '" + Cert() + "' > /dev/null 2>&1";
    m_bMade = std::system(strCommand.c_str()) == 0 && std::filesystem::exists(Cert());
    using std::filesystem::perms;
    // Only on success is the folder opened to others for reading and traversal, so processes of
    // other users can read the files.
    if (m_bMade)
        std::filesystem::permissions(m_dir.Path(),
                                     perms::owner_all | perms::others_read | perms::others_exec);
}
