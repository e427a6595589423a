#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <string>

// A shortcut of the home screen: an application's desktop entry, a script or a
// document that the user added.
namespace ShortcutEntry {

struct Info {
    std::string path;
    QString name;     // the application's name for a desktop entry, else the file name
    QString iconName; // a theme icon name from the desktop entry, or empty
    QImage iconImage; // the desktop entry's icon file, when it names one by path
};

// Reads the desktop entry behind the path; run it off the main thread.
Info describe(const std::string& path);

// A desktop entry (".desktop") that lies in one of the desktop's applications
// folders: an installed application, which a pane starts instead of opening
// the entry as a text. One found anywhere else may have come with a download
// and is opened as a document. Looks at the path only.
bool isInstalledApp(const std::string& path);

// Starts the shortcut: a desktop entry through GIO (on a worker thread: the
// entry is read from disk), anything else with its default application.
// Failures beep.
void launch(const std::string& path);
// What launch() calls; tests record instead of starting programs.
extern std::function<void(const std::string&)> launcher;

} // namespace ShortcutEntry
