#pragma once
#include <cstdio>
#include <unistd.h>

// The process's resident memory in bytes, from /proc (0 where that cannot be read).
inline long ResidentBytes() {
    long nPages = 0, nResident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(f);
    }
    return nResident * sysconf(_SC_PAGESIZE);
}
