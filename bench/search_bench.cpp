// Runs the search window's walk (SearchWalk: the threaded tree walk with
// SearchQuery::matches and, for content terms, contentMatches) over a folder and
// prints every result's path, one per line, as find and grep -l do. With
// --timed first, a last line "elapsed_ms N" gives the time of the search
// alone, the program's start left out (pairtime.py --self-timed).
#include "tools/SearchQuery.h"
#include "tools/SearchWalk.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const bool timed = argc > 1 && std::strcmp(argv[1], "--timed") == 0;
    if (timed) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_search [--timed] FOLDER QUERY\n");
        return 2;
    }
    const SearchQuery query(QString::fromUtf8(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    SearchWalk::run(argv[1], query, true, std::make_shared<CancelToken>(), std::chrono::milliseconds(300),
                    [](std::vector<SearchWalk::Found> batch, int64_t, bool) {
                        std::string out;
                        for (const SearchWalk::Found& found : batch)
                            out.append(found.path).push_back('\n');
                        std::fwrite(out.data(), 1, out.size(), stdout);
                    });
    if (timed) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("elapsed_ms %.3f\n", took.count());
    }
    return 0;
}
