// The media column over one folder: a pane model and its table showing the
// "media" column, every row's description asked for as scrolling would, until
// all are read. Prints nothing but the summary line; the run script times the
// whole process against ffprobe. A 1 ms timer measures the longest time the
// main thread went without running its event loop meanwhile.
//
//   bench_media FOLDER
#include "platform/DecodeHelper.h"
#include "core/FileItem.h"
#include "pane/PaneModel.h"
#include "tools/MediaInfo.h"

#include "bench/BenchKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DecodeHelper::setProgram(TARVELO_DECODER);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_media FOLDER\n");
        return 2;
    }
    // Listing the folder is the pane's background work; it is outside the measure.
    Result<FileItems> items = FileItem::list(argv[1]);
    if (!items)
        return 1;
    PaneModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(900, 700);
    for (int c = 0; c < PaneModel::ColumnCount; ++c)
        view.setColumnHidden(c, c != PaneModel::Name && c != PaneModel::Media);
    model.onMediaRead = [&] {
        emit model.dataChanged(model.index(0, PaneModel::Media), model.index(model.rowCount() - 1, PaneModel::Media));
    };
    model.setRows(*items);
    view.show();

    QElapsedTimer clock;
    clock.start();
    BenchKit::BlockProbe probe;
    probe.start();

    const int rows = model.rowCount();
    int described = 0;
    int row = 0;
    // Asks row by row, a screenful per turn of the event loop, as scrolling does,
    // then waits until every description is known.
    while (described < rows) {
        for (int n = 0; n < 40 && row < rows; ++n, ++row)
            view.scrollTo(model.index(row, PaneModel::Media));
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        // Counted without a callback, so counting adds no waiter to a pending read.
        described = 0;
        for (const FileItemPtr& item : model.rows())
            if (MediaInfo::get(*item, {}))
                ++described;
    }
    const qint64 total = clock.elapsed();
    probe.stop();
    int withText = 0;
    for (const FileItemPtr& item : model.rows())
        if (!MediaInfo::get(*item, {}).value_or(QString()).isEmpty())
            ++withText;
    std::fprintf(stderr, "media column: %d files (%d described) in %lld ms, longest main-thread block %.1f ms\n",
                 rows, withText, static_cast<long long>(total), probe.longestMs());
    return probe.longestMs() > 50 ? 3 : 0;
}
