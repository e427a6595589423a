#include "support/EventWait.h"
#include "AppFixture.h"
#include "MenuItems.h"
#include "app/Commands.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "pane/FilePane.h"
#include "pane/HomeView.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/Places.h"
#include "pane/ShortcutEntry.h"
#include "platform/DesktopServices.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"
#include "tools/ToolWindow.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The mount tables the places read, for the length of a test.
struct FakeMounts {
    std::string table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    ScopedValue<std::function<std::string()>> seam{Places::mountInfo, [this] { return table; }};
};

const QString volumesFr = QStringLiteral("Volumes (disques, partages réseau)");

} // namespace

TEST(GoPlaces, VolumesOpenTheFolderThatHoldsMountsElseTheHomeScreensDisks)
{
    AppFixture f;
    FakeMounts mounts;
    // /mnt is one of the standard folders every Linux system has.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/mnt")).isDir());
    MainController& c = f.start({f.dir("A"), f.dir("B")});
    c.window()->resize(640, 400);
    c.window()->show();
    FilePane* pane = c.activePane();
    ASSERT_NE(pane, nullptr);
    QAction* volumes = menuItem(c, "goPlaceVolumes");
    ASSERT_NE(volumes, nullptr);
    ASSERT_EQ(menuOf(c, "goPlaceVolumes"), menuOf(c, "goBack")); // in the Go menu
    EXPECT_EQ(volumes->text(), volumesFr);

    mounts.table += "36 22 8:65 / /mnt/data rw - ext4 /dev/sde1 rw\n";
    volumes->trigger();
    EXPECT_TRUE(entered(pane, "/mnt"));
    EXPECT_EQ(f.desktop->beeps, 0);

    // Nothing mounted in any of the four folders: the home screen, at its disks.
    mounts.table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    volumes->trigger();
    ASSERT_TRUE(entered(pane, FilePane::homePath));
    HomeView* home = pane->homeView();
    ASSERT_TRUE(waitForEvents([&] { return home->sections().size() == 6 && !home->sections()[2].tiles.empty(); }, 10000));
    QCoreApplication::processEvents();
    const QScrollBar* bar = home->scrollArea()->verticalScrollBar();
    QLabel* disks = nullptr;
    for (QLabel* caption : home->captions())
        if (caption->text() == QStringLiteral("Disques"))
            disks = caption;
    ASSERT_NE(disks, nullptr);
    EXPECT_GT(disks->y(), 0);
    EXPECT_EQ(bar->value(), std::min(disks->y(), bar->maximum()));
    EXPECT_GT(bar->value(), 0) << "the page is short enough to show the disks without scrolling";

    // The network window's button bears the same name and follows the same rule.
    mounts.table += "30 22 8:17 / /media/cdrom0 ro - iso9660 /dev/sr0 ro\n";
    c.commands()->run("network");
    ASSERT_FALSE(ToolWindow::open().empty());
    ToolWindow* network = ToolWindow::open().back();
    QPushButton* button = nullptr;
    for (QPushButton* b : network->findChildren<QPushButton*>())
        if (b->text() == volumesFr)
            button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(volumes->text(), button->text());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(entered(pane, "/media"));
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST(GoPlaces, ApplicationsAreStartedAsTheHomeScreenStartsItsShortcuts)
{
    AppFixture f;
    // The applications folder of the Go menu, through the places' seam; it lies
    // in the desktop's own applications folders ($XDG_DATA_HOME/applications).
    const std::string apps = f.dir("data/applications");
    const std::string entry = f.file(apps + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Ed\nExec=true\n");
    const std::string elsewhere = f.dir("A");
    const std::string downloaded =
        f.file(elsewhere + "/gift.desktop", "[Desktop Entry]\nType=Application\nName=Gift\nExec=true\n");
    ScopedValue placeFolders(Places::folders, [apps] {
        Places::Folders folders = Places::userFolders();
        folders.applications = apps;
        return folders;
    });
    std::vector<std::string> launched;
    ScopedValue launcher(ShortcutEntry::launcher, [&](const std::string& path) { launched.push_back(path); });

    MainController& c = f.start({elsewhere, f.dir("B")});
    c.window()->show();
    FilePane* pane = c.activePane();
    ASSERT_NE(pane, nullptr);
    QAction* applications = menuItem(c, "goPlaceApplications");
    ASSERT_NE(applications, nullptr);
    ASSERT_EQ(menuOf(c, "goPlaceApplications"), menuOf(c, "goBack"));
    applications->trigger();
    ASSERT_TRUE(entered(pane, apps));

    // Return on an installed application's entry starts it; nothing opens it as a text.
    selectNames(pane, {"editor.desktop"});
    pane->focusList();
    QTest::keyClick(pane->table(), Qt::Key_Return);
    EXPECT_EQ(launched, std::vector<std::string>{entry});
    EXPECT_TRUE(f.desktop->opened.empty());

    // An entry outside the applications folders is a document: it opens, it is not run.
    pane->navigate(elsewhere, true, {});
    ASSERT_TRUE(entered(pane, elsewhere));
    selectNames(pane, {"gift.desktop"});
    pane->focusList();
    QTest::keyClick(pane->table(), Qt::Key_Return);
    EXPECT_EQ(launched.size(), 1u);
    ASSERT_EQ(f.desktop->opened.size(), 1u);
    EXPECT_EQ(f.desktop->opened[0].toLocalFile().toStdString(), downloaded);
}
