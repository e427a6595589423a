/*
 * Prepares the surroundings in which home-screen tests run a real HomeView without touching the
 * user's folders, mounts or programs. SetUp swaps static hooks for lambdas, a test then writes
 * files and settings, and show() builds the view and waits until its page is ready. What the view
 * does in reply to clicks lands in plain vectors that the test compares. Settings and files
 * changed after show() need refresh() before the page is checked, and show() must come first
 * because refresh() and section() use the view unchecked.
 */
#pragma once

#include "core/Settings.h"
#include "pane/HomeView.h"
#include "pane/Places.h"
#include "pane/ShortcutEntry.h"
#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

// A scratch home with its user folders, a fake mount table, empty home-screen
// settings, and recorders for beeps, launches and the file chooser.
class HomeFixture : public ::testing::Test {
protected:
    // Four mounts, of which the tests expect three disks: "/", "KEY" and "nas". The proc line
    // checks that a kernel file system is left out, and the cifs line yields the "network"
    // subtitle.
    static constexpr const char* mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "40 22 8:17 / /media/alice/KEY rw - vfat /dev/sdb1 rw\n"
        "41 22 0:50 / /mnt/nas rw - cifs //server/share rw\n";

    void SetUp() override
    {
        for (const char* key : {"Favorites", "Visits", "Shortcuts", "RecentFiles", "NetPlaces"})
            Settings::set(QString::fromLatin1(key), QVariant());
        // Only these three exist on disk, though the folders below name more. Places is expected
        // to show Home and these three, so creating another one here changes the expected titles.
        for (const char* name : {"Documents", "Downloads", "Pictures"})
            mkdir(name);
        const std::string home = dir_.path();
        Places::folders = [home] {
            Places::Folders f;
            f.home = home;
            f.desktop = home + "/Desktop";
            f.documents = home + "/Documents";
            f.downloads = home + "/Downloads";
            f.pictures = home + "/Pictures";
            f.music = home + "/Music";
            f.videos = home + "/Videos";
            f.applications = home + "/Applications";
            return f;
        };
        Places::mountInfo = [] { return std::string(mountinfo); };
        // This hook and the next capture the fixture itself, so they must not outlive it; the
        // saved values below put the old ones back.
        ShortcutEntry::launcher = [this](const std::string& path) { launched.push_back(path); };
        HomeView::chooseShortcuts = [this](QWidget*) { return chosen; };
    }

    void TearDown() override
    {
        // The view goes first, so that it no longer exists while the settings under it are
        // cleared.
        view.reset();
        for (const char* key : {"Favorites", "Visits", "Shortcuts", "RecentFiles", "NetPlaces"})
            Settings::set(QString::fromLatin1(key), QVariant());
    }

    std::string path(const std::string& relative) const { return dir_.file(relative); }
    std::string mkdir(const std::string& relative) const
    {
        ::mkdir(path(relative).c_str(), 0755);
        return path(relative);
    }
    std::string write(const std::string& relative, const std::string& content = "x") const
    {
        std::ofstream(path(relative), std::ios::binary) << content;
        return path(relative);
    }
    static void store(const char* key, const std::vector<std::string>& paths)
    {
        QStringList list;
        for (const std::string& p : paths)
            list << QString::fromStdString(p);
        Settings::set(QString::fromLatin1(key), list);
    }

    // Makes (or refreshes) the view at this size and waits for the page.
    void show(int width = 600, int height = 2000)
    {
        if (!view) {
            view = std::make_unique<HomeView>();
            view->onNavigate = [this](const std::string& p) { navigated.push_back(p); };
            view->onOpenFile = [this](const std::string& p) { opened.push_back(p); };
        }
        view->resize(width, height);
        view->show();
        refresh();
    }
    void refresh()
    {
        // The spy is connected before the refresh starts, so a signal sent at once is counted too.
        QSignalSpy spy(view.get(), &HomeView::refreshed);
        view->refresh();
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(waitForEvents([&] { return spy.count() > 0; }, 5000)) << "the home screen did not refresh";
    }
    const HomeView::Section& section(const QString& title) const
    {
        for (const HomeView::Section& s : view->sections())
            if (s.title == title)
                return s;
        // Titles are compared in the current language, so a wrong language ends here as well as a
        // missing section.
        throw std::runtime_error("no section " + title.toStdString());
    }
    std::vector<QString> titles(const QString& sectionTitle) const;

    std::unique_ptr<HomeView> view;
    // The first three record what the view did; chosen is the input, read each time the chooser
    // hook runs.
    std::vector<std::string> navigated, opened, launched, chosen;
    RecordedDesktop desktop;

private:
    TempDir dir_;
    // The seams SetUp replaces, given back after each test.
    ScopedValue<decltype(Places::folders)> savedFolders_{Places::folders};
    // Copied when the fixture is constructed, which is before SetUp replaces the hooks.
    ScopedValue<decltype(Places::mountInfo)> savedMounts_{Places::mountInfo};
    ScopedValue<decltype(ShortcutEntry::launcher)> savedLauncher_{ShortcutEntry::launcher};
    ScopedValue<decltype(HomeView::chooseShortcuts)> savedChooser_{HomeView::chooseShortcuts};
};
