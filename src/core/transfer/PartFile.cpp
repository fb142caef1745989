#include "transfer/PartFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// How many numbered names EExisting::Rename tries.
constexpr int kMaxNumberedNames = 999;
// Written bytes are handed to the disk in steps of this many as they come, so that the fsync
// before the rename finds little left to write.
constexpr uint64_t kWritebackStep = uint64_t(8) << 20;

std::string ErrnoText() {
    return std::strerror(errno);
}

} // namespace

std::string NumberedName(const std::string& strName, int n) {
    const std::size_t dot = strName.rfind('.');
    const std::string strNumber = " (" + std::to_string(n) + ")";
    if (dot == std::string::npos || dot == 0)
        return strName + strNumber;
    return strName.substr(0, dot) + strNumber + strName.substr(dot);
}

CPartFile::CPartFile(CUniqueFd folder, std::string strName, CRemoteFileFacts remote)
    : m_folder(std::move(folder)), m_strName(std::move(strName)), m_strPart(m_strName + ".part"),
      m_remote(remote), m_strFinal(m_strName) {}

CPartFile::~CPartFile() {
    if (m_file.IsOpen())
        Abandon();
}

bool CPartFile::Fail(const std::string& strWhy) {
    m_strWhy = strWhy;
    return false;
}

bool CPartFile::SameAsRemote(int64_t nSize, int64_t nModified) const {
    return m_remote.nSize && m_remote.nModified && uint64_t(nSize) == *m_remote.nSize &&
           nModified == *m_remote.nModified;
}

CPartFile::Plan CPartFile::Prepare(EExisting existing) {
    m_existing = existing;
    struct stat st {};
    if (::fstatat(m_folder.Get(), m_strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode) && SameAsRemote(st.st_size, st.st_mtim.tv_sec)) {
            m_strWhy = "already there with the same size and time";
            return Plan::Skip;
        }
        if (existing == EExisting::Skip) {
            m_strWhy = "a different file of that name is there; it is kept";
            return Plan::Skip;
        }
        if (existing == EExisting::Ask) {
            m_strWhy = "a different file of that name is there";
            return Plan::Ask;
        }
    }
    m_file.Reset(::openat(m_folder.Get(), m_strPart.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!m_file.IsOpen() || ::fstat(m_file.Get(), &st) != 0) {
        Fail(m_strPart + ": " + (errno == ELOOP ? "a symbolic link; not followed" : ErrnoText()));
        m_file.Reset();
        return Plan::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(m_strPart + ": not a regular file");
        m_file.Reset();
        return Plan::Failed;
    }
    // Two files of one name (flat, or from servers that share a folder) never write one ".part"
    // at once: the second waits.
    if (::flock(m_file.Get(), LOCK_EX | LOCK_NB) != 0) {
        m_file.Reset();
        if (errno == EWOULDBLOCK)
            return Plan::Busy;
        Fail(m_strPart + ": " + ErrnoText());
        return Plan::Failed;
    }
    // A ".part" longer than the file cannot be its beginning: it starts again.
    m_nWritten = m_remote.nSize && uint64_t(st.st_size) > *m_remote.nSize ? 0 : st.st_size;
    m_nWrittenBack = m_nWritten;
    if (::ftruncate(m_file.Get(), off_t(m_nWritten)) != 0 ||
        ::lseek(m_file.Get(), off_t(m_nWritten), SEEK_SET) < 0) {
        Fail(m_strPart + ": " + ErrnoText());
        m_file.Reset();
        return Plan::Failed;
    }
    return Plan::Fetch;
}

bool CPartFile::Write(std::string_view data) {
    if (m_remote.nSize && m_nWritten + data.size() > *m_remote.nSize)
        return Fail("the server sent more than the listed size of " +
                    std::to_string(*m_remote.nSize) + " bytes");
    while (!data.empty()) {
        const ssize_t n = ::write(m_file.Get(), data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(m_strPart + ": " + ErrnoText());
        m_nWritten += uint64_t(n);
        data.remove_prefix(std::size_t(n));
    }
    if (m_nWritten - m_nWrittenBack >= kWritebackStep) {
        ::sync_file_range(m_file.Get(), off_t(m_nWrittenBack), off_t(m_nWritten - m_nWrittenBack),
                          SYNC_FILE_RANGE_WRITE);
        m_nWrittenBack = m_nWritten;
    }
    return true;
}

bool CPartFile::Complete() {
    if (m_remote.nSize && m_nWritten != *m_remote.nSize) {
        Abandon();
        return Fail("size mismatch: " + std::to_string(m_nWritten) +
                    " bytes came, the listing said " + std::to_string(*m_remote.nSize) + "; " +
                    m_strPart + " kept");
    }
    if (m_remote.nModified) {
        const struct timespec times[2] = {{*m_remote.nModified, 0}, {*m_remote.nModified, 0}};
        ::futimens(m_file.Get(), times);
    }
    // On disk before the rename: a crash then leaves the old file or the whole new one.
    if (::fsync(m_file.Get()) != 0) {
        Abandon();
        return Fail(m_strPart + ": " + ErrnoText());
    }
    // Renamed while still open, so that its lock keeps another transfer off the ".part".
    const bool bRenamed =
        m_existing == EExisting::Rename || m_existing == EExisting::Ask
            ? RenameToFree()
            : ::renameat(m_folder.Get(), m_strPart.c_str(), m_folder.Get(), m_strName.c_str()) == 0;
    if (!bRenamed) {
        const std::string strWhy = m_strFinal + ": " + ErrnoText() + "; " + m_strPart + " kept";
        m_file.Reset();
        return Fail(strWhy);
    }
    m_file.Reset();
    return true;
}

// The ".part" becomes NAME where nothing is there, else the first free "NAME (n).ext"; the
// rename never replaces what is there.
bool CPartFile::RenameToFree() {
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        m_strFinal = n == 0 ? m_strName : NumberedName(m_strName, n);
        if (::renameat2(m_folder.Get(), m_strPart.c_str(), m_folder.Get(), m_strFinal.c_str(),
                        RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void CPartFile::Abandon() {
    struct stat st {};
    const bool bEmpty = m_file.IsOpen() && ::fstat(m_file.Get(), &st) == 0 && st.st_size == 0;
    m_file.Reset();
    if (bEmpty)
        ::unlinkat(m_folder.Get(), m_strPart.c_str(), 0);
}
