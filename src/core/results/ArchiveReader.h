#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "results/FileException.h"

// Reads one of the program's files as a stream of little-endian primitives through a buffer,
// in the byte forms that CArchiveWriter writes. Only regular files are read.
//
// Strings may also carry the UTF-16 form: FF, FE FF, then a second complete length prefix giving
// the number of 16-bit units, then the units little-endian; they are returned as UTF-8, with
// U+FFFD for an unpaired surrogate.
//
// A primitive or a string's text that runs past the end of the data throws CFileException
// (end of file); only ReadRaw may come back short. No length or count read from the file makes
// the reader allocate ahead of the data: strings grow as their bytes arrive, so a file claiming
// a huge length ends at its real end. One thread at a time.
class CArchiveReader {
public:
    explicit CArchiveReader(const std::string& strPath);
    ~CArchiveReader();
    CArchiveReader(const CArchiveReader&) = delete;
    CArchiveReader& operator=(const CArchiveReader&) = delete;

    uint8_t ReadUint8();
    uint16_t ReadUint16();
    uint32_t ReadUint32();
    int32_t ReadInt32() { return int32_t(ReadUint32()); }
    void ReadString(std::string& str);
    std::string ReadString();
    uint32_t ReadCount();
    // A list as the files store it (a plain uint32 count, then the elements), replacing arr.
    // It grows as its elements arrive, never from the count alone.
    void ReadStringList(std::vector<std::string>& arr);
    void ReadWordList(std::vector<int32_t>& arr);
    // Reads up to nBytes; fewer only at the end of the data.
    std::size_t ReadRaw(void* pData, std::size_t nBytes);
    // Passes over nBytes; the end of the data before them is an error.
    void Skip(uint64_t nBytes);
    bool AtEnd();

    const std::string& GetPath() const { return m_strPath; }

private:
    // Makes nBytes (at most 8) available at m_pos, or throws at the end of the data.
    const uint8_t* Need(std::size_t nBytes);
    // Reads more of the file behind what is buffered; false at the end of the file.
    bool Fill();
    uint64_t ReadLength(bool bAllowWide, bool& bWide);
    // Appends exactly nBytes of the stream to str.
    void AppendBytes(std::string& str, uint64_t nBytes);
    [[noreturn]] void Throw(CFileException::Cause cause) const;

    std::string m_strPath;
    int m_fd = -1;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_nPos = 0;
    std::size_t m_nEnd = 0;
};
