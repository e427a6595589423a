/*
 * Checks the home screen from its bare geometry up to a live page. The layout tests call
 * HomeLayout::place directly with tile counts and a width, and the tile test drives a lone
 * HomeTile; neither needs the fixture. The others store settings, show the view, find tiles by
 * section title and send them real mouse or menu events, then compare the recorders and the stored
 * lists. Section titles are translated, so tests that look them up by a literal name first fix the
 * language. Refreshes finish through the event loop and replace the tiles, so a test waits for the
 * signal and fetches its tiles again afterwards.
 */
#include "HomeFixture.h"

#include "core/Favorites.h"
#include "pane/HomeLayout.h"
#include "pane/HomeTile.h"
#include "support/TestLanguage.h"
#include "tools/ToolWindow.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

// Goes through section(), so an unknown title throws instead of giving an empty list.
std::vector<QString> HomeFixture::titles(const QString& sectionTitle) const
{
    std::vector<QString> out;
    for (HomeTile* t : section(sectionTitle).tiles)
        out.push_back(t->title());
    return out;
}

namespace {

// What a rich-text tooltip shows once rendered.
QString rendered(const QString& tip)
{
    // An unescaped name would lose its tags and entities here, so comparing the result with the
    // raw text shows whether the tooltip was escaped.
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// Compares with the action's text, where a literal "&" is doubled. It gives null when nothing
// matches, and the tests trigger the result directly, so the title must be exact.
QAction* entry(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

} // namespace

// ---- Placement

TEST(HomeLayout, GridTilesWrapByWidth)
{
    struct Case {
        int width;
        int tiles;
        std::vector<QPoint> corners;
        int height;
    };
    // Columns are 112 apart (104 wide plus 8) and rows 92 (84 plus 8), with a margin of 16 on each
    // side. At 600 the fifth tile ends at 464 + 104 = 568, within 600 - 16 = 584; a sixth would
    // end at 680 and so wraps.
    const std::vector<Case> cases = {
        // 600: five tiles to a row, the sixth 92 lower.
        {600, 6, {{16, 38}, {128, 38}, {240, 38}, {352, 38}, {464, 38}, {16, 130}}, 130 + 84 + 18},
        // 100: narrower than one tile, one tile per row all the same.
        {100, 2, {{16, 38}, {16, 130}}, 130 + 84 + 18},
        // 248 = 136 + 112: two tiles to a row.
        {248, 3, {{16, 38}, {128, 38}, {16, 130}}, 130 + 84 + 18},
        // 247: one short of two.
        {247, 2, {{16, 38}, {16, 130}}, 130 + 84 + 18},
    };
    for (const Case& c : cases) {
        const HomeLayout::Placement p = HomeLayout::place({{c.tiles, false}}, c.width);
        // Stops before the loop below, which indexes the tiles by the number of expected corners.
        ASSERT_EQ(p.tiles[0].size(), c.corners.size()) << c.width;
        for (size_t i = 0; i < c.corners.size(); ++i) {
            EXPECT_EQ(p.tiles[0][i].topLeft(), c.corners[i]) << "width " << c.width << " tile " << i;
            EXPECT_EQ(p.tiles[0][i].size(), QSize(104, 84));
        }
        // The caption spans the width less both margins, even at 100, where it is 68 wide and so
        // narrower than the tile below it.
        EXPECT_EQ(p.captions[0], QRect(16, 14, c.width - 32, 18));
        EXPECT_EQ(p.height, c.height) << c.width;
    }
}

// Follows the running height through sections of different kinds. The empty section adds nothing,
// so the grid's caption stands at 14, where a first section's would. An empty section still keeps
// its index in the result, which is why the grid is number 1 and the list number 2.
TEST(HomeLayout, EmptySectionsTakeNoSpaceAndListsStackRows)
{
    // Favorites empty, a grid of one, a list of three.
    const HomeLayout::Placement p = HomeLayout::place({{0, false}, {1, false}, {3, true}}, 600);
    EXPECT_TRUE(p.captions[0].isNull());
    EXPECT_EQ(p.captions[1].top(), 14);
    // Adds up to 164: top 14, caption 24, one grid row 84, gap 18, next caption 24. Rows are 24
    // high and 26 apart, so the third starts at 216 and the page ends at 164 + 78 + 18 = 260.
    const int listTop = 14 + 24 + 84 + 18 + 24; // after the grid and the list's caption
    ASSERT_EQ(p.tiles[2].size(), 3u);
    EXPECT_EQ(p.tiles[2][0], QRect(16, listTop, 568, 24));
    EXPECT_EQ(p.tiles[2][2].top(), listTop + 52);
    EXPECT_EQ(p.height, listTop + 3 * 26 + 18);
    // Rows never get narrower than 200.
    EXPECT_EQ(HomeLayout::place({{1, true}}, 150).tiles[0][0].width(), 200);
    // With no sections, just the top margin is left.
    EXPECT_EQ(HomeLayout::place({}, 600).height, 14);
}

// ---- Sections

TEST_F(HomeFixture, SectionsFollowTheSettings)
{
    ScopedLanguage english(true);
    show();
    // Nothing pinned or visited: no Favorites caption; the page starts with Places.
    std::vector<QString> captions;
    for (QLabel* label : view->captions())
        captions.push_back(label->text());
    EXPECT_EQ(captions, (std::vector<QString>{"Places", "Disks", "Network", "Shortcuts (apps and scripts)"}));
    // The empty Favorites section takes no room, so the first visible caption sits at the top
    // margin.
    EXPECT_EQ(view->captions().front()->geometry().top(), 14);
    EXPECT_EQ(titles("Places"), (std::vector<QString>{"Home", "Documents", "Downloads", "Pictures"}));
    EXPECT_EQ(titles("Disks"), (std::vector<QString>{"/", "KEY", "nas"}));
    // The third disk is the cifs mount, marked as a network one.
    EXPECT_EQ(section("Disks").tiles[2]->subtitle(), "network");
    EXPECT_EQ(titles("Network"), (std::vector<QString>{"Network…"}));
    EXPECT_EQ(titles("Shortcuts (apps and scripts)"), (std::vector<QString>{"Add…"}));

    const std::string pinned = mkdir("Projects");
    const std::string gone = path("Gone");
    const std::string visited = mkdir("Often");
    store("Favorites", {pinned, gone, pinned});
    // Both folders get the same number of visits, so the pinned one would also qualify as often
    // opened; it must not come up a second time for that reason.
    for (int i = 0; i < 3; ++i) {
        Favorites::visit(QString::fromStdString(visited));
        Favorites::visit(QString::fromStdString(pinned));
    }
    // The last entry names the file that the first one wrote, so it exists and a repeated recent
    // file is shown twice. deleted.txt is never written and drops out.
    store("RecentFiles", {write("a.txt"), path("deleted.txt"), write("b.txt"), path("a.txt")});
    // An entry is a name and an address with one tab between them. The one without a tab and the
    // one with two are left out, so just NAS is shown ahead of the fixed tile.
    Settings::set("NetPlaces", QStringList{"NAS\tsmb://nas/share", "broken entry", "a\tb\tc"});
    refresh();
    // Pinned in stored order (twice stored, twice shown), the deleted one hidden,
    // then the visited folder that is not pinned.
    EXPECT_EQ(titles("Favorites"), (std::vector<QString>{"Projects", "Projects", "Often"}));
    EXPECT_EQ(section("Favorites").tiles[0]->subtitle(), "");
    EXPECT_EQ(section("Favorites").tiles[2]->subtitle(), "often opened");
    // Hiding the missing folder must not rewrite the setting: all three entries are still there,
    // so the folder can show again if it comes back.
    EXPECT_EQ(Settings::stringList("Favorites")->size(), 3) << "hidden favourites stay stored";
    EXPECT_EQ(titles("Recent files"), (std::vector<QString>{"a.txt", "b.txt", "a.txt"}));
    EXPECT_TRUE(section("Recent files").list);
    // A recent file's subtitle is the folder that holds it, written without the closing separator.
    EXPECT_EQ(section("Recent files").tiles[0]->subtitle(), QString::fromStdString(path("")).chopped(1));
    EXPECT_EQ(titles("Network"), (std::vector<QString>{"NAS", "Network…"}));
    EXPECT_EQ(section("Network").tiles[0]->subtitle(), "smb://nas/share");
    EXPECT_EQ(view->captions().size(), 6u);

    // French captions.
    ScopedLanguage french(false);
    // The page is rebuilt to take up the language, and from here section() has to be asked for the
    // French titles.
    refresh();
    captions.clear();
    for (QLabel* label : view->captions())
        captions.push_back(label->text());
    EXPECT_EQ(captions, (std::vector<QString>{"Favoris", "Emplacements", "Disques", "Réseau",
                                              "Raccourcis (applis et scripts)", "Fichiers récents"}));
    EXPECT_EQ(titles("Emplacements").front(), "Départ");
    EXPECT_EQ(section("Favoris").tiles[2]->subtitle(), "souvent ouvert");
}

TEST_F(HomeFixture, TilesArePlacedForTheWidthAndTheScrollBarDoesNotOscillate)
{
    ScopedLanguage english(true);
    for (int i = 0; i < 7; ++i)
        mkdir("f" + std::to_string(i));
    store("Favorites", {path("f0"), path("f1"), path("f2"), path("f3"), path("f4"), path("f5"), path("f6")});
    show(600, 2000);
    // Held across the resizes below, which move the same tiles. A refresh would replace them, so
    // none may be added before the last use.
    const auto& tiles = section("Favorites").tiles;
    ASSERT_EQ(tiles.size(), 7u);
    EXPECT_EQ(tiles[4]->geometry(), QRect(464, 38, 104, 84));
    EXPECT_EQ(tiles[5]->geometry(), QRect(16, 130, 104, 84));
    // Narrow: one per row.
    view->resize(100, 2000);
    EXPECT_EQ(tiles[1]->geometry().topLeft(), QPoint(16, 130));
    // A short window: the bar is on and the page is laid out for the width left.
    view->resize(600, 200);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    EXPECT_EQ(view->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The expected width leaves out the scroll bar, so that tiles are not laid out beneath it.
    const int narrowed = 600 - bar->sizeHint().width();
    EXPECT_EQ(view->doc()->width(), narrowed);
    EXPECT_GT(view->doc()->height(), 200);
    // Laying out again at the same size changes nothing.
    const QRect before = tiles[6]->geometry();
    // One pixel up and back forces two more layouts. If the bar's presence changed the result of
    // the next layout, the last tile would end up somewhere else.
    view->resize(600, 201);
    view->resize(600, 200);
    EXPECT_EQ(tiles[6]->geometry(), before);
    // A tall window: no bar, the page fills the visible height.
    view->resize(600, 3000);
    EXPECT_EQ(view->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The content is shorter than the window, so the page is stretched to the full 3000.
    EXPECT_EQ(view->doc()->height(), 3000);
}

// ---- Tiles, clicks and menus

TEST_F(HomeFixture, ClicksNavigateOpenAndLaunch)
{
    ScopedLanguage english(true);
    const std::string script = write("run.sh", "#!/bin/sh\n");
    const std::string doc = write("notes.txt");
    store("Shortcuts", {script});
    store("RecentFiles", {doc});
    show();
    // Home is tile 0, so tile 1 is Documents.
    QTest::mouseClick(section("Places").tiles[1], Qt::LeftButton);
    EXPECT_EQ(navigated, std::vector<std::string>{path("Documents")});
    QTest::mouseClick(section("Recent files").tiles[0], Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{doc});
    QTest::mouseClick(section("Shortcuts (apps and scripts)").tiles[0], Qt::LeftButton);
    EXPECT_EQ(launched, std::vector<std::string>{script});
    // The last network tile opens a network window.
    const size_t windows = ToolWindow::open().size();
    QTest::mouseClick(section("Network").tiles.back(), Qt::LeftButton);
    ASSERT_EQ(ToolWindow::open().size(), windows + 1);
    EXPECT_EQ(ToolWindow::open().back()->windowTitle(), QStringLiteral("Network"));
    // Closed here so that the window does not stay open into later tests.
    ToolWindow::open().back()->close();
    EXPECT_EQ(desktop->beeps, 0);
    // Still one: opening a file, launching a script and opening the network window must not
    // navigate as well.
    EXPECT_EQ(navigated.size(), 1u);
}

TEST_F(HomeFixture, APressReleasedOutsideTheTileDoesNothing)
{
    show();
    // The title comes from the view itself, so this works in whatever language is set.
    HomeTile* tile = section(view->sections()[1].title).tiles[0];
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
    // A grid tile is 104 wide, so x = 200 lies outside it and the click is dropped. The second
    // release, at (20, 20), is 10 pixels off its press both ways but still inside, and counts.
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_TRUE(navigated.empty());
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(navigated.size(), 1u);
}

// Covers a menu that has gone stale. The entry means "remove", not "toggle": if it toggled,
// choosing it after the folder was already unpinned would pin it again.
TEST_F(HomeFixture, RemoveFromFavoritesNeverPinsAgain)
{
    ScopedLanguage english(true);
    const std::string docs = path("Documents");
    const std::string other = mkdir("Other");
    store("Favorites", {docs, other});
    show();
    // A pinned standard folder offers the entry in Favorites and in Places.
    HomeTile* pinnedTile = section("Favorites").tiles[0];
    HomeTile* placeTile = section("Places").tiles[1];
    ASSERT_EQ(pinnedTile->menuItems.size(), 1u);
    EXPECT_EQ(pinnedTile->menuItems[0].first, "Remove from Favorites");
    ASSERT_EQ(placeTile->menuItems.size(), 1u);
    EXPECT_TRUE(section("Places").tiles[2]->menuItems.empty()) << "an unpinned folder has no menu";

    // Made with no parent, so the test owns the menu and it outlives the tile when a refresh
    // replaces the page.
    std::unique_ptr<QMenu> menu(placeTile->makeMenu(nullptr));
    ASSERT_TRUE(menu);
    // Meanwhile the favourite is removed elsewhere (the navigation pane, another pane).
    Favorites::toggle(QString::fromStdString(docs));
    ASSERT_EQ(Favorites::pinned(), QStringList{QString::fromStdString(other)});
    QSignalSpy spy(view.get(), &HomeView::refreshed);
    entry(menu.get(), "Remove from Favorites")->trigger();
    EXPECT_EQ(Favorites::pinned(), QStringList{QString::fromStdString(other)}) << "the entry pinned it again";
    ASSERT_TRUE(waitForEvents([&] { return spy.count() > 0; }, 5000));

    // Chosen while still pinned, it removes it and the page follows.
    std::unique_ptr<QMenu> second(section("Favorites").tiles[0]->makeMenu(nullptr));
    entry(second.get(), "Remove from Favorites")->trigger();
    EXPECT_TRUE(Favorites::pinned().isEmpty());
    // The spy has already counted the refresh above, so this waits for a further one.
    ASSERT_TRUE(waitForEvents([&] { return spy.count() > 1; }, 5000));
    EXPECT_TRUE(view->captions().front()->text() == "Places");
}

TEST_F(HomeFixture, ShortcutsAreAddedOnceAndRemovedEverywhere)
{
    ScopedLanguage english(true);
    const std::string a = write("a.sh");
    const std::string b = write("b.sh");
    const std::string dangling = path("dangling.sh");
    // The link itself is there but its target is not, which tells a check of the link from a check
    // of what it points to.
    ASSERT_EQ(::symlink("/nonexistent/target", dangling.c_str()), 0);
    store("Shortcuts", {a, path("missing.sh"), dangling, a});
    show();
    // A broken link counts as existing; a missing file is hidden but stays stored.
    EXPECT_EQ(titles("Shortcuts (apps and scripts)"), (std::vector<QString>{"a.sh", "dangling.sh", "a.sh", "Add…"}));

    // b is new and a is already stored. Only b may be appended, and the two copies of a stay as
    // they are, so four entries become five.
    chosen = {b, a};
    QSignalSpy spy(view.get(), &HomeView::refreshed);
    QTest::mouseClick(section("Shortcuts (apps and scripts)").tiles.back(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return spy.count() > 0; }, 5000));
    EXPECT_EQ(*Settings::stringList("Shortcuts"),
              (QStringList{QString::fromStdString(a), QString::fromStdString(path("missing.sh")),
                           QString::fromStdString(dangling), QString::fromStdString(a), QString::fromStdString(b)}));

    // Cancelling the chooser changes nothing.
    chosen.clear();
    // The tile is fetched anew because adding b refreshed the page. An empty choice stands for a
    // cancelled chooser.
    QTest::mouseClick(section("Shortcuts (apps and scripts)").tiles.back(), Qt::LeftButton);
    EXPECT_EQ(Settings::stringList("Shortcuts")->size(), 5);

    HomeTile* first = section("Shortcuts (apps and scripts)").tiles[0];
    ASSERT_EQ(first->menuItems.size(), 3u);
    std::unique_ptr<QMenu> menu(first->makeMenu(nullptr));
    std::vector<QString> entries;
    for (QAction* action : menu->actions())
        entries.push_back(action->text());
    EXPECT_EQ(entries, (std::vector<QString>{"Launch", "Show in File Manager", "Remove from Shortcuts"}));
    entry(menu.get(), "Launch")->trigger();
    EXPECT_EQ(launched, std::vector<std::string>{a});
    entry(menu.get(), "Show in File Manager")->trigger();
    ASSERT_EQ(desktop->revealed.size(), 1u);
    EXPECT_EQ(desktop->revealed[0], std::vector<std::string>{a});
    // Comes after the other two entries because removing rebuilds the page. It takes out both
    // copies of a, five entries down to three, while the hidden missing.sh stays stored in its
    // place.
    entry(menu.get(), "Remove from Shortcuts")->trigger();
    ASSERT_TRUE(waitForEvents([&] { return spy.count() > 1; }, 5000));
    EXPECT_EQ(*Settings::stringList("Shortcuts"),
              (QStringList{QString::fromStdString(path("missing.sh")), QString::fromStdString(dangling),
                           QString::fromStdString(b)}));
    EXPECT_EQ(titles("Shortcuts (apps and scripts)"), (std::vector<QString>{"dangling.sh", "b.sh", "Add…"}));
}

// Sends the events straight to the tiles. sendEvent returns once the tile has handled the event,
// so the popup can be checked on the next line without waiting.
TEST_F(HomeFixture, AContextMenuEventShowsTheEntriesOnlyWhenThereAreSome)
{
    ScopedLanguage english(true);
    store("Favorites", {path("Documents")});
    show();
    view->show();
    // Home is not pinned and so has no entries; an empty menu must not pop up for it.
    HomeTile* unpinned = section("Places").tiles[0];
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), unpinned->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(unpinned, &none);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    HomeTile* pinned = section("Favorites").tiles[0];
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), pinned->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pinned, &event);
    // The menu is still open after sendEvent has returned, so the tile must show it without
    // blocking until it closes.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    menu->close();
    // Checked without waiting for the page: the stored list has to change as soon as the entry is
    // triggered.
    EXPECT_TRUE(Favorites::pinned().isEmpty());
}

// ---- Outside text

TEST_F(HomeFixture, NamesAndAddressesShowAsPlainText)
{
    ScopedLanguage english(true);
    // The name holds tags and an entity, so treating it as markup anywhere would visibly change
    // it.
    const std::string odd = mkdir("<b>bold<b> &amp; co"); // "/" cannot be part of a name
    store("Favorites", {odd});
    // The address as the reader takes it: markup characters only where a URL
    // may hold them (a text it cannot read is not shown at all).
    Settings::set("NetPlaces", QStringList{"<i>NAS</i>\tsmb://nas/a&amp;b"});
    show();
    HomeTile* tile = section("Favorites").tiles[0];
    EXPECT_EQ(tile->title(), "<b>bold<b> &amp; co");
    EXPECT_EQ(tile->shownTitle().contains("<b>"), true);
    // The tooltip is rich text, so it must be escaped to render back to the exact path.
    EXPECT_EQ(rendered(tile->toolTip()), QString::fromStdString(odd));
    EXPECT_EQ(section("Network").tiles[0]->title(), "<i>NAS</i>");
    EXPECT_EQ(section("Network").tiles[0]->subtitle(), "smb://nas/a&amp;b");
    // A menu title with "&" keeps it as a character, not a shortcut mark.
    tile->menuItems = {{"A & B", [] {}}};
    std::unique_ptr<QMenu> menu(tile->makeMenu(nullptr));
    // Qt takes a single "&" in a menu text as the mark for a shortcut key, so it is doubled;
    // iconText() undoes that and gives the title back.
    EXPECT_EQ(menu->actions()[0]->text(), "A && B");
    EXPECT_EQ(menu->actions()[0]->iconText(), "A & B");
    // A password an older version stored is never shown. The refresh makes new
    // tiles, so this comes after the last use of the old ones.
    Settings::set("NetPlaces", QStringList{"smb://u:pw@h\tsmb://u:pw@h"});
    refresh();
    EXPECT_EQ(section("Network").tiles[0]->title(), "smb://u@h");
    EXPECT_EQ(section("Network").tiles[0]->subtitle(), "smb://u@h");
}

// Works on a tile without a view, setting by hand the sizes that the layout would give: 104 x 84
// in a grid and 568 x 24 in a list.
TEST(HomeTileLook, ListAndGridFramesAndMiddleEllipsis)
{
    // 203 characters cannot fit into 96 pixels, so the title is shortened. It is cut in the
    // middle, which keeps the end of a name, such as its extension, readable.
    HomeTile tile(QString(200, QLatin1Char('x')) + "END", "sub", QIcon());
    tile.resize(104, 84);
    // Centred across the tile: (104 - 40) / 2 = 32.
    EXPECT_EQ(tile.iconRect(), QRect(32, 6, 40, 40));
    EXPECT_EQ(tile.titleRect(), QRect(4, 48, 96, 17));
    EXPECT_TRUE(tile.shownTitle().contains(QChar(0x2026)));
    EXPECT_TRUE(tile.shownTitle().endsWith("END"));
    tile.setListStyle(true);
    tile.resize(568, 24);
    // Centred in the row's height: (24 - 16) / 2 = 4.
    EXPECT_EQ(tile.iconRect(), QRect(6, 4, 16, 16));
    EXPECT_EQ(tile.titleRect(), QRect(28, 3, 227, 18));
    // The title ends at 28 + 227 = 255 and the subtitle starts 10 further on, so the two texts do
    // not touch.
    EXPECT_EQ(tile.subRect().left(), 265);
    // Switching back must bring the grid frames back, with nothing left over from the list style.
    tile.setListStyle(false);
    tile.resize(104, 84);
    EXPECT_EQ(tile.iconRect(), QRect(32, 6, 40, 40));
    HomeTile plain("t", QString(), QIcon());
    // A null QString equals an empty one in this comparison, so a tile may be made without a
    // subtitle.
    EXPECT_EQ(plain.subtitle(), "");
}
