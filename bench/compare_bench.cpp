// Runs FolderCompare::run with the content check on two folders and prints one
// line per difference.
#include "tools/FolderCompare.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_compare LEFT RIGHT\n");
        return 2;
    }
    const auto items = FolderCompare::run(argv[1], argv[2], true, std::make_shared<CancelToken>());
    for (const DiffItem& item : items)
        std::printf("%d %s\n", int(item.kind), item.rel.c_str());
    return 0;
}
