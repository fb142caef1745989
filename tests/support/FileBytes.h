#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// A file's bytes as they are on disk, for the tests of the program's files. UI and core tests
// alike.

// The whole file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content, creating the file; false when it cannot be written.
inline bool WriteBytes(const std::string& strPath, std::string_view bytes) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// nBytes that differ from offset to offset (and from seed to seed), so that a piece of a
// transferred file in the wrong place shows.
inline std::string PatternBytes(std::size_t nBytes, unsigned nSeed) {
    std::string strBytes(nBytes, '\0');
    uint32_t x = nSeed * 2654435761u + 1;
    for (char& c : strBytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return strBytes;
}
