#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Writes one of the program's files as a stream of little-endian primitives through a buffer.
//
// Where the bytes go, decided when the writer is made:
// - Symbolic links are followed to the final target, so a link stays a link.
// - A target that exists and is not a regular file (a device such as /dev/null or /dev/stdout, a
//   named pipe) is written in place: opened for writing, never replaced.
// - A regular file that the user may not write fails with accessDenied.
// - A regular file with several hard links, in a folder the user cannot write, or owned by
//   someone else (without superuser rights) is written in place and cut to its new length by
//   Commit(): replacing it would break the links, be impossible, or change its owner.
// - Otherwise the bytes go to a new temporary file in the target's folder; Commit() flushes it to
//   the disk and renames it over the target. An existing file's permissions (and, for the
//   superuser, its owner and group) are carried over; bOwnerOnly keeps them to the owner. A
//   writer destroyed without Commit() (an error, an exception while the content was produced)
//   removes the temporary file, so a failed save never touches an existing file. While it
//   exists the temporary file is registered with RegisterUnfinishedFile.
// Every failure throws CFileException with the target's path; a folder of the path that does
// not exist is badPath.
//
// Byte forms:
//   string        length L < 255: one byte L; 255 <= L < 65534: FF, then L as uint16;
//                 L >= 65534: FF FF FF, then L as uint32; then the L bytes, no terminator.
//   compact count n < 65535: n as uint16; otherwise FF FF, then n as uint32.
//
// One thread at a time.
class CArchiveWriter {
public:
    // bOwnerOnly: a new file is created readable and writable by its owner only (files that hold
    // passwords), a replaced one keeps only its owner's permissions; otherwise a new file gets
    // the usual permissions (0666 less the umask).
    CArchiveWriter(const std::string& strPath, bool bOwnerOnly);
    ~CArchiveWriter();
    CArchiveWriter(const CArchiveWriter&) = delete;
    CArchiveWriter& operator=(const CArchiveWriter&) = delete;

    void WriteUint8(uint8_t n);
    void WriteUint16(uint16_t n);
    void WriteUint32(uint32_t n);
    void WriteInt32(int32_t n) { WriteUint32(uint32_t(n)); }
    void WriteString(std::string_view str);
    void WriteCount(uint32_t n);
    void WriteRaw(const void* pData, std::size_t nBytes);
    // A list as the files store it: a plain uint32 count (not a compact count), then each
    // element.
    void WriteStringList(const std::vector<std::string>& arr);
    void WriteWordList(const std::vector<int32_t>& arr);

    // Writes out the buffer, flushes the file to the disk and puts it in the target's place.
    void Commit();

    const std::string& GetPath() const { return m_strPath; }

private:
    // Makes room for nBytes in the buffer (nBytes <= the buffer size).
    uint8_t* Reserve(std::size_t nBytes);
    void Flush();
    void WriteToFile(const uint8_t* pData, std::size_t nBytes);
    // Opens the existing target for writing in place.
    void OpenInPlace(const std::string& strTarget, bool bRegular);
    // Creates the temporary file beside the target with the given permissions.
    void CreateTemp(mode_t nMode);
    void DropTemp();
    [[noreturn]] void ThrowErrno(int nErrno) const;

    std::string m_strPath;     // as given, for messages
    std::string m_strTarget;   // the file that Commit() replaces (the atomic route)
    std::string m_strTempPath; // empty once committed or removed, and when written in place
    int m_fd = -1;
    bool m_bInPlaceRegular = false; // a regular file written in place: cut and synced by Commit
    bool m_bInPlaceOther = false;   // a device or a pipe: neither cut nor synced
    uint64_t m_nWritten = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_nUsed = 0;
};
