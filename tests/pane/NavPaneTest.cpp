/*
 * Checks the navigation pane's list: which rows and headers it shows, what a click on each kind of
 * row does, and how it rebuilds itself on refresh, language change or mount change. The fixture
 * makes the pane on demand, after a test has set the language and the stored favourites and
 * network places, because the rows are built from them. Rows arrive through the event loop, so the
 * helpers wait for them before anything is read. Places that the pane reports are collected in
 * order and compared as a whole.
 */
#include "HomeFixture.h"

#include "core/Favorites.h"
#include "pane/MountWatch.h"
#include "pane/NavPane.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"
#include "tools/ToolWindow.h"

#include <QListWidget>
#include <QTest>
#include <QTextDocument>

namespace {

class NavFixture : public HomeFixture {
protected:
    void makePane()
    {
        nav = std::make_unique<NavPane>();
        nav->resize(200, 800);
        nav->show();
        nav->onNavigate = [this](const std::string& p) { reported.push_back(p); };
        // The rows are filled in after construction, so reading them without this wait could find
        // an empty list.
        ASSERT_TRUE(waitForEvents([&] { return !nav->rows().empty(); }, 5000));
    }
    void refresh()
    {
        // The spy is connected before refresh() is called, so the signal counts even if it comes
        // at once.
        QSignalSpy spy(nav.get(), &NavPane::refreshed);
        nav->refresh();
        ASSERT_TRUE(waitForEvents([&] { return spy.count() > 0; }, 5000));
    }
    std::vector<QString> shownTitles() const
    {
        std::vector<QString> out;
        for (int i = 0; i < nav->table()->count(); ++i)
            out.push_back(nav->table()->item(i)->text());
        return out;
    }
    int rowOf(const QString& title) const
    {
        // Gives the first match or -1. "Home" can appear twice, and then this finds the top row,
        // not the one under the places header.
        for (int i = 0; i < nav->table()->count(); ++i)
            if (nav->table()->item(i)->text() == title)
                return i;
        return -1;
    }
    void click(int row)
    {
        QListWidget* table = nav->table();
        // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and
        // not to the list widget around it.
        const QRect r = table->visualItemRect(table->item(row));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
    }
    void TearDown() override
    {
        // The pane goes first, so it is not left alive while the base fixture takes down its own
        // part.
        nav.reset();
        HomeFixture::TearDown();
    }

    std::unique_ptr<NavPane> nav;
    std::vector<std::string> reported;
};

} // namespace

TEST_F(NavFixture, RowsInOrderWithHeadersOnlyWhereTheyBelong)
{
    ScopedLanguage english(true);
    // Made after the language is set, since the titles are fixed when the rows are built.
    makePane();
    // Without favourites their header is missing, while the network header stays because
    // "Network…" is listed under it. The first "Home" is the home screen, the second a folder.
    EXPECT_EQ(shownTitles(), (std::vector<QString>{"Home", "PLACES", "Home", "Documents", "Downloads", "Pictures",
                                                   "DISKS", "/", "KEY", "nas", "NETWORK", "Network…"}));
    EXPECT_EQ(nav->rows()[0].path, std::string("::home"));

    // Favourites are listed as stored, even when gone; the root is "/".
    store("Favorites", {mkdir("Projects"), path("gone"), "/"});
    // A stored network place is its title and its address, separated by a tab.
    Settings::set("NetPlaces", QStringList{"NAS\tsmb://nas/share"});
    refresh();
    EXPECT_EQ(shownTitles(), (std::vector<QString>{"Home", "FAVORITES", "Projects", "gone", "/", "PLACES", "Home",
                                                   "Documents", "Downloads", "Pictures", "DISKS", "/", "KEY", "nas",
                                                   "NETWORK", "NAS", "Network…"}));
    // The "net:" prefix marks the row as an address to connect to, not a path to show.
    EXPECT_EQ(nav->rows()[rowOf("NAS")].path, std::string("net:smb://nas/share"));
    // The tooltip is rich text, so it is turned into plain text before it is compared with the
    // address.
    QTextDocument tip;
    tip.setHtml(nav->table()->item(rowOf("NAS"))->toolTip());
    EXPECT_EQ(tip.toPlainText(), "smb://nas/share");
    EXPECT_TRUE(nav->table()->item(rowOf("Network…"))->toolTip().isEmpty());
    // Headers can be neither selected nor chosen.
    EXPECT_FALSE(nav->table()->item(1)->flags() & Qt::ItemIsSelectable);

    ScopedLanguage french(false);
    // Titles already shown do not change by themselves; the refresh builds them again in French.
    refresh();
    EXPECT_EQ(shownTitles().front(), "Accueil");
    EXPECT_EQ(shownTitles()[1], "FAVORIS");
    EXPECT_EQ(shownTitles()[rowOf("EMPLACEMENTS") + 1], "Départ");
    EXPECT_NE(rowOf("DISQUES"), -1);
    EXPECT_EQ(shownTitles().back(), "Réseau…");
}

TEST_F(NavFixture, AClickReportsThePlaceAndLeavesNothingSelected)
{
    ScopedLanguage english(true);
    store("Favorites", {mkdir("Projects")});
    Settings::set("NetPlaces", QStringList{"NAS\tssh://alice@nas"});
    makePane();
    click(0);
    click(rowOf("Projects"));
    click(rowOf("Documents"));
    click(rowOf("KEY"));
    // Four rows of different kinds, reported in click order; the disk gives its mount point, not
    // its title.
    EXPECT_EQ(reported, (std::vector<std::string>{"::home", path("Projects"), path("Documents"), "/media/alice/KEY"}));
    EXPECT_TRUE(nav->table()->selectedItems().isEmpty());
    // Headers do nothing; a network row connects to its address, "Network…" opens the window.
    std::vector<std::string> sessions;
    // Stands in for starting a real session: it keeps the last argument and reports success.
    NetworkTool::openSession = [&](const QString&, const std::vector<std::string>& argv) {
        sessions.push_back(argv.back());
        return true;
    };
    // Windows are counted relative to this number, as others may already be open.
    const size_t windows = ToolWindow::open().size();
    click(rowOf("PLACES"));
    click(rowOf("NAS"));
    click(rowOf("Network…"));
    NetworkTool::openSession = nullptr;
    EXPECT_EQ(sessions, std::vector<std::string>{"alice@nas"});
    ASSERT_EQ(ToolWindow::open().size(), windows + 1);
    ToolWindow::open().back()->close();
    // Still the four places from before: the header, the network row and "Network…" reported
    // nothing.
    EXPECT_EQ(reported.size(), 4u);
    EXPECT_EQ(desktop->beeps, 0);
    // Arrow keys move nothing to the owner.
    nav->table()->setFocus();
    QTest::keyClick(nav->table(), Qt::Key_Down);
    QTest::keyClick(nav->table(), Qt::Key_Down);
    EXPECT_EQ(reported.size(), 4u);
}

TEST_F(NavFixture, AMountChangeRebuildsTheDisks)
{
    ScopedLanguage english(true);
    makePane();
    // Adds one mount to the usual table; its title comes from the last part of the mount point.
    Places::mountInfo = [] {
        return std::string(mountinfo) + "50 22 8:80 / /media/alice/NEW rw - vfat /dev/sdx1 rw\n";
    };
    QSignalSpy spy(nav.get(), &NavPane::refreshed);
    // Sends the signal by hand, so the pane must react without anyone calling refresh().
    emit MountWatch::instance().changed();
    ASSERT_TRUE(waitForEvents([&] { return spy.count() > 0; }, 5000));
    EXPECT_NE(rowOf("NEW"), -1);
}
