#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

// The main window's stored values that need a rule on top of the plain store:
// the clamped side count and opacity, the per-count split name, and window or
// split geometry kept as base64 text under the autosave names.
namespace ShellSettings {

// Side names, in side order; they prefix every per-side key.
inline constexpr const char* sideNames[4] = {"Left", "Right", "Third", "Fourth"};
// The name of the side at `index` (0 to 3), as it prefixes the keys.
inline QString sideName(size_t index)
{
    return QString::fromLatin1(sideNames[index]);
}

int clampPanes(int stored);   // 1 … 4
int clampOpacity(int stored); // 30 … 100 (percent)

// "Panes" (default 2), clamped.
int paneCount();
// "Opacity" (default 100), clamped, as the window's opacity (0.3 … 1.0).
double windowOpacity();

// "TarveloPanes" for two sides, else "TarveloPanes" followed by the count, so
// each side count keeps its own divider positions.
QString panesSplitName(int sideCount);

// Geometry and split states, stored as base64 text under `name`.
void saveState(const QString& name, const QByteArray& state);
// The stored state; empty when absent or not valid base64 text.
QByteArray restoreState(const QString& name);

} // namespace ShellSettings
