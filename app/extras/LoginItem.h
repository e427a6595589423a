#pragma once

#include <QString>
#include <optional>
#include <string>

// Starting Tarvelo when the user logs in: an autostart entry,
// $XDG_CONFIG_HOME/autostart/tarvelo.desktop, that the desktop session reads.
namespace LoginItem {

// The autostart folder and the entry's path.
QString folder();
QString entryPath();
// True when the entry exists and is not hidden or disabled.
bool enabled();
// Writes the entry (atomically: a reader sees the old file or the whole new
// one); the error's text when it cannot.
std::optional<QString> enable(const std::string& executable);
// Removes the entry; the error's text when it cannot.
std::optional<QString> disable();

// The Exec value for a program path: quoted and escaped so that spaces, quotes,
// backslashes, "$", "`", tabs and line breaks in the path reach the program
// unchanged. Nothing for a path an entry cannot start (not UTF-8, a "%", or
// other control characters).
std::optional<QString> execLine(const std::string& executable);
// The whole entry file; nothing when execLine has nothing.
std::optional<QByteArray> entryText(const std::string& executable);
// This program's path as the system knows it, byte for byte.
std::string programPath();

} // namespace LoginItem
