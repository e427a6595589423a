#pragma once

#include "core/PathSetting.h"

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

// Pinned favourites ("Favorites") and visit counts for the smart favourites
// ("Visits"), both kept in the preferences store. Main thread only.
// The texts are paths in their stored form (PathSetting): the path itself when
// it is valid UTF-8. The byte overloads convert; `Visited::bytes()` and
// `pinnedPaths()` give the paths back exactly.
namespace Favorites {

struct Visited {
    QString path;
    qint64 count = 0;
    std::string bytes() const { return PathSetting::fromText(path); }
};

// Counts one visit of a folder; keeps the stored map bounded (past 200 entries it
// is cut to the 100 most visited, plus the path just visited).
void visit(const QString& path);
void visitPath(const std::string& path);
// The n most visited folders, most visited first, ties by path.
std::vector<Visited> top(int n);
// Adds the path to the pinned list, or removes its first occurrence.
void toggle(const QString& path);
void togglePath(const std::string& path);
// The pinned list in the order added.
QStringList pinned();
std::vector<std::string> pinnedPaths();

} // namespace Favorites
