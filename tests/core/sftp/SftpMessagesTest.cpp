// The SFTP messages as the client reads them from a hostile server: bounds on every length.
#include <gtest/gtest.h>

#include "sftp/SftpMessages.h"
#include "sftp/SftpPacketReader.h"

namespace {

// Big-endian builders for messages a server might send.
struct CBytes {
    // Bytes built so far; each builder appends to it and returns *this, so calls chain as a
    // server's message would be laid out.
    std::string s;
    CBytes& U8(uint8_t n) {
        s += char(n);
        return *this;
    }
    // Most significant byte first: 0x0000010A gives the bytes 00 00 01 0A.
    CBytes& U32(uint32_t n) {
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            s += char((n >> nShift) & 0xFF);
        return *this;
    }
    // High half then low half, so 4096 becomes eight bytes ending 00 00 10 00.
    CBytes& U64(uint64_t n) { return U32(uint32_t(n >> 32)).U32(uint32_t(n)); }
    // An SFTP string: a 32-bit length, then the bytes with no terminator, so NULs and any other
    // byte pass through.
    CBytes& Str(std::string_view text) {
        U32(uint32_t(text.size()));
        s += text;
        return *this;
    }
};

// The opendir request traced: length 11 (octal \13) covers 1 type byte, the 4-byte id 7 and the
// string "/a" with its 4-byte length, 1+4+4+2 = 11.
TEST(SftpMessages, RequestsAsSent) {
    EXPECT_EQ(sftp::InitRequest(), std::string("\0\0\0\5\1\0\0\0\3", 9));
    EXPECT_EQ(sftp::Request(sftp::kOpenDir, 7, "/a"),
              std::string("\0\0\0\13\13\0\0\0\7\0\0\0\2/a", 15));
}

// A NAME reply with id 9 and two entries: the first carries every attribute flag, the second an
// odd name and no attributes at all.
TEST(SftpMessages, NamesWithEveryAttributeAndAnyBytes) {
    // The length 11 is given so the embedded NUL and the bytes after it are kept.
    const std::string strOdd("caf\xe9\n\x1b[0m\0x", 11);
    CBytes names;
    names.U8(sftp::kName).U32(9).U32(2);
    names.Str("dir").Str("drwxr-xr-x 2 u g 4096 Jan 1 dir");
    // Attribute fields follow in flag order: size, uid and gid, permissions (040755 has the
    // directory bit), access time 100, modify time 200, then one extended type/data pair.
    names
        .U32(sftp::kAttrSize | sftp::kAttrUidGid | sftp::kAttrPermissions | sftp::kAttrTimes |
             sftp::kAttrExtended)
        .U64(4096)
        .U32(1)
        .U32(2)
        .U32(040755)
        .U32(100)
        .U32(200)
        .U32(1)
        .Str("type")
        .Str("data");
    // Flags 0 means nothing follows the long name, so this entry must read as no folder.
    names.Str(strOdd).Str("").U32(0); // no attributes at all
    sftp::CReply reply;
    std::string strError;
    ASSERT_TRUE(sftp::ParseReply(names.s, reply, strError)) << strError;
    EXPECT_EQ(reply.nId, 9u);
    ASSERT_EQ(reply.arrNames.size(), 2u);
    EXPECT_EQ(reply.arrNames[0].strName, "dir");
    EXPECT_EQ(reply.arrNames[0].cLongKind, 'd');
    EXPECT_TRUE(reply.arrNames[0].attrs.IsFolder());
    EXPECT_EQ(reply.arrNames[0].attrs.nSize, 4096u);
    EXPECT_EQ(reply.arrNames[0].attrs.nAccessTime, 100u);
    EXPECT_EQ(reply.arrNames[0].attrs.nModifyTime, 200u);
    EXPECT_EQ(reply.arrNames[1].strName, strOdd);
    EXPECT_FALSE(reply.arrNames[1].attrs.IsFolder());

    // A STATUS without its text and language tag (some servers), and one with them.
    ASSERT_TRUE(sftp::ParseReply(CBytes().U8(sftp::kStatus).U32(3).U32(1).s, reply, strError));
    // Status code 1 must come back as kEof even though the text and language tag are absent.
    EXPECT_EQ(reply.nStatus, sftp::kEof);
    // With the optional text present, strMessage takes it and the language tag is read past.
    ASSERT_TRUE(sftp::ParseReply(CBytes().U8(sftp::kStatus).U32(3).U32(2).Str("gone").Str("en").s,
                                 reply, strError));
    EXPECT_EQ(reply.strMessage, "gone");
}

// Each message must fail and leave an error; "handle past its bound" is complete yet refused at
// 257 bytes, and the counts are refused because that many entries cannot fit in the bytes that
// remain.
TEST(SftpMessages, HostileLengthsAndCountsAreRefused) {
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"empty", ""},
        {"unknown type", CBytes().U8(200).U32(1).s},
        {"id cut short", CBytes().U8(sftp::kHandle).U8(0).s},
        {"handle past the end", CBytes().U8(sftp::kHandle).U32(1).U32(10).s + "abc"},
        {"handle past its bound", CBytes().U8(sftp::kHandle).U32(1).Str(std::string(257, 'h')).s},
        {"name count past what fits", CBytes().U8(sftp::kName).U32(1).U32(0xFFFFFFFF).s},
        {"name length of 4 GB", CBytes().U8(sftp::kName).U32(1).U32(1).U32(0xFFFFFFF0).s + "x"},
        {"attributes cut short", CBytes().U8(sftp::kAttrs).U32(1).U32(sftp::kAttrSize).U32(0).s},
        {"extended count past what fits",
         CBytes().U8(sftp::kAttrs).U32(1).U32(sftp::kAttrExtended).U32(0x7FFFFFFF).s},
        {"status text past the end",
         CBytes().U8(sftp::kStatus).U32(1).U32(4).U32(1000).s + "short"},
    };
    for (const auto& c : cases) {
        sftp::CReply reply;
        std::string strError;
        EXPECT_FALSE(sftp::ParseReply(c.message, reply, strError)) << c.name;
        EXPECT_FALSE(strError.empty()) << c.name;
    }
}

// Frames are a 32-bit length then that many bytes; strTwo holds two frames, of 3 bytes and of 1
// byte.
TEST(SftpPacketReader, CutsMessagesFromAnyPiecesAndStopsAtABadLength) {
    const std::string strTwo = CBytes().U32(3).U8(1).U8(2).U8(3).U32(1).U8(9).s;
    CSftpPacketReader reader;
    std::vector<std::string> messages;
    // Next yields only once a whole frame is buffered, so most single bytes give nothing and the
    // inner loop drains what is ready.
    for (char c : strTwo) { // one byte at a time
        reader.Feed(std::string_view(&c, 1));
        std::string_view message;
        while (reader.Next(message))
            messages.emplace_back(message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"\1\2\3", "\x09"}));
    EXPECT_EQ(reader.Pending(), 0u);

    // Zero and lengths above the bound passed to the constructor (1024 here) are refused, as is a
    // length no buffer could hold.
    for (uint32_t nLength : {0u, 1025u, 0xFFFFFFFFu}) {
        CSftpPacketReader bounded(1024);
        bounded.Feed(CBytes().U32(nLength).s + "xyz");
        std::string_view message;
        EXPECT_FALSE(bounded.Next(message)) << nLength;
        EXPECT_NE(bounded.Error(), "") << nLength;
        bounded.Feed(CBytes().U32(1).U8(1).s); // nothing more is read from a broken stream
        EXPECT_FALSE(bounded.Next(message)) << nLength;
    }
}

} // namespace
