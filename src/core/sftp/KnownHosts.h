#pragma once
#include <string>
#include <string_view>
#include <vector>

// The host keys of OpenSSH's known_hosts files, as an SFTP connection checks a server's key
// against them. A line is "[@revoked|@cert-authority] hosts type base64-key [comment]"; hosts is
// a comma-separated list of patterns ('*', '?', a leading '!' negates) or of hashed names
// ("|1|salt|hmac", HMAC-SHA1 of the name keyed with the salt). A server on port 22 is looked up
// by its host name (lower case), on another port as "[host]:port". Lines that do not read are
// passed over; certificate authorities are not used.
class CKnownHosts {
public:
    enum class Verdict {
        Known,   // a line holds this key for the host
        Changed, // lines hold keys of this type for the host, none this one
        Revoked, // a @revoked line holds this key
        Unknown, // no line holds a key of this type for the host
    };
    // A file past this size is read only this far.
    static constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;

    // Reads the files in order (a missing file holds nothing).
    void Load(const std::vector<std::string>& arrPaths);
    // strKeyBlob: the key as the server sent it (its wire form).
    Verdict Check(const std::string& strHost, int nPort, std::string_view strKeyBlob) const;
    // The key types known for the host, in file order, each once.
    std::vector<std::string> KnownTypes(const std::string& strHost, int nPort) const;

    // Appends a line for the host and key to the file unless it holds one already, creating the
    // file and its folder (both owner-only) as needed. Returns "" or why it could not.
    static std::string Append(const std::string& strPath, const std::string& strHost, int nPort,
                              std::string_view strKeyBlob);
    // The name a host is looked up by: "host", or "[host]:port" for a port other than 22.
    static std::string LookupName(const std::string& strHost, int nPort);
    // The key's type: the first string of its wire form ("" when it has none).
    static std::string KeyType(std::string_view strKeyBlob);
    // "SHA256:" and the unpadded base64 of the key's SHA-256, as OpenSSH shows it.
    static std::string Fingerprint(std::string_view strKeyBlob);

private:
    struct Line {
        enum class Marker { None, Revoked, CertAuthority } marker = Marker::None;
        std::string strHosts;
        std::string strType;
        std::string strBlob;
    };
    void ReadLine(std::string_view text);
    static bool HostsMatch(std::string_view strHosts, std::string_view strName);

    std::vector<Line> m_lines;
};
