/*
 * Drives the command bar's popup menus and the tools through a started application, and compares
 * item titles with the exact French texts. A test clicks a bar button, takes the menu that
 * Commands announces through popupReady, triggers items in it, and then looks at the panes, the
 * settings or the open tool windows. Dialogs, beeps and the volume list come from test doubles, so
 * no real question or mounted disk is involved. Visits, favourites and the checksum kind are
 * stored settings shared by the process, which is why each test has to give them back.
 */
#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/AppDelegate.h"
#include "app/CommandBar.h"
#include "app/Commands.h"
#include "app/MainController.h"
#include "app/PopupMenus.h"
#include "core/Favorites.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "tools/CompareTool.h"
#include "tools/DuplicatesTool.h"
#include "tools/SearchTool.h"
#include "tools/ToolWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A started application (see AppFixture); the tool windows are closed, the
// system volume list and the stored visits, favourites and checksum kind given
// back after each test.
struct Fixture : AppFixture {
    // Copied when the fixture is built, before a test can put its own provider in place.
    std::function<std::vector<Places::Volume>()> oldVolumes = PopupMenus::volumeProvider;

    ~Fixture()
    {
        // The order matters: tool windows close while the application still exists, then the
        // application goes, and the settings are cleared last so that nothing done during its
        // shutdown can write them again.
        for (ToolWindow* w : ToolWindow::open())
            w->close();
        app.reset();
        PopupMenus::volumeProvider = oldVolumes;
        for (const char* key : {"Visits", "Favorites", "ChecksumKind"})
            Settings::set(QString::fromLatin1(key), QVariant());
    }
    // Clicks a command bar button and returns the menu it pops up (closed by the caller).
    QMenu* click(MainController& c, const char* command)
    {
        QToolButton* button = c.commandBar()->findChild<QToolButton*>(QString::fromLatin1(command));
        EXPECT_TRUE(button);
        if (!button)
            return nullptr;
        // The menu is announced by a signal and may come after the click has returned, hence the
        // wait. The lambda writes to this local variable, so it must be disconnected before the
        // function returns.
        QPointer<QMenu> got;
        auto link = QObject::connect(c.commands(), &Commands::popupReady, [&](QMenu* m) { got = m; });
        QTest::mouseClick(button, Qt::LeftButton);
        waitForEvents([&] { return !got.isNull(); }, 5000);
        QObject::disconnect(link);
        return got.data();
    }
};

// The item texts in menu order, with "-" for a separator, so that one comparison covers the
// titles, their order and the grouping.
QStringList titles(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QAction* item(QMenu* menu, const QString& title)
{
    // The text is compared as stored in the action, so a title with an ampersand has to be given
    // with the ampersand doubled.
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// The item that shows a folder, found by the path it carries.
QAction* folderItem(QMenu* menu, const std::string& path)
{
    // Items without data, such as separators and plain commands, do not stand for a folder and are
    // passed over before their path is read.
    for (QAction* a : menu->actions())
        if (!a->data().isNull() && PopupMenus::pathOf(a) == path)
            return a;
    return nullptr;
}

// The checksum menu's item for a kind of sum.
QAction* kindItem(QMenu* menu, const QString& kind)
{
    for (QAction* a : menu->actions())
        if (a->data() == QVariant(kind))
            return a;
    return nullptr;
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Looks through the open tool windows for one that keeps a T and returns the first, or null. The
// null lets it serve as the condition of a wait while a tool is still opening.
template <class T>
T* openTool()
{
    for (ToolWindow* w : ToolWindow::open())
        if (T* t = w->kept<T>())
            return t;
    return nullptr;
}

} // namespace

TEST(PopupMenus, SmartFavoritesEmptyThenTheTenMostVisited)
{
    Fixture f;
    const std::string a = f.dir("A");
    MainController& c = f.start({a});
    QMenu* menu = f.click(c, "showSmartFavorites");
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), QStringList{QStringLiteral("(aucun dossier pour l'instant)")});
    QAction* none = item(menu, QStringLiteral("(aucun dossier pour l'instant)"));
    ASSERT_TRUE(none);
    // The placeholder only informs, so it must not be clickable.
    EXPECT_FALSE(none->isEnabled());
    menu->close();

    // Fifteen folders seen 1, 2 or 3 times: the five seen 3 times, then the five
    // seen twice, ties in path order.
    Settings::set(QStringLiteral("Visits"), QVariant());
    std::vector<std::string> paths;
    for (int i = 0; i < 15; ++i) {
        // The number is padded to two digits, v00 to v14, so that path order is also number order.
        // The inner loop makes i % 3 + 1 visits: v05 gets 3, v04 gets 2 and v03 gets 1.
        paths.push_back(f.dir(QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()));
        for (int n = 0; n <= i % 3; ++n)
            Favorites::visitPath(paths.back());
    }
    menu = f.click(c, "showSmartFavorites");
    ASSERT_TRUE(menu);
    // The five folders seen three times and the five seen twice fill the ten places, so the
    // folders seen once do not appear.
    QStringList expected;
    for (int i : {2, 5, 8, 11, 14})
        expected << q(paths[i]) + QStringLiteral("    3 ×");
    for (int i : {1, 4, 7, 10, 13})
        expected << q(paths[i]) + QStringLiteral("    2 ×");
    expected << QStringLiteral("-") << QStringLiteral("Effacer les favoris automatiques");
    EXPECT_EQ(titles(menu), expected);
    // An item shows its folder in the active pane.
    QAction* visited = folderItem(menu, paths[5]);
    ASSERT_TRUE(visited);
    visited->trigger();
    EXPECT_TRUE(entered(c.activePane(), paths[5]));
    menu->close();

    menu = f.click(c, "showSmartFavorites");
    ASSERT_TRUE(menu);
    item(menu, QStringLiteral("Effacer les favoris automatiques"))->trigger();
    menu->close();
    // Clearing removes the stored key itself and does not leave an empty list behind.
    EXPECT_FALSE(Settings::contains(QStringLiteral("Visits")));
    menu = f.click(c, "showSmartFavorites");
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), QStringList{QStringLiteral("(aucun dossier pour l'instant)")});
    menu->close();
}

TEST(PopupMenus, FavoritesTogglesTheShownFolderAndListsThePinned)
{
    Fixture f;
    const std::string rd = f.dir("R&D"), b = f.dir("B");
    MainController& c = f.start({rd, b});
    QMenu* menu = f.click(c, "showFavorites");
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), QStringList{QStringLiteral("Ajouter ce dossier aux favoris")});
    QAction* add = item(menu, QStringLiteral("Ajouter ce dossier aux favoris"));
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    menu->close();
    EXPECT_EQ(Favorites::pinnedPaths(), std::vector<std::string>{rd});

    // The pinned path is shown as it is: the ampersand doubled, no mnemonic.
    menu = f.click(c, "showFavorites");
    ASSERT_TRUE(menu);
    // Qt takes a single ampersand in a menu text as the mark of a shortcut letter and hides it;
    // "R&&D" is drawn as "R&D". The item's data keeps the real path, which is what pathOf() must
    // return.
    QString shown = q(rd);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Retirer ce dossier des favoris"), QStringLiteral("-"), shown}));
    QAction* pinned = item(menu, shown);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(PopupMenus::pathOf(pinned), rd);
    menu->close();

    // From the other side, the pinned item opens the folder; removing unpins it.
    c.commands()->run("switchPaneAction");
    ASSERT_EQ(c.activePane()->path(), b);
    menu = f.click(c, "showFavorites");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item(menu, QStringLiteral("Ajouter ce dossier aux favoris")));
    pinned = folderItem(menu, rd);
    ASSERT_TRUE(pinned);
    pinned->trigger();
    menu->close();
    // Now the right pane shows the pinned folder, so the first item becomes the one that removes
    // it.
    ASSERT_TRUE(entered(c.activePane(), rd));
    menu = f.click(c, "showFavorites");
    ASSERT_TRUE(menu);
    QAction* remove = item(menu, QStringLiteral("Retirer ce dossier des favoris"));
    ASSERT_TRUE(remove);
    remove->trigger();
    menu->close();
    EXPECT_TRUE(Favorites::pinnedPaths().empty());
}

TEST(PopupMenus, ChecksumColumnChoices)
{
    Fixture f;
    MainController& c = f.start({f.dir("A")});
    QMenu* menu = f.click(c, "showChecksumMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Colonne MD5"), QStringLiteral("Colonne SHA-256"), QStringLiteral("-"),
                                         QStringLiteral("Fenêtre de comparaison MD5 / SHA-256…")}));
    // The item is looked up by its data, "MD5", which is also the value that gets stored; its
    // title is "Colonne MD5".
    QAction* md5 = kindItem(menu, QStringLiteral("MD5"));
    ASSERT_TRUE(md5);
    md5->trigger();
    menu->close();
    EXPECT_EQ(Settings::getString(QStringLiteral("ChecksumKind")).value_or(QString()), QStringLiteral("MD5"));
    // A kind that is not a text computes SHA-256 sums.
    c.commands()->checksumColumn(QVariant(42));
    // The number could be turned into the text "42", but that must not be stored: a value that is
    // not a string counts as SHA-256.
    EXPECT_EQ(Settings::getString(QStringLiteral("ChecksumKind")).value_or(QString()), QStringLiteral("SHA-256"));
}

TEST(PopupMenus, VolumesFromTheProviderThenNetwork)
{
    Fixture f;
    MainController& c = f.start({f.dir("A")});
    const std::string share = f.dir("share");
    // The menu asks the provider when it is opened, so replacing it here, after the start, is
    // enough. The three volumes cover a plain name, a network volume with an ampersand in its
    // name, and an empty name, for which the path is shown.
    PopupMenus::volumeProvider = [share] {
        return std::vector<Places::Volume>{{QStringLiteral("Système"), "/", false},
                                           {QStringLiteral("Tom & Jerry"), share, true},
                                           {QString(), "/mnt/usb", false}};
    };
    QMenu* menu = f.click(c, "showVolumesMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("Système"), QStringLiteral("Tom && Jerry  (réseau)"),
                                         QStringLiteral("/mnt/usb"), QStringLiteral("-"), QStringLiteral("Réseau…")}));
    for (const std::string& path : {std::string("/"), share, std::string("/mnt/usb")}) {
        QAction* volume = folderItem(menu, path);
        ASSERT_TRUE(volume) << path;
        EXPECT_FALSE(volume->icon().isNull()) << path;
    }
    folderItem(menu, share)->trigger();
    menu->close();
    EXPECT_TRUE(entered(c.activePane(), share));

    // No volume at all: the network item still ends the menu.
    PopupMenus::volumeProvider = [] { return std::vector<Places::Volume>{}; };
    menu = f.click(c, "showVolumesMenu");
    ASSERT_TRUE(menu);
    // The separator stays even with nothing above it.
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("-"), QStringLiteral("Réseau…")}));
    menu->close();
}

TEST(PopupMenus, ToolsButtonPopsUpTheToolsMenu)
{
    Fixture f;
    MainController& c = f.start({f.dir("A")});
    QMenu* menu = f.click(c, "showToolsMenu");
    ASSERT_TRUE(menu);
    // A second menu from the same builder serves as the reference. It was made without a parent,
    // so the test has to delete it.
    QMenu* reference = c.commands()->toolsMenu(nullptr);
    EXPECT_EQ(titles(menu), titles(reference));
    EXPECT_EQ(menu->actions().size(), 7);
    delete reference;
    menu->close();
}

TEST(PopupMenus, ToolsOpenOnBothSidesFolders)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    MainController& c = f.start({b, a});
    c.commands()->run("search");
    SearchTool* search = openTool<SearchTool>();
    ASSERT_TRUE(search);
    // Search takes the folder of the active pane, here the left one, which shows B. The panes are
    // started in reverse order so that a tool which sorted the two folders or swapped the sides
    // would be noticed.
    EXPECT_EQ(search->root->text(), q(b));

    c.commands()->run("compareFolders");
    ASSERT_TRUE(waitForEvents([] { return openTool<CompareTool>() != nullptr; }, 10000));
    EXPECT_EQ(openTool<CompareTool>()->left, b);
    EXPECT_EQ(openTool<CompareTool>()->right, a);

    // The answer is queued first, because the command asks its question and takes the next queued
    // answer.
    f.dialogs->answers.push_back({0});
    c.commands()->run("duplicates");
    // The question names A before B although the left pane shows B, whereas the comparison above
    // keeps the order of the sides.
    ASSERT_EQ(f.dialogs->requests.back().details, q(a + "\n" + b));
    EXPECT_TRUE(waitForEvents([] { return openTool<DuplicatesTool>() != nullptr; }, 10000));
    EXPECT_EQ(f.desktop->beeps, 0);
}

// Tools refuse a side on the home screen or inside an archive: a beep, no
// question, no window.
TEST(PopupMenus, ToolsRefuseTheHomeScreenAndArchives)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    QDir(q(a)).mkpath(QStringLiteral("in"));
    // Packs the folder "in" into x.tar inside B, giving the panes a real archive to enter. Without
    // it the archive cases would prove nothing, so a failed tar ends the test.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/tar"),
                                {QStringLiteral("-C"), q(a), QStringLiteral("-cf"), q(b + "/x.tar"), QStringLiteral("in")}),
              0);
    MainController& c = f.start({a, b});
    struct Case {
        const char* name;
        std::string activePath; // where the active pane goes
        bool otherSide;         // the refused place is on the other side
    };
    const Case cases[] = {
        {"home screen active", FilePane::homePath, false},
        {"archive active", b + "/x.tar", false},
        {"home screen other side", FilePane::homePath, true},
        {"archive other side", b + "/x.tar", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FilePane* left = c.tabSets()[0]->current();
        FilePane* right = c.tabSets()[1]->current();
        // Both panes go back to ordinary folders first, because the case before left one of them
        // in a refused place.
        left->navigate(a, true, {});
        right->navigate(b, true, {});
        ASSERT_TRUE(entered(left, a));
        ASSERT_TRUE(entered(right, b));
        FilePane* refused = k.otherSide ? right : left;
        c.setActive(left);
        refused->navigate(k.activePath, true, {});
        // Entering an archive is checked through inArchive(), with a longer wait for it to be
        // read. The commands must not run before the pane is really there, or they would see the
        // ordinary folder and be accepted.
        if (k.activePath == FilePane::homePath)
            ASSERT_TRUE(entered(refused, k.activePath));
        else
            ASSERT_TRUE(waitForEvents([&] { return refused->inArchive(); }, 10000));
        // Requests and beeps add up over the cases, so each case compares with the counts taken
        // just before its commands.
        const size_t asked = f.dialogs->requests.size();
        const int beeps = f.desktop->beeps;
        // Search uses only the active pane's folder, so it is refused only when that side is the
        // wrong one. This gives three beeps when the active side is refused and two when the other
        // side is.
        std::vector<const char*> tools = {"duplicates", "compareFolders"};
        if (!k.otherSide)
            tools.push_back("search");
        for (const char* tool : tools)
            c.commands()->run(tool);
        // A tool window may open some time after its command, so the test waits a little before it
        // checks that none has appeared.
        QTest::qWait(200);
        EXPECT_EQ(f.desktop->beeps, beeps + int(tools.size()));
        EXPECT_EQ(f.dialogs->requests.size(), asked);
        EXPECT_TRUE(ToolWindow::open().empty());
    }
}
