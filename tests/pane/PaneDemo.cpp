// Shows one file pane on a folder, as the main window will, for looking at it
// by eye (xvfb-run + import). Not a test: it runs until it is closed.
//   pane_demo DIR [--select NAME ...] [--cursor ROW] [--checksums] [--english]
#include "TestHost.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Declared before the store is pointed into it, so the settings file has a folder for the
    // whole run; the folder is deleted when main returns.
    QTemporaryDir settings;
    Settings::useStore(settings.filePath(QStringLiteral("settings.json")));
    // Checked after QApplication is built, because it removes the options Qt itself understands
    // from argc and argv. What is left counts as the demo's own.
    if (argc < 2)
        return 2;
    std::vector<std::string> select;
    int cursor = -1;
    bool checksums = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A last `--select` or `--cursor` without a value matches no branch and is skipped. A
        // value that is no number becomes row 0 through atoi.
        if (arg == "--select" && i + 1 < argc)
            select.push_back(argv[++i]);
        else if (arg == "--cursor" && i + 1 < argc)
            cursor = std::atoi(argv[++i]);
        else if (arg == "--checksums")
            checksums = true;
        else if (arg == "--english")
            Lang::setForTesting(true);
    }

    // Declared before the pane, so it is destroyed after the pane that holds a pointer to it.
    TestHost host;
    FilePane pane;
    host.current = {&pane};
    pane.setHost(&host);
    pane.setSide(QStringLiteral("Left"));
    pane.setWindowTitle(QStringLiteral("Tarvelo pane"));
    pane.resize(900, 560);
    pane.show();
    pane.activate();
    // Connected before `navigate` so the first listing cannot be missed. Single shot: a later
    // reload leaves the user's own selection and cursor alone.
    QObject::connect(&pane, &FilePane::listingApplied, &pane, [&] {
        QItemSelection selection;
        for (int r = 0; r < int(pane.shown().size()); ++r)
            for (const std::string& name : select)
                if (pane.shown()[size_t(r)]->name == name)
                    selection.select(pane.model()->index(r, 0), pane.model()->index(r, PaneModel::ColumnCount - 1));
        if (!selection.isEmpty())
            pane.table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (cursor >= 0)
            pane.moveCursor(cursor);
        if (checksums)
            pane.computeChecksums(QStringLiteral("MD5"));
        pane.focusList();
    }, Qt::SingleShotConnection);
    pane.navigate(argv[1], true);
    const int result = app.exec();
    pane.shutdown();
    // Switches the store away while the temporary folder still exists.
    Settings::useStore(QString());
    return result;
}
