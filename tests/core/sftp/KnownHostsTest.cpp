// Host keys against known_hosts files as OpenSSH writes them (ssh-keygen makes the keys, the
// hashed names and the fingerprints compared with).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "TestSshd.h"
#include "sftp/KnownHosts.h"

namespace {

using Verdict = CKnownHosts::Verdict;

// A generated key: its public-key line, and the decoded base64 field that Check, KeyType and
// Fingerprint take.
struct CKey {
    std::string strLine; // "ssh-ed25519 AAAA... comment"
    std::string strBlob; // the key's wire form
    // Drops the trailing comment after the last space, leaving the type and base64 that a
    // known_hosts line needs.
    std::string TypeAndBase64() const { return strLine.substr(0, strLine.rfind(' ')); }
};

CKey MakeKey(const CTempDir& dir, const std::string& strName, const std::string& strType) {
    CKey key;
    key.strLine = MakeSshKey((dir.Path() / strName).string(), strType);
    // The base64 field lies between the first and the last space of the line.
    const std::size_t nStart = key.strLine.find(' ') + 1;
    const std::string strBase64 = key.strLine.substr(nStart, key.strLine.rfind(' ') - nStart);
    key.strBlob.assign(strBase64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(key.strBlob.data()),
                                  reinterpret_cast<const unsigned char*>(strBase64.data()),
                                  int(strBase64.size()));
    // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included, so the '=' count is
    // subtracted. For example, "QQ==" gives n = 3 but only one real byte.
    key.strBlob.resize(std::size_t(n) - std::count(strBase64.begin(), strBase64.end(), '='));
    return key;
}

std::string Output(const std::string& strCommand) {
    std::string strText;
    // Collects the command's standard output; if popen fails, the result is empty.
    if (FILE* pipe = popen(strCommand.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            strText += buffer;
        pclose(pipe);
    }
    return strText;
}

class KnownHosts : public testing::Test {
protected:
    CTempDir m_dir;
    // These keys use m_dir, so m_dir must stay declared first: members are initialized in
    // declaration order.
    CKey m_ed = MakeKey(m_dir, "a", "ed25519");
    CKey m_other = MakeKey(m_dir, "b", "ed25519");
    CKey m_ecdsa = MakeKey(m_dir, "c", "ecdsa");

    CKnownHosts Read(const std::string& strText) {
        CKnownHosts known;
        // The second path names no file, so Load must pass over a missing file and still read the
        // first.
        known.Load({m_dir.WriteFile("known_hosts", strText), (m_dir.Path() / "none").string()});
        return known;
    }
};

TEST_F(KnownHosts, LinesAsOpenSshReadsThem) {
    const std::string ed = m_ed.TypeAndBase64(), other = m_other.TypeAndBase64();
    // Each case pairs a known_hosts text with the verdict Check gives for m_ed on that host and
    // port. Host names match regardless of case, and a port other than 22 needs the [host]:port
    // form. In the last case, ed.substr(12) drops 'ssh-ed25519 ' (12 characters), pairing the
    // base64 with the wrong type name, so that line is passed over.
    const struct {
        const char* name;
        std::string text;
        std::string host;
        int port;
        Verdict verdict;
    } cases[] = {
        {"plain name, port 22", "files.example.org " + ed + "\n", "FILES.example.org", 22,
         Verdict::Known},
        {"[host]:port", "[127.0.0.1]:2222 " + ed + " c\n", "127.0.0.1", 2222, Verdict::Known},
        {"another port", "[127.0.0.1]:2222 " + ed + "\n", "127.0.0.1", 22, Verdict::Unknown},
        {"IPv6 with brackets", "[::1]:2222 " + ed + "\n", "[::1]", 2222, Verdict::Known},
        {"a list and a wildcard", "x,*.example.org " + ed + "\n", "a.example.org", 22,
         Verdict::Known},
        {"a negated pattern rules the line out", "*.example.org,!bad.example.org " + ed + "\n",
         "bad.example.org", 22, Verdict::Unknown},
        {"another key of the type", "h " + other + "\n", "h", 22, Verdict::Changed},
        {"one line of two holds it", "h " + other + "\nh " + ed + "\n", "h", 22, Verdict::Known},
        {"revoked", "h " + ed + "\n@revoked * " + ed + "\n", "h", 22, Verdict::Revoked},
        {"certificate authorities are not used", "@cert-authority h " + ed + "\n", "h", 22,
         Verdict::Unknown},
        {"only a key of another type", "h " + m_ecdsa.TypeAndBase64() + "\n", "h", 22,
         Verdict::Unknown},
        {"lines that do not read are passed over",
         "# h " + other + "\nh ssh-ed25519 !!!\nh ssh-rsa " + ed.substr(12) + "\n@bogus h " +
             other + "\n\n   \nh " + ed,
         "h", 22, Verdict::Known},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.text).Check(c.host, c.port, m_ed.strBlob), c.verdict) << c.name;
    // KnownTypes gives each key type listed for the host once, here two types from three lines.
    EXPECT_EQ(Read("h " + m_ecdsa.TypeAndBase64() + "\nh " + ed + "\n@revoked h " + other + "\n")
                  .KnownTypes("h", 22),
              (std::vector<std::string>{"ecdsa-sha2-nistp256", "ssh-ed25519"}));
}

TEST_F(KnownHosts, HashedNamesAsSshKeygenWritesThem) {
    const std::string strPath =
        m_dir.WriteFile("known_hosts", "[127.0.0.1]:2222 " + m_ed.TypeAndBase64() + "\n" +
                                           "files.example.org " + m_ed.TypeAndBase64() + "\n");
    // ssh-keygen -H rewrites the file with hashed host names. The first line is then checked for
    // the hashed form, so the test really reads hashed entries.
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f '" + strPath + "' > /dev/null 2>&1").c_str()), 0);
    std::ifstream in(strPath);
    std::string strFirst;
    std::getline(in, strFirst);
    ASSERT_TRUE(strFirst.starts_with("|1|")) << strFirst;
    CKnownHosts known;
    known.Load({strPath});
    EXPECT_EQ(known.Check("127.0.0.1", 2222, m_ed.strBlob), Verdict::Known);
    EXPECT_EQ(known.Check("files.example.org", 22, m_ed.strBlob), Verdict::Known);
    // A hashed entry made for port 2222 does not match port 22.
    EXPECT_EQ(known.Check("127.0.0.1", 22, m_ed.strBlob), Verdict::Unknown);
    EXPECT_EQ(known.Check("files.example.org", 22, m_other.strBlob), Verdict::Changed);
}

TEST_F(KnownHosts, FingerprintAndTypeAsOpenSshShowsThem) {
    for (const char* szKey : {"a/id_ed25519.pub", "c/id_ecdsa.pub"}) {
        // ssh-keygen -lf prints the fingerprint between spaces, so the computed one must appear
        // with a space on each side.
        const std::string strShown =
            Output("ssh-keygen -lf '" + (m_dir.Path() / szKey).string() + "'");
        // The folder letter of the key file picks the matching key: 'a' holds the ed25519 key.
        const CKey& key = szKey[0] == 'a' ? m_ed : m_ecdsa;
        EXPECT_NE(strShown.find(" " + CKnownHosts::Fingerprint(key.strBlob) + " "),
                  std::string::npos)
            << strShown;
    }
    EXPECT_EQ(CKnownHosts::KeyType(m_ed.strBlob), "ssh-ed25519");
    EXPECT_EQ(CKnownHosts::KeyType(m_ecdsa.strBlob), "ecdsa-sha2-nistp256");
    // A blob whose leading length word claims more bytes than follow gives an empty type.
    EXPECT_EQ(CKnownHosts::KeyType(std::string("\0\0\0\xff", 4)), "");
}

TEST_F(KnownHosts, AppendMakesTheFolderAndFileOwnerOnlyAndReadsBack) {
    const std::string strPath = (m_dir.Path() / "home/.ssh/known_hosts").string();
    // Append returns an empty string on success and makes the missing folders on the path.
    EXPECT_EQ(CKnownHosts::Append(strPath, "127.0.0.1", 2222, m_ed.strBlob), "");
    struct stat folder {
    }, file{};
    ASSERT_EQ(stat((m_dir.Path() / "home/.ssh").c_str(), &folder), 0);
    ASSERT_EQ(stat(strPath.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A last line without its line end is not joined to the new one.
    { std::ofstream(strPath, std::ios::app) << "# no line end"; }
    // Check later finds this mixed-case name by its lowercase form.
    EXPECT_EQ(CKnownHosts::Append(strPath, "Host.Example", 22, m_other.strBlob), "");
    CKnownHosts known;
    known.Load({strPath});
    EXPECT_EQ(known.Check("127.0.0.1", 2222, m_ed.strBlob), Verdict::Known);
    EXPECT_EQ(known.Check("host.example", 22, m_other.strBlob), Verdict::Known);
    // OpenSSH reads the lines too.
    EXPECT_NE(Output("ssh-keygen -F '[127.0.0.1]:2222' -f '" + strPath + "'").find("ssh-ed25519"),
              std::string::npos);
    // The path runs under an existing file, so no folder can be made there, and Append returns a
    // non-empty message.
    EXPECT_NE(
        CKnownHosts::Append((m_dir.Path() / "a/id_ed25519/x").string(), "h", 22, m_ed.strBlob), "")
        << "a path under a file";
}

} // namespace
