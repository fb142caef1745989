/*
 * Builds the SFTP version 3 requests this client sends and reads the replies it gets back. Frame
 * writes a request's length, type and id, and PutU32 and PutString append its fields big-endian.
 * Replies are read through a CCursor that checks the bytes left before every field. ReadAttributes
 * and ReadNames read the nested ATTRS and NAME bodies through that same cursor, so an overrun at
 * any depth makes ParseReply return false with a reason. Counts are checked against the bytes left
 * before any vector is sized, so an outsized count cannot force a large allocation.
 */
#include "sftp/SftpMessages.h"

#include <sys/stat.h>

namespace sftp {

namespace {

// Appends n as four bytes, most significant first: 0x01020304 becomes 01 02 03 04.
void PutU32(std::string& out, uint32_t n) {
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out += char((n >> nShift) & 0xFF);
}

// Reads big-endian fields from a message; every read checks what is left, and a failed read
// leaves the cursor failed.
class CCursor {
public:
    explicit CCursor(std::string_view data) : m_data(data) {}

    bool U8(uint8_t& n) {
        if (!Take(1))
            return false;
        // Take has already moved the cursor past the byte, so the byte sits at m_nPos - 1.
        n = uint8_t(m_data[m_nPos - 1]);
        return true;
    }
    bool U32(uint32_t& n) {
        if (!Take(4))
            return false;
        n = 0;
        // Folds the four bytes just taken, high byte first: the bytes 00 00 01 00 give 256.
        for (std::size_t i = m_nPos - 4; i < m_nPos; ++i)
            n = (n << 8) | uint8_t(m_data[i]);
        return true;
    }
    bool U64(uint64_t& n) {
        uint32_t nHigh = 0, nLow = 0;
        if (!U32(nHigh) || !U32(nLow))
            return false;
        // A 64-bit value comes as two big-endian halves, high half first: halves 1 and 16 give
        // 0x100000010.
        n = (uint64_t(nHigh) << 32) | nLow;
        return true;
    }
    bool String(std::string_view& s) {
        uint32_t nLength = 0;
        // The length is checked against what is left before anything is taken. The view s points
        // into the message itself, so it lives only as long as the caller's buffer.
        if (!U32(nLength) || !Take(nLength))
            return false;
        s = m_data.substr(m_nPos - nLength, nLength);
        return true;
    }
    std::size_t Left() const { return m_data.size() - m_nPos; }

private:
    // Comparing with Left() rather than adding to m_nPos keeps a huge length from wrapping, and a
    // refused Take does not move the cursor.
    bool Take(std::size_t n) {
        if (n > Left())
            return false;
        m_nPos += n;
        return true;
    }

    std::string_view m_data;
    std::size_t m_nPos = 0;
};

// Reads an ATTRS body: the flags word, then only the fields whose flags are set, in the protocol's
// order. Uid and gid are read and dropped. Extended pairs are skipped, so the result holds only
// the size, permissions and times.
bool ReadAttributes(CCursor& in, CAttributes& attrs) {
    uint32_t nUid = 0, nGid = 0, nExtended = 0;
    if (!in.U32(attrs.dwFlags))
        return false;
    if (attrs.Has(kAttrSize) && !in.U64(attrs.nSize))
        return false;
    if (attrs.Has(kAttrUidGid) && (!in.U32(nUid) || !in.U32(nGid)))
        return false;
    if (attrs.Has(kAttrPermissions) && !in.U32(attrs.dwPermissions))
        return false;
    if (attrs.Has(kAttrTimes) && (!in.U32(attrs.nAccessTime) || !in.U32(attrs.nModifyTime)))
        return false;
    if (!attrs.Has(kAttrExtended))
        return true;
    // Each extended attribute is two strings: at least 8 bytes.
    if (!in.U32(nExtended) || nExtended > in.Left() / 8)
        return false;
    // Each pair is skipped through String, which checks its own length. The count check above
    // keeps a count such as 0xFFFFFFFF from looping when few bytes remain: with 40 bytes left, at
    // most 5 pairs are accepted.
    for (uint32_t i = 0; i < nExtended; ++i) {
        std::string_view type, data;
        if (!in.String(type) || !in.String(data))
            return false;
    }
    return true;
}

// Checks the count before resize: with 120 bytes left, a count above 10 is refused without
// allocating. Every entry then reads its name, its long name and its attributes, and the first one
// that overruns fails the whole reply.
bool ReadNames(CCursor& in, std::vector<CName>& arrNames) {
    // Each entry is two strings and the attribute flags: at least 12 bytes.
    uint32_t nCount = 0;
    if (!in.U32(nCount) || nCount > in.Left() / 12)
        return false;
    arrNames.resize(nCount);
    for (CName& name : arrNames) {
        std::string_view filename, longname;
        if (!in.String(filename) || !in.String(longname) || !ReadAttributes(in, name.attrs))
            return false;
        // Copied out of the message, because the views point into the reader's buffer and are
        // valid only until its next call.
        name.strName = filename;
        // Only the first byte of the ls -l line is kept, or 0 when the server sent an empty long
        // name.
        name.cLongKind = longname.empty() ? 0 : longname[0];
    }
    return true;
}

// A request's frame: its length, type and id, before its fields.
std::string Frame(Type type, uint32_t nId, std::size_t nFieldBytes) {
    std::string out;
    out.reserve(9 + nFieldBytes);
    // The length counts the type byte and the 4-byte id as well as the fields. A READDIR with a
    // 10-byte handle has 14 field bytes, so its length is 19.
    PutU32(out, uint32_t(5 + nFieldBytes));
    out += char(type);
    PutU32(out, nId);
    return out;
}

void PutString(std::string& out, std::string_view s) {
    // A string goes out as its byte count, then the bytes themselves.
    PutU32(out, uint32_t(s.size()));
    out += s;
}

} // namespace

bool CAttributes::IsFolder() const {
    // S_ISDIR tests the file-type bits of st_mode. Without the permissions flag the type is
    // unknown, and the result is false.
    return Has(kAttrPermissions) && S_ISDIR(dwPermissions);
}

bool CAttributes::IsLink() const {
    return Has(kAttrPermissions) && S_ISLNK(dwPermissions);
}

std::string InitRequest() {
    std::string out;
    // INIT carries no request id: its length of 5 covers the type byte and the uint32 version,
    // which is 3.
    PutU32(out, 5);
    out += char(kInit);
    PutU32(out, 3);
    return out;
}

std::string Request(Type type, uint32_t nId, std::string_view arg) {
    // The field bytes are the string's 4-byte length plus its bytes.
    std::string out = Frame(type, nId, 4 + arg.size());
    PutString(out, arg);
    return out;
}

std::string OpenReadRequest(uint32_t nId, std::string_view path) {
    constexpr uint32_t kOpenRead = 1; // SSH_FXF_READ
    // OPEN's fields are the path, the pflags word (read only) and an ATTRS made of a single zero
    // flags word. That is 8 bytes beyond the string.
    std::string out = Frame(kOpen, nId, 4 + path.size() + 8);
    PutString(out, path);
    PutU32(out, kOpenRead);
    PutU32(out, 0); // no attributes
    return out;
}

std::string ReadRequest(uint32_t nId, std::string_view handle, uint64_t nOffset, uint32_t nLength) {
    // READ's fields are the handle, the offset as two halves and the length, 12 bytes beyond the
    // string. An offset of 0x100000010 goes out as 1, then 16.
    std::string out = Frame(kRead, nId, 4 + handle.size() + 12);
    PutString(out, handle);
    PutU32(out, uint32_t(nOffset >> 32));
    PutU32(out, uint32_t(nOffset));
    PutU32(out, nLength);
    return out;
}

bool ParseReply(std::string_view message, CReply& reply, std::string& strError) {
    CCursor in(message);
    // Reset first, so the fields of every type not read stay at their defaults and nothing is left
    // from an earlier reply.
    reply = CReply{};
    if (!in.U8(reply.nType)) {
        strError = "an empty SFTP message";
        return false;
    }
    bool bRead = false;
    std::string_view text, language, handle;
    switch (reply.nType) {
    case kVersion:
        bRead = in.U32(reply.nVersion); // the extensions that may follow are not used
        break;
    case kStatus:
        bRead = in.U32(reply.nId) && in.U32(reply.nStatus);
        // The text and its language tag; some servers leave them out.
        if (bRead && in.Left() > 0) {
            // The language tag is read only when bytes follow the text, so a STATUS that carries
            // text but no tag is still accepted.
            bRead = in.String(text) && (in.Left() == 0 || in.String(language));
            reply.strMessage = text;
        }
        break;
    case kHandle:
        bRead = in.U32(reply.nId) && in.String(handle);
        // An oversized handle is refused here, so no listing ever stores one or sends it back.
        if (bRead && handle.size() > kMaxHandleBytes) {
            strError = "an SFTP handle of " + std::to_string(handle.size()) + " bytes (at most " +
                       std::to_string(kMaxHandleBytes) + ")";
            return false;
        }
        reply.strHandle = handle;
        break;
    case kName:
        bRead = in.U32(reply.nId) && ReadNames(in, reply.arrNames);
        break;
    case kData: {
        std::string_view data;
        bRead = in.U32(reply.nId) && in.String(data);
        reply.strData = data;
        break;
    }
    case kAttrs:
        bRead = in.U32(reply.nId) && ReadAttributes(in, reply.attrs);
        break;
    // Request types, and any type not listed above, are refused as replies.
    default:
        strError = "an SFTP message of unknown type " + std::to_string(reply.nType);
        return false;
    }
    // A single message covers every overrun, because the field that failed is not tracked.
    if (!bRead)
        strError = "a malformed SFTP message of type " + std::to_string(reply.nType) +
                   " (a length or count past its end)";
    return bRead;
}

std::string StatusText(uint32_t nStatus) {
    static const char* const kTexts[] = {
        "OK",          "End of file",   "No such file",    "Permission denied",    "Failure",
        "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    // Codes 0 to 8 map to the texts in kTexts' order. Any other code reads as "Status n", for
    // example "Status 21".
    return nStatus < std::size(kTexts) ? kTexts[nStatus] : "Status " + std::to_string(nStatus);
}

} // namespace sftp
