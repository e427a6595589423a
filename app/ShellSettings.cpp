/*
 * Reads window-level settings, forcing numbers into their allowed range, and keeps binary widget
 * states in the store as text.
 */
#include "app/ShellSettings.h"

#include "core/Settings.h"

#include <algorithm>

namespace ShellSettings {

int clampPanes(int stored)
{
    // A stored 0 becomes 1 and a stored 7 becomes 4.
    return std::clamp(stored, 1, 4);
}

int clampOpacity(int stored)
{
    return std::clamp(stored, 30, 100);
}

int paneCount()
{
    return clampPanes(Settings::getInt(QStringLiteral("Panes"), 2));
}

double windowOpacity()
{
    // A stored 10 is raised to 30 and returned as 0.3.
    return clampOpacity(Settings::getInt(QStringLiteral("Opacity"), 100)) / 100.0;
}

QString panesSplitName(int sideCount)
{
    // Each pane count keeps a state of its own: "TarveloPanes" for 2, "TarveloPanes3" for 3.
    return sideCount == 2 ? QStringLiteral("TarveloPanes") : QStringLiteral("TarveloPanes") + QString::number(sideCount);
}

void saveState(const QString& name, const QByteArray& state)
{
    Settings::set(name, QString::fromLatin1(state.toBase64()));
}

QByteArray restoreState(const QString& name)
{
    const std::optional<QString> text = Settings::getString(name);
    if (!text)
        return {};
    // Damaged text gives an empty array, like a missing entry, not a partly decoded state.
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace ShellSettings
