// Runs the search window's walk (TreeWalk, SearchQuery::matches and, for
// content terms, contentMatches) over a folder and prints every result's path,
// one per line, as find and grep -l do.
#include "tools/SearchQuery.h"
#include "tools/TreeWalk.h"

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
    std::string out;
    TreeWalk::walk(argv[1], false, {}, [&](const DirWalk::Entry& entry) {
        const bool isDir = S_ISDIR(entry.st.st_mode);
        const int64_t size = isDir ? 0 : int64_t(entry.st.st_size);
        if (query.matches(entry.name, isDir, size, Timestamp::fromTimespec(entry.st.st_mtim))
            && (isDir || query.contentMatches(entry.path, size))) {
            out.append(entry.path).push_back('\n');
            if (out.size() > 1 << 16) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        return true;
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
