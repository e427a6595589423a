// Opens one tool window on the given paths, as the main window's Tools menu
// will, for looking at it by eye (xvfb-run + xdotool + import). Not a test: it
// runs until its last window is closed.
#include "core/Lang.h"
#include "core/Settings.h"
#include "tools/ChecksumTool.h"
#include "tools/RenameTool.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QTemporaryDir settings;
    Settings::useStore(settings.filePath(QStringLiteral("settings.json")));
    if (argc < 3)
        return 2;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--english") == 0)
            Lang::setForTesting(true);
        else
            paths.emplace_back(argv[i]);
    }
    if (std::strcmp(argv[1], "rename") == 0)
        RenameTool::show(paths, [] { std::puts("renamed: the pane reloads"); });
    else
        ChecksumTool::show(paths);
    return app.exec();
}
