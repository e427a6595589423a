// Computes the MD5 and SHA-256 sums of one file with Checksum::compute.
#include "tools/Checksum.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_checksum FILE\n");
        return 2;
    }
    const auto sums = Checksum::compute(argv[1]);
    if (!sums)
        return 1;
    std::printf("%s  %s\n", qPrintable(sums->md5), qPrintable(sums->sha));
    return 0;
}
