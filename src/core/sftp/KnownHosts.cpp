/*
 * Reads OpenSSH known_hosts files into a list of parsed lines, then answers for a host, port and
 * key blob whether that key is known, replaced, revoked or unknown. Load splits each file into
 * lines, and ReadLine keeps only those whose marker, fields and base64 key read and whose key blob
 * names the stated type. Check and KnownTypes turn the host into its lookup name and test each
 * line's host list through HostsMatch, which uses wildcard patterns or salted HMAC-SHA1 names.
 * Append reloads the target file under a process-wide lock before it writes, so a key already
 * trusted there is not written twice.
 */
#include "sftp/KnownHosts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "text/AsciiText.h"

namespace {

std::string Base64(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 input bytes, padded, plus a terminating NUL;
    // the extra byte holds that NUL and the resize drops it. For 32 bytes: 4*11+1 = 45 are
    // allocated and n = 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

// The bytes of a base64 text, or false when it is none.
bool FromBase64(std::string_view text, std::string& bytes) {
    // Only whole groups of four base64 characters are accepted, so a field with whitespace or
    // another alphabet does not read and its line is dropped.
    if (text.empty() || text.size() % 4 != 0 ||
        text.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
            std::string_view::npos)
        return false;
    bytes.assign(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes, so its length is trimmed here: "QQ==" gives n
    // = 3, which is 1 real byte.
    const std::size_t nPadding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bytes.resize(std::size_t(n) - nPadding);
    return true;
}

// OpenSSH's wildcard match: '*' any run, '?' one character; the pattern is lower case.
bool WildcardMatch(std::string_view name, std::string_view pattern) {
    // nStar remembers the last '*' seen, and nAfterStar remembers where in the name that star's
    // run ended. On a mismatch the star takes one more character and matching resumes after it.
    // Example: "*.example.com" against "a.b.example.com" first tries the star as empty, fails at
    // 'a', then widens the star until ".example.com" lines up.
    std::size_t n = 0, p = 0, nStar = std::string_view::npos, nAfterStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            nStar = p++;
            nAfterStar = n;
        } else if (nStar != std::string_view::npos) {
            p = nStar + 1;
            n = ++nAfterStar;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match the empty rest, so "host*" matches "host".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The caller has checked the "|1|" prefix that is removed here. The HMAC of the lookup name must
// equal the stored 20-byte digest exactly, and a salt or digest that does not read makes the
// pattern match nothing.
bool HashedMatch(std::string_view entry, std::string_view strName) {
    // "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, name))
    entry.remove_prefix(3);
    const std::size_t nBar = entry.find('|');
    std::string salt, hash;
    if (nBar == std::string_view::npos || !FromBase64(entry.substr(0, nBar), salt) ||
        !FromBase64(entry.substr(nBar + 1), hash) || hash.size() != SHA_DIGEST_LENGTH)
        return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int nMac = 0;
    if (!HMAC(EVP_sha1(), salt.data(), int(salt.size()),
              reinterpret_cast<const unsigned char*>(strName.data()), strName.size(), mac, &nMac))
        return false;
    return nMac == hash.size() && std::memcmp(mac, hash.data(), nMac) == 0;
}

// A std::mutex orders appends only within this process.
std::mutex g_appendLock; // appends from several walks at once go one after the other

} // namespace

void CKnownHosts::Load(const std::vector<std::string>& arrPaths) {
    // Each call replaces what an earlier Load read. Lines of later files follow those of earlier
    // ones, which fixes the order KnownTypes reports.
    m_lines.clear();
    for (const std::string& strPath : arrPaths) {
        std::ifstream in(strPath, std::ios::binary);
        std::string text;
        char buffer[65536];
        // A missing or unreadable file yields no bytes and so no lines. The appended amount is
        // capped, so text never grows past kMaxFileBytes even when the last read would overshoot.
        while (text.size() < kMaxFileBytes && in.read(buffer, sizeof buffer).gcount() > 0)
            text.append(buffer, std::min(std::size_t(in.gcount()), kMaxFileBytes - text.size()));
        // Lines end at '\n'; a '\r' before it is dropped as whitespace by ReadLine.
        for (std::size_t nStart = 0; nStart < text.size();) {
            std::size_t nEnd = text.find('\n', nStart);
            if (nEnd == std::string::npos)
                nEnd = text.size();
            ReadLine(std::string_view(text).substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
    }
}

void CKnownHosts::ReadLine(std::string_view text) {
    std::vector<std::string_view> fields;
    // At most four fields are split off: an optional marker, then hosts, type and key. Of a
    // trailing comment, at most its first word is taken, and it is never used.
    for (std::size_t i = 0; i < text.size() && fields.size() < 4;) {
        const std::size_t nStart = text.find_first_not_of(" \t\r", i);
        if (nStart == std::string_view::npos)
            break;
        const std::size_t nEnd = std::min(text.find_first_of(" \t\r", nStart), text.size());
        fields.push_back(text.substr(nStart, nEnd - nStart));
        i = nEnd;
    }
    // Blank lines and '#' comments are skipped, and a line with an unknown '@' marker is dropped.
    if (fields.empty() || fields[0].front() == '#')
        return;
    Line line;
    if (fields[0].front() == '@') {
        if (fields[0] == "@revoked")
            line.marker = Line::Marker::Revoked;
        else if (fields[0] == "@cert-authority")
            line.marker = Line::Marker::CertAuthority;
        else
            return;
        fields.erase(fields.begin());
    }
    // The key's own type must equal the type field, so a line whose field says one type over a
    // blob of another is dropped.
    if (fields.size() < 3 || !FromBase64(fields[2], line.strBlob) ||
        KeyType(line.strBlob) != fields[1])
        return;
    line.strHosts = fields[0];
    line.strType = fields[1];
    m_lines.push_back(std::move(line));
}

bool CKnownHosts::HostsMatch(std::string_view strHosts, std::string_view strName) {
    bool bMatch = false;
    // The '<=' also visits an empty item after a trailing comma; an empty pattern matches no
    // non-empty name.
    for (std::size_t nStart = 0; nStart <= strHosts.size();) {
        std::size_t nEnd = std::min(strHosts.find(',', nStart), strHosts.size());
        std::string_view pattern = strHosts.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // Hashed names carry no negation and no wildcards.
        if (pattern.starts_with("|1|")) {
            bMatch = bMatch || HashedMatch(pattern, strName);
            continue;
        }
        const bool bNegated = pattern.starts_with('!');
        if (bNegated)
            pattern.remove_prefix(1);
        // Both sides are lower case: LookupName lowers the host and the pattern is lowered here.
        if (!WildcardMatch(strName, LowerAscii(pattern)))
            continue;
        // Negation overrides any positive match before or after it, so
        // "*.example.com,!bad.example.com" never matches "bad.example.com".
        if (bNegated)
            return false; // a negated pattern that matches rules the line out
        bMatch = true;
    }
    return bMatch;
}

CKnownHosts::Verdict CKnownHosts::Check(const std::string& strHost, int nPort,
                                        std::string_view strKeyBlob) const {
    // A @revoked line for this key returns at once, wherever it sits. Otherwise, one exact match
    // gives Known even when other lines hold other keys of the same type. Keys of another type
    // count for nothing, so a server offering a key of a new type is Unknown, not Changed.
    const std::string strName = LookupName(strHost, nPort);
    const std::string strType = KeyType(strKeyBlob);
    bool bKnown = false, bOtherKey = false;
    for (const Line& line : m_lines) {
        if (line.marker == Line::Marker::CertAuthority || !HostsMatch(line.strHosts, strName))
            continue;
        if (line.marker == Line::Marker::Revoked) {
            if (line.strBlob == strKeyBlob)
                return Verdict::Revoked;
            continue;
        }
        if (line.strType == strType)
            (line.strBlob == strKeyBlob ? bKnown : bOtherKey) = true;
    }
    return bKnown ? Verdict::Known : bOtherKey ? Verdict::Changed : Verdict::Unknown;
}

std::vector<std::string> CKnownHosts::KnownTypes(const std::string& strHost, int nPort) const {
    const std::string strName = LookupName(strHost, nPort);
    std::vector<std::string> arrTypes;
    // Only unmarked lines count, so a revoked key does not report its type as known.
    for (const Line& line : m_lines)
        if (line.marker == Line::Marker::None &&
            std::find(arrTypes.begin(), arrTypes.end(), line.strType) == arrTypes.end() &&
            HostsMatch(line.strHosts, strName))
            arrTypes.push_back(line.strType);
    return arrTypes;
}

std::string CKnownHosts::LookupName(const std::string& strHost, int nPort) {
    std::string_view host = strHost;
    // A host given already in brackets loses them, so they are not doubled. Example:
    // "[Host.Example]" on port 2222 gives "[host.example]:2222", and on port 22 gives
    // "host.example".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string strLower = LowerAscii(host);
    return nPort == 22 ? strLower : "[" + strLower + "]:" + std::to_string(nPort);
}

std::string CKnownHosts::KeyType(std::string_view strKeyBlob) {
    if (strKeyBlob.size() < 4)
        return std::string();
    // The wire form begins with a big-endian 32-bit length followed by the type name. The bytes 00
    // 00 00 0b followed by "ssh-ed25519" give that 11-character name. A length running past the
    // blob gives "".
    uint32_t nLength = 0;
    for (int i = 0; i < 4; ++i)
        nLength = (nLength << 8) | uint8_t(strKeyBlob[std::size_t(i)]);
    if (nLength > strKeyBlob.size() - 4)
        return std::string();
    return std::string(strKeyBlob.substr(4, nLength));
}

std::string CKnownHosts::Fingerprint(std::string_view strKeyBlob) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int nDigest = 0;
    // A 32-byte SHA-256 digest encodes to 44 base64 characters ending in one '='; dropping that
    // padding leaves 43.
    EVP_Digest(strKeyBlob.data(), strKeyBlob.size(), digest, &nDigest, EVP_sha256(), nullptr);
    std::string strBase64 =
        Base64(std::string_view(reinterpret_cast<const char*>(digest), nDigest));
    while (!strBase64.empty() && strBase64.back() == '=')
        strBase64.pop_back();
    return "SHA256:" + strBase64;
}

std::string CKnownHosts::Append(const std::string& strPath, const std::string& strHost, int nPort,
                                std::string_view strKeyBlob) {
    // The reload below runs under the lock, so it sees any line an earlier append of this process
    // has just written.
    std::lock_guard lock(g_appendLock);
    // Two connections of a run may trust the same key (two lines for one server): written once.
    CKnownHosts file;
    file.Load({strPath});
    if (file.Check(strHost, nPort, strKeyBlob) == Verdict::Known)
        return std::string();
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    std::error_code error;
    // This runs only when the key's folder is missing. Its parents get default permissions and the
    // folder itself gets mode 0700. Failures here are not returned; if the folder is still
    // missing, the open below fails and reports it.
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        // The folder above as the user's umask makes it; the key folder owner-only from the
        // start.
        std::filesystem::create_directories(folder.parent_path(), error);
        mkdir(folder.c_str(), 0700);
    }
    // O_APPEND puts each write at the current end of the file, and mode 0600 applies only when the
    // file is created.
    const int fd = open(strPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return strPath + ": " + std::strerror(errno);
    // A last line without its line end gets one first.
    std::string strLine;
    char cLast = '\n';
    const off_t nSize = lseek(fd, 0, SEEK_END);
    // pread reads the last byte without moving the file offset.
    if (nSize > 0 && pread(fd, &cLast, 1, nSize - 1) == 1 && cLast != '\n')
        strLine = "\n";
    strLine +=
        LookupName(strHost, nPort) + " " + KeyType(strKeyBlob) + " " + Base64(strKeyBlob) + "\n";
    const bool bWritten = write(fd, strLine.data(), strLine.size()) == ssize_t(strLine.size());
    // errno is saved before close, which may change it.
    const int nError = errno;
    close(fd);
    return bWritten ? std::string() : strPath + ": " + std::strerror(nError);
}
