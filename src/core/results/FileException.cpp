/*
 * Builds the message the user sees for a failed file operation. The constructor turns the given
 * path into an absolute, lexically normalised one, picks the message template for the cause, and
 * puts that path in place of the template's first %1. CauseFromErrno maps the errno of a failed
 * system call onto a cause, so a caller can build the exception from errno and the path. Any errno
 * it does not list becomes generic, which shows the unknown-error text.
 */
#include "results/FileException.h"

#include <cerrno>
#include <filesystem>

namespace {

// The generic cause breaks out of the switch, as does any value outside the enum, so both reach
// the unknown-error text after it. The two export texts hold no %1, so their messages carry no
// path, and each ends in a newline.
const char* MessageOf(CFileException::Cause cause) {
    switch (cause) {
    case CFileException::generic:
        break;
    case CFileException::fileNotFound:
        return "%1 was not found.";
    case CFileException::badPath:
        return "%1 contains an invalid path.";
    case CFileException::tooManyOpenFiles:
        return "%1 could not be opened because there are too many open files.";
    case CFileException::accessDenied:
        return "Access to %1 was denied.";
    case CFileException::invalidFile:
        return "An invalid file handle was associated with %1.";
    case CFileException::removeCurrentDir:
        return "%1 could not be removed because it is the current directory.";
    case CFileException::directoryFull:
        return "%1 could not be created because the directory is full.";
    case CFileException::badSeek:
        return "Seek failed on %1";
    case CFileException::hardIO:
        return "A hardware I/O error was reported while accessing %1.";
    case CFileException::sharingViolation:
        return "A sharing violation occurred while accessing %1.";
    case CFileException::lockViolation:
        return "A locking violation occurred while accessing %1.";
    case CFileException::diskFull:
        return "Disk full while accessing %1.";
    case CFileException::endOfFile:
        return "An attempt was made to access %1 past its end.";
    case CFileException::writeToLoadingArchive:
        return "An attempt was made to write to the reading %1.";
    case CFileException::readFromStoringArchive:
        return "An attempt was made to read from the writing %1.";
    case CFileException::badFormat:
        return "%1 has a bad format.";
    case CFileException::unexpectedObject:
        return "%1 contained an unexpected object.";
    case CFileException::badSchema:
        return "%1 contains an incorrect schema.";
    case CFileException::exportCreate:
        return "Open file error, can't export to text file\n";
    case CFileException::exportWrite:
        return "Write error, can't export to text file\n";
    }
    return "An unknown error occurred while accessing %1.";
}

// The path as the user should see it: absolute, but links not resolved.
std::string FullPath(const std::string& strPath) {
    // The error_code overload of absolute does not throw; if it fails, the path is kept exactly as
    // given. For example, with current directory /home/u, "a/../b.txt" becomes "/home/u/b.txt".
    // lexically_normal removes the ".." without touching the file system, so links stay
    // unresolved.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(strPath, ec);
    return ec ? strPath : full.lexically_normal().string();
}

} // namespace

CFileException::CFileException(Cause cause, const std::string& strPath)
    : m_cause(cause), m_strPath(FullPath(strPath)), m_strMessage(MessageOf(cause)) {
    // Only the first %1 is replaced, and the inserted path is not searched again, so a path that
    // itself contains "%1" is shown as it is. The export texts give npos and stay unchanged.
    std::size_t nAt = m_strMessage.find("%1");
    if (nAt != std::string::npos)
        m_strMessage.replace(nAt, 2, m_strPath);
}

// Several errno values share one cause. For example, EISDIR (a directory opened as a file) counts
// as access denied, and EFBIG counts as disk full. Zero and every unlisted value give generic.
CFileException::Cause CFileException::CauseFromErrno(int nErrno) {
    switch (nErrno) {
    case ENOENT:
        return fileNotFound;
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
    case ELOOP:
    case EILSEQ:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case ESPIPE:
        return badSeek;
    case EIO:
        return hardIO;
    case ETXTBSY:
    case EBUSY:
        return sharingViolation;
    case ENOLCK:
    case EDEADLK:
        return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    default:
        return generic;
    }
}
