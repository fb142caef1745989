/*
 * Writes the program's binary files through a 64 KiB buffer. The constructor chooses between
 * writing the existing file in place and creating a temporary file beside the final target of any
 * symbolic links. Write calls fill the buffer, and Flush and WriteToFile send it to the
 * descriptor, counting the bytes in m_nWritten. Commit must come last: it cuts an in-place regular
 * file to that count, syncs, closes and renames the temporary file over the target. A writer
 * destroyed without a successful Commit closes its descriptor and unlinks any temporary file.
 */
#include "results/ArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "results/ByteOrder.h"
#include "results/FileException.h"
#include "results/UnfinishedFiles.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& strPath) {
    std::string folder = std::filesystem::path(strPath).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The file that a chain of symbolic links ends at (the path itself when it is no link); the end
// need not exist. False with errno ELOOP when the links go round.
bool FollowLinks(std::string& strPath) {
    for (int nHop = 0; nHop < kMaxLinkHops; ++nHop) {
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string strLink(std::size_t(PATH_MAX), '\0');
        ssize_t nLength = ::readlink(strPath.c_str(), strLink.data(), strLink.size());
        if (nLength < 0)
            return true; // gone meanwhile: the path itself is the target
        strLink.resize(std::size_t(nLength));
        // A relative link is resolved from the link's own folder, so /a/b pointing to c/d gives
        // /a/c/d.
        strPath = strLink.front() == '/' ? strLink : FolderOf(strPath) + "/" + strLink;
    }
    errno = ELOOP;
    return false;
}

// Whether replacing the regular file 'st' at strTarget by another one keeps what the user set
// up: one name only, a folder we may create files in and rename within, and an owner we can
// give the new file.
bool CanReplace(const std::string& strTarget, const struct stat& st) {
    // A new file renamed over this name would be cut off from the file's other hard links.
    if (st.st_nlink > 1)
        return false;
    const uid_t nUser = ::geteuid();
    if (nUser != 0 && st.st_uid != nUser)
        return false;
    // Creating and renaming the temporary file needs write and search rights on the folder,
    // checked with the effective ids.
    return ::faccessat(AT_FDCWD, FolderOf(strTarget).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

CArchiveWriter::CArchiveWriter(const std::string& strPath, bool bOwnerOnly)
    : m_strPath(strPath), m_buffer(new uint8_t[kBufferSize]) {
    if (strPath.empty())
        throw CFileException(CFileException::badPath, strPath);
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // stat follows links, so a link to a device also lands here; m_strTarget stays empty
            // and Commit neither cuts nor renames.
            OpenInPlace(strPath, false);
            return;
        }
        if (::faccessat(AT_FDCWD, strPath.c_str(), W_OK, AT_EACCESS) != 0)
            ThrowErrno(errno);
        m_strTarget = strPath;
        if (!FollowLinks(m_strTarget))
            ThrowErrno(errno);
        if (!CanReplace(m_strTarget, st)) {
            OpenInPlace(m_strTarget, true);
            return;
        }
        // Example: an existing 0644 file with bOwnerOnly gets 0600; without it the file keeps 0644
        // together with any setuid, setgid or sticky bits.
        const mode_t nMode = bOwnerOnly ? st.st_mode & 0700 : st.st_mode & 07777;
        CreateTemp(nMode);
        // As the superuser the owner and group, then the mode exactly as it was (the umask
        // narrowed the one given at creation). A file system that refuses either still gets
        // the content.
        if (::geteuid() == 0)
            (void)::fchown(m_fd, st.st_uid, st.st_gid);
        (void)::fchmod(m_fd, nMode);
        return;
    }
    if (errno != ENOENT)
        ThrowErrno(errno);
    m_strTarget = strPath;
    if (!FollowLinks(m_strTarget))
        ThrowErrno(errno);
    CreateTemp(bOwnerOnly ? 0600 : 0666);
}

CArchiveWriter::~CArchiveWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    DropTemp();
}

void CArchiveWriter::OpenInPlace(const std::string& strTarget, bool bRegular) {
    m_fd = ::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        ThrowErrno(errno);
    m_bInPlaceRegular = bRegular;
    m_bInPlaceOther = !bRegular;
}

void CArchiveWriter::CreateTemp(mode_t nMode) {
    std::random_device random;
    std::uniform_int_distribution<uint32_t> pick;
    const std::string strFolder = FolderOf(m_strTarget);
    for (int nTry = 0; nTry < 100; ++nTry) {
        char name[32];
        // The name is random and O_EXCL refuses any file that already exists, so the file opened
        // is always a new one. A clash (EEXIST) tries another name, up to 100 times.
        std::snprintf(name, sizeof name, "/.trawlex-%08x.tmp", pick(random));
        std::string strCandidate = strFolder + name;
        int fd = ::open(strCandidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
        if (fd >= 0) {
            m_fd = fd;
            m_strTempPath = std::move(strCandidate);
            RegisterUnfinishedFile(m_strTempPath.c_str());
            return;
        }
        if (errno == ENOENT) // the folder does not exist
            throw CFileException(CFileException::badPath, m_strPath);
        if (errno != EEXIST)
            ThrowErrno(errno);
    }
    ThrowErrno(EEXIST);
}

void CArchiveWriter::DropTemp() {
    if (m_strTempPath.empty())
        return;
    UnregisterUnfinishedFile(m_strTempPath.c_str());
    ::unlink(m_strTempPath.c_str());
    m_strTempPath.clear();
}

uint8_t* CArchiveWriter::Reserve(std::size_t nBytes) {
    // Flushing first keeps the bytes in order; nBytes must not exceed the buffer size.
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
    // Lengths 0xFFFE and 0xFFFF take the uint32 form because, after FF, the reader takes FE FF as
    // the UTF-16 marker and FF FF as the uint32 escape. Example: 300 is written as FF 2C 01.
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
    // Small data joins the buffer. Otherwise the buffer is flushed first to keep the order, and
    // data of at least a buffer's size goes straight to the file.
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
        // write may take fewer bytes than asked, so the loop goes on from where it stopped;
        // m_nWritten becomes the length Commit cuts an in-place file to.
        ssize_t nWritten = ::write(m_fd, pData, nBytes);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        pData += nWritten;
        nBytes -= std::size_t(nWritten);
        m_nWritten += uint64_t(nWritten);
    }
}

void CArchiveWriter::Commit() {
    Flush();
    // Cutting removes whatever old content lies beyond the new end when the new content is
    // shorter.
    if (m_bInPlaceRegular && ::ftruncate(m_fd, off_t(m_nWritten)) != 0)
        ThrowErrno(errno);
    if (!m_bInPlaceOther && ::fsync(m_fd) != 0)
        ThrowErrno(errno);
    int fd = m_fd;
    // m_fd is cleared before close, so the destructor never closes it a second time, even when
    // close fails.
    m_fd = -1;
    if (::close(fd) != 0)
        ThrowErrno(errno);
    if (m_strTempPath.empty())
        return;
    // If the rename fails, the temporary path is still set, so the destructor removes the file and
    // the target keeps its old content.
    if (::rename(m_strTempPath.c_str(), m_strTarget.c_str()) != 0)
        ThrowErrno(errno);
    UnregisterUnfinishedFile(m_strTempPath.c_str());
    m_strTempPath.clear();
}

void CArchiveWriter::ThrowErrno(int nErrno) const {
    throw CFileException(CFileException::CauseFromErrno(nErrno), m_strPath);
}
