// Runs Duplicates::find over the given folders and prints the groups as the
// reference tools do: one path per line, a blank line after each group.
#include "tools/Duplicates.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_duplicates FOLDER...\n");
        return 2;
    }
    std::vector<std::string> roots(argv + 1, argv + argc);
    const auto groups = Duplicates::find(roots, std::make_shared<CancelToken>(), {});
    for (const auto& group : groups) {
        for (const auto& file : group)
            std::printf("%s\n", file.path.c_str());
        std::printf("\n");
    }
    return 0;
}
