#pragma once

#include "Settled.h"
#include "support/TempDir.h"
#include "app/AppDelegate.h"
#include "app/MainController.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "support/ScopedServices.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// What an application test starts from: an empty settings store, alerts the
// test answers itself, desktop calls recorded instead of made, and the user's
// home, configuration and data folders inside the test's own scratch folder.
struct AppFixture {
    ScratchDir tmp;
    std::string root = tmp.path().toStdString();
    ScriptedDialogs dialogs;
    RecordedDesktop desktop;
    std::unique_ptr<AppDelegate> app;

    // `moreKeys`: settings a test file uses beyond the window's own.
    explicit AppFixture(std::initializer_list<const char*> moreKeys = {})
    {
        for (const char* key :
             {"Panes", "Opacity", "QueueVisible", "QueueHeight", "TarveloMain", "TarveloPanes", "TarveloPanes1",
              "TarveloPanes3", "TarveloPanes4", "NavPane", "DesktopLaunch", "Appearance", "FKeys", "LookFinder",
              "Plinkar", "UpdateCheck", "English", "ShowHidden", "AutoSizes", "RowSelect", "Viewer", "Visits",
              "Favorites", "ChecksumKind", "QuitReports"})
            Settings::set(QString::fromLatin1(key), QVariant());
        for (const char* key : moreKeys)
            Settings::set(QString::fromLatin1(key), QVariant());
        for (const char* side : {"Left", "Right", "Third", "Fourth"})
            for (const char* suffix : {"Tabs", "Tab", "Sort", "Asc"})
                Settings::set(QString::fromLatin1(side) + QString::fromLatin1(suffix), QVariant());
        // An empty home of its own: the window opens sides on the home folder
        // and measures its sub-folders.
        QDir(tmp.path()).mkpath(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(tmp.path() + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
        QDir(tmp.path()).mkpath(QStringLiteral("data"));
    }
    ~AppFixture()
    {
        app.reset();
        // A quit the test made holds alerts: the next test shows them again.
        Platform::DialogService::holdAlerts(false);
        Platform::DialogService::takeHeld();
        Settings::set(QStringLiteral("QuitReports"), QVariant());
        restore("HOME", oldHome_);
        restore("XDG_CONFIG_HOME", oldConfig_);
        restore("XDG_DATA_HOME", oldData_);
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    // A folder right under the scratch folder.
    std::string dir(const std::string& name)
    {
        const std::string path = root + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    std::string file(const std::string& path, const std::string& content = "x")
    {
        std::ofstream(path) << content;
        return path;
    }
    // Starts the application with one folder per side; waits until every tab shows its folder.
    MainController& start(const std::vector<std::string>& folders)
    {
        app = std::make_unique<AppDelegate>(folders, nullptr);
        app->applicationDidFinishLaunching();
        MainController& c = *app->controller();
        EXPECT_TRUE(settled(c));
        return c;
    }

private:
    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    std::optional<QByteArray> oldHome_ = saved("HOME");
    std::optional<QByteArray> oldConfig_ = saved("XDG_CONFIG_HOME");
    std::optional<QByteArray> oldData_ = saved("XDG_DATA_HOME");
};
