// Batch rename of every file of a folder, as the rename window does it.
//   bench_rename apply DIR     reads the items, previews "new-[N]" . "[E]" and applies it
//   bench_rename window N      opens the rename window on N files (offscreen), types a
//                              mask and reports the preview's time and the longest
//                              stretch the main thread was busy meanwhile
#include "core/Settings.h"
#include "core/Sys.h"
#include "tools/BatchRename.h"
#include "tools/RenameTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolWindow.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns 0 after a rename and 1 when the folder can't be opened or the rename throws; main passes
// that on as the exit code.
int applyInFolder(const std::string& dir)
{
    std::vector<RenameItem> items;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 1;
    while (dirent* e = ::readdir(d)) {
        // readdir also reports the folder itself and its parent; without this skip both would
        // become items to rename.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = Sys::join(dir, e->d_name);
        const std::optional<Sys::Stat> st = Sys::stat(path);
        // An entry whose stat fails stays in the list, as a non-folder with the current time.
        RenameItem item(path, st && st->isDir, st ? st->mtime : Timestamp::now());
        // The device and inode numbers have a meaning only together with identityKnown, so the
        // three are set as one.
        if (st) {
            item.identityKnown = true;
            item.dev = st->dev;
            item.ino = st->ino;
        }
        items.push_back(std::move(item));
    }
    ::closedir(d);
    RenameRule rule;
    rule.mask = QStringLiteral("new-[N]");
    rule.extMask = QStringLiteral("[E]");
    // apply takes no rule, so the masks reach it solely through what preview has written into the
    // items.
    BatchRename::preview(items, rule);
    try {
        const int64_t moved = BatchRename::apply(items);
        std::printf("%lld renamed\n", static_cast<long long>(moved));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

int window(int argc, char** argv, int count)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    // The settings path lies in the temporary folder, which is removed with its contents when
    // scratch goes out of scope. It is set before the window opens.
    Settings::useStore(scratch.filePath(QStringLiteral("settings.json")));
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string path = scratch.path().toStdString() + "/photo " + std::to_string(i) + ".jpg";
        ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
        paths.push_back(path);
    }
    RenameTool::show(paths);
    RenameTool* tool = ToolWindow::open().back()->kept<RenameTool>();

    QElapsedTimer clock;
    clock.start();
    BenchKit::BlockProbe probe;
    // No app.exec() runs here, so timers and queued results are delivered by these processEvents
    // calls until the tool reports idle.
    auto waitIdle = [&] {
        while (!tool->idle())
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    // Lets the work started by opening the window finish, so that it isn't counted in the first
    // round.
    waitIdle();

    std::vector<double> previews, blocks;
    for (int round = 0; round < 5; ++round) {
        probe.clear();
        probe.start();
        // The round number makes the text differ, trip-0-[C] and then trip-1-[C]; QLineEdit sends
        // no textChanged for an unchanged text.
        tool->mask->setText(QStringLiteral("trip-%1-[C]").arg(round));
        const qint64 from = clock.nsecsElapsed();
        waitIdle();
        previews.push_back(double(clock.nsecsElapsed() - from) / 1e6);
        // One more turn of the loop, so that work still queued falls within the probe's span.
        app.processEvents();
        probe.stop();
        blocks.push_back(probe.longestMs());
    }
    // The 120 is a printed constant, neither measured nor read from the tool, so it must be kept
    // in step with the tool's pause by hand.
    std::printf("window preview of %d items: %.1f ms from the change until shown, with the %d ms typing pause (median), longest main-thread block %.1f ms "
                "(median), %.1f ms (worst) (target < 100)\n",
                count, BenchKit::median(previews), 120, BenchKit::median(blocks), std::ranges::max(blocks));
    // back() needs at least one row, so N has to be 1 or more.
    std::printf("last row: %s\n", qPrintable(tool->list->rows().back().value(1)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "apply") == 0)
        return applyInFolder(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "window") == 0)
        return window(argc, argv, std::atoi(argv[2]));
    std::fprintf(stderr, "usage: bench_rename apply DIR | window N\n");
    return 2;
}
