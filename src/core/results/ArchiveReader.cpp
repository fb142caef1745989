/*
 * Reads the program's binary files through a 64 KiB buffer that Fill tops up from a file
 * descriptor, with m_nPos and m_nEnd marking the unread bytes in it. The fixed-size readers take
 * their bytes from Need. Strings, raw reads and skips copy or pass over whatever is buffered and
 * call Fill as they go, so no length read from the file is allocated ahead of the data. ReadLength
 * decodes length prefixes, and UTF-16 text is converted to UTF-8 before it is returned. Each
 * failure throws CFileException with the file's path.
 */
#include "results/ArchiveReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "results/ByteOrder.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

void AppendUtf8(std::string& str, uint32_t nCode) {
    // Encodes one code point in 1 to 4 bytes according to its range, so U+00E9 becomes C3 A9;
    // codes built from surrogate pairs stay below 0x110000 and fit the 4-byte form.
    if (nCode < 0x80) {
        str += char(nCode);
    } else if (nCode < 0x800) {
        str += char(0xC0 | (nCode >> 6));
        str += char(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        str += char(0xE0 | (nCode >> 12));
        str += char(0x80 | ((nCode >> 6) & 0x3F));
        str += char(0x80 | (nCode & 0x3F));
    } else {
        str += char(0xF0 | (nCode >> 18));
        str += char(0x80 | ((nCode >> 12) & 0x3F));
        str += char(0x80 | ((nCode >> 6) & 0x3F));
        str += char(0x80 | (nCode & 0x3F));
    }
}

// UTF-16LE bytes (an even count) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::string& units) {
    std::string str;
    str.reserve(units.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(units.data());
    std::size_t nUnits = units.size() / 2;
    for (std::size_t i = 0; i < nUnits; ++i) {
        uint32_t nUnit = GetLE16(p + 2 * i);
        if (nUnit >= 0xD800 && nUnit < 0xDC00 && i + 1 < nUnits) {
            uint32_t nLow = GetLE16(p + 2 * (i + 1));
            if (nLow >= 0xDC00 && nLow < 0xE000) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600,
                // and both units are consumed.
                AppendUtf8(str, 0x10000 + ((nUnit - 0xD800) << 10) + (nLow - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(str, (nUnit >= 0xD800 && nUnit < 0xE000) ? 0xFFFD : nUnit);
    }
    return str;
}

} // namespace

CArchiveReader::CArchiveReader(const std::string& strPath)
    : m_strPath(strPath), m_buffer(new uint8_t[kBufferSize]) {
    if (strPath.empty())
        Throw(CFileException::badPath);
    // Non-blocking, so that a named pipe cannot hang the open; it is refused below.
    m_fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        Throw(CFileException::CauseFromErrno(errno));
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        int nErrno = errno;
        ::close(m_fd);
        Throw(CFileException::CauseFromErrno(nErrno));
    }
    // Only a regular file has an end: a device or a pipe could feed the reader forever.
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        Throw(CFileException::accessDenied);
    }
}

CArchiveReader::~CArchiveReader() {
    ::close(m_fd);
}

bool CArchiveReader::Fill() {
    // An empty buffer restarts at its front, while a partly read buffer is moved to the front only
    // when it is full. Example: Need(4) with 2 bytes left at offset 65534 moves them to 0 and
    // reads into the rest.
    if (m_nPos == m_nEnd) {
        m_nPos = m_nEnd = 0;
    } else if (m_nEnd == kBufferSize) {
        std::copy(m_buffer.get() + m_nPos, m_buffer.get() + m_nEnd, m_buffer.get());
        m_nEnd -= m_nPos;
        m_nPos = 0;
    }
    for (;;) {
        ssize_t nRead = ::read(m_fd, m_buffer.get() + m_nEnd, kBufferSize - m_nEnd);
        if (nRead > 0) {
            m_nEnd += std::size_t(nRead);
            // One successful read is enough, because Need keeps calling Fill until it has its
            // bytes.
            return true;
        }
        if (nRead == 0)
            return false;
        // An interrupted read is retried; any other error throws.
        if (errno != EINTR)
            Throw(CFileException::CauseFromErrno(errno));
    }
}

const uint8_t* CArchiveReader::Need(std::size_t nBytes) {
    while (m_nEnd - m_nPos < nBytes) {
        if (!Fill())
            Throw(CFileException::endOfFile);
    }
    const uint8_t* p = m_buffer.get() + m_nPos;
    m_nPos += nBytes;
    return p;
}

uint8_t CArchiveReader::ReadUint8() {
    return *Need(1);
}

uint16_t CArchiveReader::ReadUint16() {
    return GetLE16(Need(2));
}

uint32_t CArchiveReader::ReadUint32() {
    return GetLE32(Need(4));
}

uint32_t CArchiveReader::ReadCount() {
    uint16_t n = ReadUint16();
    // 0xFFFF escapes to a following uint32 count, the form CArchiveWriter::WriteCount writes.
    return n == 0xFFFF ? ReadUint32() : n;
}

// A length prefix; bAllowWide lets FF FE FF mark the UTF-16 form, whose unit count follows as
// a second prefix (in which FE FF is an ordinary length).
uint64_t CArchiveReader::ReadLength(bool bAllowWide, bool& bWide) {
    uint8_t nByte = ReadUint8();
    if (nByte < 0xFF)
        return nByte;
    uint16_t nWord = ReadUint16();
    // Example: FF FE FF 05 is the wide form with 5 units. The inner call has bAllowWide false, so
    // there FF FE FF reads as the plain length 65534.
    if (nWord == 0xFFFE && bAllowWide) {
        bWide = true;
        return ReadLength(false, bWide);
    }
    return nWord == 0xFFFF ? ReadUint32() : nWord;
}

void CArchiveReader::ReadString(std::string& str) {
    str.clear();
    bool bWide = false;
    uint64_t nLength = ReadLength(true, bWide);
    if (!bWide) {
        AppendBytes(str, nLength);
        return;
    }
    std::string units;
    // nLength comes from at most a uint32 here, so twice it still fits in 64 bits.
    AppendBytes(units, 2 * nLength);
    str = Utf8FromUtf16(units);
}

std::string CArchiveReader::ReadString() {
    std::string str;
    ReadString(str);
    return str;
}

void CArchiveReader::ReadStringList(std::vector<std::string>& arr) {
    uint32_t nCount = ReadUint32();
    // The list is cleared only after its count is read; an element that fails to read leaves the
    // list partly filled.
    arr.clear();
    for (uint32_t i = 0; i < nCount; ++i)
        arr.push_back(ReadString());
}

void CArchiveReader::ReadWordList(std::vector<int32_t>& arr) {
    uint32_t nCount = ReadUint32();
    arr.clear();
    for (uint32_t i = 0; i < nCount; ++i)
        arr.push_back(ReadInt32());
}

void CArchiveReader::AppendBytes(std::string& str, uint64_t nBytes) {
    while (nBytes > 0) {
        if (m_nPos == m_nEnd && !Fill())
            Throw(CFileException::endOfFile);
        std::size_t nTake = std::size_t(std::min<uint64_t>(nBytes, m_nEnd - m_nPos));
        str.append(reinterpret_cast<const char*>(m_buffer.get() + m_nPos), nTake);
        m_nPos += nTake;
        nBytes -= nTake;
    }
}

std::size_t CArchiveReader::ReadRaw(void* pData, std::size_t nBytes) {
    uint8_t* p = static_cast<uint8_t*>(pData);
    std::size_t nDone = 0;
    while (nDone < nBytes) {
        // Only the end of the data makes the count short; read errors from Fill still throw.
        if (m_nPos == m_nEnd && !Fill())
            break;
        std::size_t nTake = std::min(nBytes - nDone, m_nEnd - m_nPos);
        std::copy(m_buffer.get() + m_nPos, m_buffer.get() + m_nPos + nTake, p + nDone);
        m_nPos += nTake;
        nDone += nTake;
    }
    return nDone;
}

void CArchiveReader::Skip(uint64_t nBytes) {
    while (nBytes > 0) {
        if (m_nPos == m_nEnd && !Fill())
            Throw(CFileException::endOfFile);
        std::size_t nTake = std::size_t(std::min<uint64_t>(nBytes, m_nEnd - m_nPos));
        m_nPos += nTake;
        nBytes -= nTake;
    }
}

bool CArchiveReader::AtEnd() {
    // A Fill is needed only when the buffer is empty, and data it brings in stays buffered for the
    // next read.
    return m_nPos == m_nEnd && !Fill();
}

void CArchiveReader::Throw(CFileException::Cause cause) const {
    throw CFileException(cause, m_strPath);
}
