// The pane's own file work, one operation per process, for run-delete.sh and
// run-extract.sh:
//   bench_item_ops tree DIR N            writes N small files in folders of 200 under DIR
//   bench_item_ops remove PATH           deletes PATH for good, as Shift+Delete does
//   bench_item_ops extract ARCHIVE DIR   unpacks ARCHIVE into a new folder in DIR, as "Extract Here"
//                                        does: through the folder DIR opened once
#include "core/ArchiveUnpack.h"
#include "core/Archives.h"
#include "core/LocalZone.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/ItemDelete.h"
#include "pane/ArchiveView.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int tree(const std::string& dir, int count)
{
    ::mkdir(dir.c_str(), 0755);
    const std::string data = "a small file of the tree to delete\n";
    for (int i = 0; i < count; ++i) {
        const std::string folder = dir + "/part" + std::to_string(i / 200);
        if (i % 200 == 0)
            ::mkdir(folder.c_str(), 0755);
        const std::string file = folder + "/file" + std::to_string(i) + ".txt";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data.data(), data.size()) < 0)
            return 1;
        ::close(fd);
    }
    return 0;
}

int extract(const std::string& archive, const std::string& dir)
{
    // The same steps as the pane's "Extract Here": the folder shown is opened
    // once, the new folder is made inside it under its private name, filled
    // through its own descriptor and then named, with progress names handed
    // on as often as the status line takes them.
    size_t shown = 0;
    const ArchiveUnpack::Outcome outcome =
        ArchiveUnpack::run(archive, dir, ArchiveView::folderNameFor(archive), nullptr,
                           ArchiveView::coalesced([&shown](const std::string& member) { shown += member.size(); }));
    return shown > 0 && !outcome.named.empty() && outcome.error.isEmpty() ? 0 : 1;
}

} // namespace

// The time of the work itself, for pairtime.py (the program's start is left out).
struct Elapsed {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Elapsed()
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        std::printf("elapsed_ms %.3f\n", double(ns.count()) / 1e6);
    }
};

int main(int argc, char** argv)
{
    LocalZone::pin(); // as the application does
    std::setlocale(LC_ALL, "");
    try {
        if (argc == 4 && std::strcmp(argv[1], "tree") == 0)
            return tree(argv[2], std::atoi(argv[3]));
        if (argc == 3 && std::strcmp(argv[1], "remove") == 0) {
            // The pane's own step: the item is checked, taken aside and emptied
            // through its descriptor.
            const std::string path = argv[2];
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                std::perror(argv[2]);
                return 1;
            }
            const Elapsed elapsed;
            CancelToken cancel;
            ItemDelete::Progress progress;
            const QStringList lines = ItemDelete::run(Sys::parent(path), {{Sys::lastComponent(path), uint64_t(st.st_ino)}},
                                                      true, cancel, progress);
            for (const QString& line : lines)
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            return lines.isEmpty() ? 0 : 1;
        }
        if (argc == 4 && std::strcmp(argv[1], "extract") == 0) {
            const Elapsed elapsed;
            return extract(argv[2], argv[3]);
        }
    } catch (const SysError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_item_ops tree DIR N | remove PATH | extract ARCHIVE DIR\n");
    return 2;
}
