#include "results/ArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "results/ByteOrder.h"
#include "results/FileException.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// The file a save replaces: a symbolic link is followed, so that the link stays a link.
std::filesystem::path SaveTarget(const std::string& strPath) {
    std::error_code ec;
    std::filesystem::path target = strPath;
    if (std::filesystem::is_symlink(target, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            return resolved;
    }
    return target;
}

// Creates a new, unique temporary file in the folder of 'target'; returns its descriptor and
// sets strTempPath, or returns -1 with errno set.
int CreateTempBeside(const std::filesystem::path& target, mode_t mode, std::string& strTempPath) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device random;
    std::uniform_int_distribution<uint32_t> pick;
    for (int nTry = 0; nTry < 100; ++nTry) {
        char name[32];
        std::snprintf(name, sizeof name, ".trawlex-%08x.tmp", pick(random));
        std::string strCandidate = (folder / name).string();
        int fd = ::open(strCandidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            strTempPath = strCandidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

CArchiveWriter::CArchiveWriter(const std::string& strPath, bool bOwnerOnly)
    : m_strPath(strPath), m_strTarget(SaveTarget(strPath).string()),
      m_buffer(new uint8_t[kBufferSize]) {
    if (strPath.empty())
        throw CFileException(CFileException::badPath, strPath);
    m_fd = CreateTempBeside(m_strTarget, bOwnerOnly ? 0600 : 0666, m_strTempPath);
    if (m_fd < 0)
        ThrowErrno(errno);
}

CArchiveWriter::~CArchiveWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_strTempPath.empty())
        ::unlink(m_strTempPath.c_str());
}

uint8_t* CArchiveWriter::Reserve(std::size_t nBytes) {
    if (kBufferSize - m_nUsed < nBytes)
        Flush();
    uint8_t* p = m_buffer.get() + m_nUsed;
    m_nUsed += nBytes;
    return p;
}

void CArchiveWriter::WriteUint8(uint8_t n) {
    *Reserve(1) = n;
}

void CArchiveWriter::WriteUint16(uint16_t n) {
    PutLE16(Reserve(2), n);
}

void CArchiveWriter::WriteUint32(uint32_t n) {
    PutLE32(Reserve(4), n);
}

void CArchiveWriter::WriteString(std::string_view str) {
    std::size_t nLength = str.size();
    if (nLength > UINT32_MAX)
        throw CFileException(CFileException::badFormat, m_strPath);
    if (nLength < 0xFF) {
        WriteUint8(uint8_t(nLength));
    } else if (nLength < 0xFFFE) {
        WriteUint8(0xFF);
        WriteUint16(uint16_t(nLength));
    } else {
        WriteUint8(0xFF);
        WriteUint16(0xFFFF);
        WriteUint32(uint32_t(nLength));
    }
    WriteRaw(str.data(), nLength);
}

void CArchiveWriter::WriteCount(uint32_t n) {
    if (n < 0xFFFF) {
        WriteUint16(uint16_t(n));
    } else {
        WriteUint16(0xFFFF);
        WriteUint32(n);
    }
}

void CArchiveWriter::WriteRaw(const void* pData, std::size_t nBytes) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    if (nBytes <= kBufferSize - m_nUsed) {
        std::copy(p, p + nBytes, m_buffer.get() + m_nUsed);
        m_nUsed += nBytes;
        return;
    }
    Flush();
    if (nBytes >= kBufferSize) {
        WriteToFile(p, nBytes);
        return;
    }
    std::copy(p, p + nBytes, m_buffer.get());
    m_nUsed = nBytes;
}

void CArchiveWriter::WriteStringList(const std::vector<std::string>& arr) {
    WriteUint32(uint32_t(arr.size()));
    for (const std::string& str : arr)
        WriteString(str);
}

void CArchiveWriter::WriteWordList(const std::vector<int32_t>& arr) {
    WriteUint32(uint32_t(arr.size()));
    for (int32_t n : arr)
        WriteInt32(n);
}

void CArchiveWriter::Flush() {
    WriteToFile(m_buffer.get(), m_nUsed);
    m_nUsed = 0;
}

void CArchiveWriter::WriteToFile(const uint8_t* pData, std::size_t nBytes) {
    while (nBytes > 0) {
        ssize_t nWritten = ::write(m_fd, pData, nBytes);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        pData += nWritten;
        nBytes -= std::size_t(nWritten);
    }
}

void CArchiveWriter::Commit() {
    Flush();
    if (::fsync(m_fd) != 0)
        ThrowErrno(errno);
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        ThrowErrno(errno);
    if (::rename(m_strTempPath.c_str(), m_strTarget.c_str()) != 0)
        ThrowErrno(errno);
    m_strTempPath.clear();
}

void CArchiveWriter::ThrowErrno(int nErrno) const {
    throw CFileException(CFileException::CauseFromErrno(nErrno), m_strPath);
}
