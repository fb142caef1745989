#pragma once
// Helpers of the file tests: raw bytes of the program's files, file modes, the cause of a file
// error.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FileBytes.h"
#include "results/FileException.h"

// Little-endian bytes, appended in order.
class CBytes {
public:
    CBytes& U8(uint8_t n) {
        m_str += char(n);
        return *this;
    }
    CBytes& U16(uint16_t n) { return U8(uint8_t(n)).U8(uint8_t(n >> 8)); }
    CBytes& U32(uint32_t n) { return U16(uint16_t(n)).U16(uint16_t(n >> 16)); }
    CBytes& U64(uint64_t n) { return U32(uint32_t(n)).U32(uint32_t(n >> 32)); }
    CBytes& Raw(std::string_view str) {
        m_str += str;
        return *this;
    }
    // A string in its short form (fewer than 255 bytes).
    CBytes& Str(std::string_view str) { return U8(uint8_t(str.size())).Raw(str); }
    const std::string& str() const { return m_str; }
    operator const std::string&() const { return m_str; }

private:
    std::string m_str;
};

// The permission bits of a file.
inline unsigned FileMode(const std::string& strPath) {
    struct stat st {};
    ::stat(strPath.c_str(), &st);
    return st.st_mode & 0777;
}

// The number of entries in a folder, to see that no temporary file was left behind.
inline int FileCount(const std::filesystem::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// The cause of the CFileException that 'action' throws.
template <class Action> CFileException::Cause CauseOf(Action action) {
    try {
        action();
    } catch (const CFileException& e) {
        return e.GetCause();
    }
    ADD_FAILURE() << "no CFileException";
    return CFileException::generic;
}

// Lowers the file size limit for the life of the object, so that writes beyond it fail the way
// a full disk makes them fail.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t nBytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
};
