// Opens an archive of 50,000 members as a folder in a file pane, until its rows
// are shown, beside `bsdtar -tf` on the same archive, alternating pair by pair.
// The archive's date is moved before each opening, so the pane reads it afresh
// (its member list is cached while the date and size stay). While the pane
// loads, a 1 ms timer measures the longest stretch during which the main thread
// did not get back to its event loop.
//   bench_pane_archive make FILE N     writes a tar.gz with N files at its root
//   bench_pane_archive run FILE PAIRS
#include "core/Settings.h"
#include "pane/FilePane.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>


namespace {

using namespace BenchKit;

bool make(const char* path, int count)
{
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    if (archive_write_open_filename(a, path) != ARCHIVE_OK)
        return false;
    const std::string data = "some member data, a few dozen bytes long.\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1'700'000'000 + i, 0);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

void touch(const char* path, int n)
{
    const timespec times[2] = {{1'600'000'000 + n, 0}, {1'600'000'000 + n, 0}};
    ::utimensat(AT_FDCWD, path, times, 0);
}

double runBsdtar(const char* file)
{
    return timeShell(std::string("bsdtar -tf '") + file + "' > /dev/null");
}

struct Run {
    double ms = 0;
    double longestBlockMs = 0;
    size_t rows = 0;
};

Run runPane(const char* file)
{
    FilePane pane;
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    Run run;
    BlockProbe probe;
    bool done = false;
    QObject::connect(&pane, &FilePane::listingApplied, [&] { done = true; });
    run.ms = probe.watchUntil([&] { pane.navigate(file, true); }, done);
    run.longestBlockMs = probe.longestMs();
    run.rows = pane.shown().size();
    pane.shutdown();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc < 3 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "usage: bench_pane_archive make FILE N | run FILE [PAIRS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir settings;
    Settings::useStore(settings.filePath(QStringLiteral("settings.json")));
    const char* file = argv[2];
    const int pairs = std::max(5, argc > 3 ? std::atoi(argv[3]) : 7);
    int stamp = 0;
    touch(file, ++stamp);
    runPane(file); // warm the page cache for both sides
    runBsdtar(file);
    std::vector<double> paneMs, refMs, ratios;
    double worstBlock = 0;
    size_t rows = 0;
    for (int i = 0; i < pairs; ++i) {
        double p = 0, b = 0;
        inTurn(
            i,
            [&] {
                touch(file, ++stamp);
                const Run run = runPane(file);
                p = run.ms;
                rows = run.rows;
                worstBlock = std::max(worstBlock, run.longestBlockMs);
            },
            [&] { b = runBsdtar(file); });
        paneMs.push_back(p);
        refMs.push_back(b);
        ratios.push_back(p / b);
    }
    std::printf("archive opened in a pane, %zu rows: tarvelo median %.1f ms, bsdtar -tf median %.1f ms; "
                "ratio min %.2f, median %.2f over %d pairs (target <= 1.3)\n",
                rows, median(paneMs), median(refMs), lowest(ratios), median(ratios),
                pairs);
    std::printf("longest main-thread block while opening: %.1f ms (target <= 50)\n", worstBlock);
    Settings::useStore(QString());
    return 0;
}
