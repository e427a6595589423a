// Opens the search, duplicates or compare window as the main window's Tools
// menu will, for using them by hand (xvfb-run + xdotool + import). Not a test:
// it runs until its last window is closed.
//   tools_demo search DIR [--english]
//   tools_demo duplicates DIR [DIR ...] [--english]
//   tools_demo compare LEFT RIGHT [--english]
// A result shown by a double-click is printed as "navigate PATH"; sync jobs run
// on a transfer queue of their own and are printed when they finish.
#include "core/Lang.h"
#include "core/Settings.h"
#include "tools/CompareTool.h"
#include "tools/DuplicatesTool.h"
#include "tools/SearchTool.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QTemporaryDir settings;
    Settings::useStore(settings.filePath(QStringLiteral("settings.json")));
    std::vector<std::string> args;
    bool english = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--english")
            english = true;
        else
            args.emplace_back(argv[i]);
    }
    Lang::setForTesting(english);
    if (argc < 3 || args.empty())
        return 2;
    const std::string tool = argv[1];
    auto navigate = [](const std::string& path) {
        std::printf("navigate %s\n", path.c_str());
        std::fflush(stdout);
    };
    TransferQueue queue;
    queue.onJobChanged = [](const TransferJobPtr& job) {
        if (job->isFinished()) {
            std::printf("job %s", jobStateName(job->state.load()));
            for (const std::string& source : job->sources)
                std::printf(" %s", source.c_str());
            std::printf(" -> %s\n", job->destDir.c_str());
            std::fflush(stdout);
        }
    };
    if (tool == "search")
        SearchTool::show(args[0], navigate);
    else if (tool == "duplicates")
        DuplicatesTool::show(args, navigate);
    else if (tool == "compare" && args.size() == 2)
        CompareTool::show(args[0], args[1],
                          [&queue](JobKind kind, std::vector<std::string> sources, std::string to,
                                   TransferAnchors anchors) {
                              return queue.enqueue(kind, std::move(sources), std::move(to), std::move(anchors));
                          });
    else
        return 2;
    const int result = app.exec();
    queue.stop();
    return result;
}
