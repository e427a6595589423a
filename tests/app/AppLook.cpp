// Not a test: opens the real main window on two folders and starts a copy of
// everything in the first into the second, so that a person (or a screenshot
// under Xvfb) can look at the window with a transfer running. SRC may be an
// archive (or a folder inside one): the copy is then a copy out of the archive.
//   app_look SRC DST [SECONDS]
#include "app/AppDelegate.h"
#include "app/LaunchArgs.h"
#include "app/MainController.h"
#include "Settled.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"
#include "core/Settings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(tarvelo);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (argc < 3) {
        std::cerr << "usage: app_look SRC DST [SECONDS]\n";
        return 2;
    }
    // A scratch store: looking at the window must not change the user's settings.
    QTemporaryDir scratch;
    Settings::useStore(scratch.filePath(QStringLiteral("settings.json")));
    std::vector<std::string> folders = LaunchArgs::folders({argv[1], argv[2]}, LaunchArgs::currentDirectory());
    // The command line takes folders only: an archive is entered as a typed path
    // is, from the folder that holds it.
    const bool archive = folders.size() < 2;
    if (archive) {
        std::string parent = argv[1];
        parent.erase(parent.find_last_of('/'));
        folders = LaunchArgs::folders({parent, argv[2]}, LaunchArgs::currentDirectory());
    }
    AppDelegate delegate(folders, nullptr);
    delegate.applicationDidFinishLaunching();
    MainController* c = delegate.controller();
    // The saved tabs and the folder arguments are checked off the main thread:
    // the sides have their panes only once that check has come back.
    if (!settled(*c)) {
        std::cerr << "app_look: the window did not open its folders\n";
        return 1;
    }
    FilePane* left = c->tabSets().front()->current();
    if (archive)
        left->navigate(argv[1], false, {});
    const auto start = [c, left, archive] {
        static bool started = false;
        if (started || left->listing().items().empty() || (archive && !left->inArchive()))
            return;
        started = true;
        std::vector<std::string> names;
        for (const auto& item : left->listing().items())
            names.push_back(item->name);
        left->refilter(names, false);
        c->setActive(left);
        c->transfer(JobKind::copy, left);
    };
    QObject::connect(left, &FilePane::listingApplied, c, start);
    start(); // the listing may already be there
    QTimer::singleShot(argc > 3 ? std::atoi(argv[3]) * 1000 : 8000, &app, [&delegate] {
        delegate.applicationWillTerminate();
        QCoreApplication::quit();
    });
    return app.exec();
}
