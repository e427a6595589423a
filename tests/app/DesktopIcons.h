#pragma once

#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

// The icon themes a desktop session sees, for tests on the offscreen platform
// (which knows no theme): the installed themes' folders, "hicolor" as the
// theme and Adwaita behind it, as the application sets it. Restores the test
// run's own settings when it goes.
class DesktopIcons {
public:
    DesktopIcons()
    {
        QStringList paths;
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            if (QDir(data + QStringLiteral("/icons")).exists())
                paths << data + QStringLiteral("/icons");
        QIcon::setThemeSearchPaths(paths + oldPaths_);
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
    ~DesktopIcons()
    {
        QIcon::setFallbackThemeName(oldFallback_);
        QIcon::setThemeName(oldTheme_);
        QIcon::setThemeSearchPaths(oldPaths_);
    }
    DesktopIcons(const DesktopIcons&) = delete;
    DesktopIcons& operator=(const DesktopIcons&) = delete;

private:
    QStringList oldPaths_ = QIcon::themeSearchPaths();
    QString oldTheme_ = QIcon::themeName();
    QString oldFallback_ = QIcon::fallbackThemeName();
};
