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

// What came of asking an application to open a file.
struct Outcome {
    enum class Kind { opened, noApplication, failed };
    Kind kind = Kind::opened;
    QString reason; // the system's words when it failed
};

// Starts the file's default application on it (else the first one registered
// for its type), the type judged from its name and first bytes: it reads the
// file and may wait for D-Bus, so never on the main thread.
Outcome openDefault(const std::string& path);

// Starts the application of that desktop id on the files; GIO expands the
// entry's field codes itself and runs the program without a shell. Never on
// the main thread either.
Outcome launchNow(const QString& appId, const std::vector<std::string>& paths);

// Starts the application registered for the URI's scheme on it (the default,
// else the first one that takes the scheme); noApplication when there is none.
// Starting one may wait for D-Bus: never on the main thread.
Outcome openUri(const QString& uri);

} // namespace OpenWith
