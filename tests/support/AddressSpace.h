#pragma once

#include <cstdio>
#include <unistd.h>

// The bytes of address space this process holds now, from /proc/self/statm;
// 0 when it cannot be read.
inline long long addressSpace()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return (long long)pages * ::sysconf(_SC_PAGESIZE);
}
