#pragma once
// Gives a fuzz input a path, so that the readers open it as they open any file: a memory file,
// rewritten for each input, reached through /proc/self/fd.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

inline std::string InputPath(const uint8_t* pData, std::size_t nSize) {
    static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        (nSize > 0 && pwrite(fd, pData, nSize, 0) != ssize_t(nSize)))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace fuzz
