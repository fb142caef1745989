#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The messages of the SFTP protocol, version 3, as this client speaks it: requests it sends
// and the replies it reads. Every message on the channel is a uint32 length (big-endian), then
// that many bytes: the type byte, a uint32 request id (except INIT and VERSION), the fields.
// Strings are a uint32 length and that many bytes, any bytes.
namespace sftp {

enum Type : uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kOpenDir = 11,
    kReadDir = 12,
    kRealPath = 16,
    kStat = 17,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
};

enum Status : uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kOpUnsupported = 8,
};

enum AttrFlag : uint32_t {
    kAttrSize = 0x1,
    kAttrUidGid = 0x2,
    kAttrPermissions = 0x4,
    kAttrTimes = 0x8,
    kAttrExtended = 0x80000000,
};

// What a server says of a file. Fields whose flag is absent are 0.
struct CAttributes {
    uint32_t dwFlags = 0;
    uint64_t nSize = 0;
    uint32_t dwPermissions = 0; // st_mode: the file type bits and the permissions
    uint32_t nAccessTime = 0;   // seconds since 1970 (UTC)
    uint32_t nModifyTime = 0;

    bool Has(AttrFlag flag) const { return (dwFlags & flag) != 0; }
    bool IsFolder() const;
    bool IsLink() const;
};

// One entry of a NAME reply: the name, the first byte of its "ls -l" line (the kind, where the
// attributes carry no permissions) and its attributes.
struct CName {
    std::string strName;
    char cLongKind = 0;
    CAttributes attrs;
};

// A reply, as far as its type has fields.
struct CReply {
    uint8_t nType = 0;
    uint32_t nId = 0;
    uint32_t nVersion = 0;       // VERSION
    uint32_t nStatus = kOk;      // STATUS
    std::string strMessage;      // STATUS: the server's text, when it sent one
    std::string strHandle;       // HANDLE
    std::string strData;         // DATA
    std::vector<CName> arrNames; // NAME
    CAttributes attrs;           // ATTRS
};

// The largest handle a server may give (the protocol's bound).
constexpr std::size_t kMaxHandleBytes = 256;

// INIT with version 3.
std::string InitRequest();
// A request of one string argument: OPENDIR, READDIR, CLOSE, STAT, REALPATH.
std::string Request(Type type, uint32_t nId, std::string_view arg);

// OPEN of a file for reading (no attributes given).
std::string OpenReadRequest(uint32_t nId, std::string_view path);
// READ of nLength bytes at nOffset of the open file.
std::string ReadRequest(uint32_t nId, std::string_view handle, uint64_t nOffset, uint32_t nLength);

// Reads one message (from its type byte on). False, with strError saying why, when it is not a
// well-formed reply of a known type: a field that runs past the end, a count or length the
// message cannot hold, a handle past its bound. Bytes after the last field are allowed.
bool ParseReply(std::string_view message, CReply& reply, std::string& strError);

// "No such file", "Permission denied", ... for a STATUS code.
std::string StatusText(uint32_t nStatus);

} // namespace sftp
