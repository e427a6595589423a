#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The transfer percentage on the desktop's launcher icon, through the
// com.canonical.Unity.LauncherEntry signal that docks and task managers follow
// (Plasma, Dash to Dock, ...). Without a session bus nothing is sent.
class LauncherBadge {
public:
    explicit LauncherBadge(QString desktopId = QStringLiteral("tarvelo.desktop"));

    // Shows the percentage, or clears the badge when absent. Repeats are not resent.
    void show(std::optional<int> percent);

    // The signal's properties for a percentage (or for clearing).
    static QVariantMap properties(std::optional<int> percent);

private:
    QString appUri_;
    std::optional<std::optional<int>> last_;
};
