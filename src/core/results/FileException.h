#pragma once
#include <exception>
#include <string>

// A failure to open, read or write one of the program's files, with the file's full path.
// what() is the message the user sees, the path in place of %1.
class CFileException : public std::exception {
public:
    enum Cause {
        // Opening, reading or writing, as the operating system reports it.
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
        // The archive layer's own contract.
        writeToLoadingArchive,
        readFromStoringArchive,
        badFormat,
        unexpectedObject,
        badSchema,
        // Exports report their failures in their own words, without the path.
        exportCreate,
        exportWrite,
    };

    CFileException(Cause cause, const std::string& strPath);
    // The cause that an errno value of a failed system call stands for.
    static Cause CauseFromErrno(int nErrno);

    Cause GetCause() const { return m_cause; }
    const std::string& GetPath() const { return m_strPath; }
    const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
    Cause m_cause;
    std::string m_strPath;
    std::string m_strMessage;
};
