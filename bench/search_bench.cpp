// Runs the search window's walk (SearchWalk: the threaded tree walk with
// SearchQuery::matches and, for content terms, contentMatches) over a folder and
// prints every result's path, one per line, as find and grep -l do.
#include "tools/SearchQuery.h"
#include "tools/SearchWalk.h"

#include <QString>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_search FOLDER QUERY\n");
        return 2;
    }
    const SearchQuery query(QString::fromUtf8(argv[2]));
    SearchWalk::run(argv[1], query, true, std::make_shared<CancelToken>(), std::chrono::milliseconds(300),
                    [](std::vector<SearchWalk::Found> batch, int64_t, bool) {
                        std::string out;
                        for (const SearchWalk::Found& found : batch)
                            out.append(found.path).push_back('\n');
                        std::fwrite(out.data(), 1, out.size(), stdout);
                    });
    return 0;
}
