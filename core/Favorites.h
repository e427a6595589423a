#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// Pinned favourites ("Favorites") and visit counts for the smart favourites
// ("Visits"), both kept in the preferences store. Main thread only.
namespace Favorites {

struct Visited {
    QString path;
    qint64 count = 0;
};

// Counts one visit of a folder; keeps the stored map bounded (past 200 entries it
// is cut to the 100 most visited, plus the path just visited).
void visit(const QString& path);
// The n most visited folders, most visited first, ties by path.
std::vector<Visited> top(int n);
// Adds the path to the pinned list, or removes its first occurrence.
void toggle(const QString& path);
// The pinned list in the order added.
QStringList pinned();

} // namespace Favorites
