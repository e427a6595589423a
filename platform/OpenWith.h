#pragma once

#include <QString>
#include <string>
#include <vector>

// Applications that can open a file, and launching one of them, through GIO's
// application database (desktop entries and mimeapps.list). The type is judged
// from the file's name only, so nothing of the file is read.
namespace OpenWith {

struct App {
    QString id;       // desktop id, "org.gnome.TextEditor.desktop"
    QString name;     // display name
    QString iconName; // a theme icon name, empty when the entry has none
};

// Up to `limit` applications for the file, in GIO's order (default first).
std::vector<App> appsFor(const std::string& path, int limit);

// Whether any application takes the file's type, judged from its name and its
// first bytes (it reads the file: never on the main thread). A file that cannot
// be examined counts as handled, so the desktop's opener reports its own error.
bool hasApplication(const std::string& path);

// Starts the application on the files in the background. GIO expands the entry's
// field codes itself and runs the program without a shell.
void launch(const QString& appId, const std::vector<std::string>& paths);

} // namespace OpenWith
