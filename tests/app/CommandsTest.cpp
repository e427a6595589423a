/*
 * Drives the commands of a running main window and checks what the user would see of them: menus
 * and their marks, bars, keys, restart questions, the login entry and the about box. A typical
 * test stores its settings, starts the window on scratch folders, runs a command directly or by
 * key or click, and reads the result from panes, settings or the recorded dialogs and desktop
 * calls. Navigation and focus changes finish in the event loop, so waits stand between such steps.
 * Settings, language and palette belong to the whole process, which makes the order of set-up and
 * clean-up matter.
 */
#include "support/EventWait.h"
#include "AppFixture.h"
#include "DesktopIcons.h"
#include "MenuItems.h"
#include "app/AboutBox.h"
#include "app/AppDelegate.h"
#include "app/Appearance.h"
#include "app/CommandBar.h"
#include "core/CommandTable.h"
#include "app/Commands.h"
#include "app/FunctionKeyBar.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/extras/LoginItem.h"
#include "app/extras/PlinkarLink.h"
#include "app/extras/TitleStrip.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneKeyMap.h"
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/TabItemView.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "support/TestLanguage.h"
#include "transfer/TransferQueue.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The bars' own symbol images live in the application's resources.
static void initResources()
{
    // The macro declares a function, so Qt does not allow it inside a namespace; this wrapper
    // therefore stands outside the anonymous one below.
    Q_INIT_RESOURCE(tarvelo);
}

namespace {

// The application fixture, with the bars' resources loaded; the system's dark
// setting goes back to light after each test.
struct Fixture : AppFixture {
    // Runs after the base has cleared the settings and before a test calls start(), so the images
    // are there when the bars are built.
    Fixture() { initResources(); }
    ~Fixture()
    {
        // The window goes first, so the change of the system setting below meets no live bars. The
        // base destructor resets the pointer again, which does nothing on an empty one.
        app.reset();
        Appearance::setSystemDark(false);
    }
};

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The titles of a menu's items in order; "-" for a separator; a sub-menu's title with "›".
QStringList titles(QMenu* menu)
{
    // A missing menu becomes a one-entry list instead of a crash: the comparison in the test then
    // fails and prints this text.
    if (!menu)
        return {QStringLiteral("<no menu>")};
    QStringList out;
    // The separator is tested first, then the sub-menu, so an entry gets exactly one form: "-",
    // its title with the arrow, or the bare title.
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() + QStringLiteral(" ›") : a->text());
    return out;
}

// The View menu, found by one of its commands.
QMenu* viewMenu(MainController& c)
{
    return menuOf(c, "toggleHidden");
}

// Looks among the direct entries only and compares the shown title, which changes with the
// language; callers pass CommandTable::title() to follow it. A null menu or an unknown title gives
// null, which checked() and titles() accept, so the calls can be nested without a test in between.
QMenu* subMenu(QMenu* menu, const QString& title)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

// Lists the titles of the checked items in menu order. For a null menu the list is not empty, so a
// test that expects no mark at all still fails when the menu itself is missing.
QStringList checked(QMenu* menu)
{
    if (!menu)
        return {QStringLiteral("<no menu>")};
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            out << a->text();
    return out;
}

// The id must be one that has an action, since the result is used without a null test.
bool enabled(MainController& c, const char* id)
{
    return c.commands()->action(id)->isEnabled();
}

} // namespace

// Walks the whole command table and remembers which command owns which key. The portable text of
// the key serves as the map's index because it does not change with the interface language.
TEST(CommandTable, NoTwoKeysClashAndNoneIsTakenByTheDesktop)
{
    // Key text to the id of the command that claimed it first; the id is kept so that a clash can
    // name both commands.
    QHash<QString, QString> seen;
    for (const CommandSpec& spec : CommandTable::all())
        for (const QKeySequence& key : spec.keys) {
            const QString text = key.toString(QKeySequence::PortableText);
            // An empty sequence would be recorded as an empty text, and a second one would then
            // look like a clash between two real keys.
            ASSERT_FALSE(key.isEmpty());
            EXPECT_FALSE(seen.contains(text)) << text.toStdString() << " used by " << seen.value(text).toStdString()
                                               << " and " << std::string(spec.id);
            // The id is passed with its length, so the conversion does not depend on a terminating
            // zero.
            seen.insert(text, QString::fromUtf8(spec.id.data(), qsizetype(spec.id.size())));
            EXPECT_FALSE(CommandTable::reservedKeys().contains(key)) << text.toStdString();
            // The Super key belongs to the desktop.
            EXPECT_FALSE(key[0].keyboardModifiers().testFlag(Qt::MetaModifier)) << text.toStdString();
        }
    // The pane's own keys and the terminal's stay free for them.
    for (const QKeySequence& theirs : {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_Tab),
                                       QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::Key_Backspace),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)})
        EXPECT_FALSE(seen.contains(theirs.toString(QKeySequence::PortableText))) << theirs.toString().toStdString();
    // One example of each outcome: a key with several modifiers, a key with one, and a command
    // without a window key, whose text is empty.
    EXPECT_EQ(CommandTable::keyText("newFolder"), QStringLiteral("Ctrl+Shift+N"));
    EXPECT_EQ(CommandTable::keyText("trash"), QStringLiteral("Ctrl+Backspace"));
    EXPECT_EQ(CommandTable::keyText("openTerminal"), QString());
}

// Holds three places to one another: the key the command table names for the list, the command
// PaneKeyMap gives for that key, and the text shown to the user. A key changed in one place alone
// fails here.
TEST(CommandTable, TheListKeysShownAreTheKeysTheListAnswers)
{
    using Command = PaneKeyMap::Command;
    struct Case {
        std::string_view id;
        Command command;
        const char* shown;
    };
    // A row gives the command's id, what the list must do on its key, and the key as written in
    // tips. "newFolder" shows F7 here although its window shortcut is Ctrl+Shift+N: list keys and
    // window shortcuts are two separate sets.
    const Case cases[] = {
        {"rename", Command::rename, "F2"},         {"computeSizes", Command::sizes, "F3"},
        {"focusAddress", Command::address, "F4"},  {"copyToOther", Command::copy, "F5"},
        {"moveToOther", Command::move, "F6"},      {"newFolder", Command::newFolder, "F7"},
        {"trash", Command::trash, "F8"},           {"switchPaneAction", Command::otherSide, "Tab"},
    };
    // PaneKeyMap::map() wants a selection, so a bare model and its selection are built without a
    // window. The three objects refer to one another and have to be declared in this order.
    PaneModel model;
    QItemSelectionModel qtSelection(&model);
    PaneSelection selection(model, qtSelection);
    // The texts of all window shortcuts, gathered beforehand for the overlap check at the end of
    // the loop.
    QSet<QString> window;
    for (const CommandSpec& spec : CommandTable::all())
        for (const QKeySequence& key : spec.keys)
            window.insert(key.toString(QKeySequence::PortableText));
    for (const Case& c : cases) {
        const QKeySequence key = CommandTable::listKey(c.id);
        // Exactly one key press is required because key[0] is read right below.
        ASSERT_EQ(key.count(), 1) << c.id;
        // The press is made by hand and given to the map directly, so no focused widget or
        // shortcut can take it on the way.
        const QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        EXPECT_EQ(PaneKeyMap::map(selection, 4, press), c.command) << c.id;
        EXPECT_EQ(CommandTable::listKeyText(c.id), QString::fromLatin1(c.shown)) << c.id;
        // A list key is never also a window shortcut, which would take it first.
        EXPECT_FALSE(window.contains(key.toString(QKeySequence::PortableText))) << c.id;
    }
    // A command without a list key gives an empty sequence and an empty text, not some default
    // key.
    EXPECT_TRUE(CommandTable::listKey("openTerminal").isEmpty());
    EXPECT_EQ(CommandTable::listKeyText("goBack"), QString());
}

// Compares the menus of a freshly started window with fixed lists, once in English and once in
// French. As the settings were cleared, the expected marks are also the defaults: a changed
// default has to be changed in both rows.
TEST(Menus, TreeInBothLanguagesWithKeysChecksAndRadioGroups)
{
    struct Case {
        bool english;
        QStringList bar;
        QStringList file;
        QStringList viewChecked;
        QString appearanceChecked;
        QString opacityChecked;
        QString minimize;
        QString about;
    };
    // Titles are compared with their "&" marks in the menu bar, where the marked letter differs
    // between languages, and in full order, separators included. A new File menu entry therefore
    // needs a line in both rows.
    const Case cases[] = {
        {true,
         {"&Tarvelo", "&File", "&Edit", "&Actions", "&Go", "&View", "T&ools", "&Window"},
         {"New Folder", "New Tab", "Close Tab", "-", "Open", "Rename", "Move to Trash", "Delete Permanently…", "-",
          "Get Info", "Show in File Manager", "Open Terminal Here", "Terminal in the Pane"},
         {"Show Hidden Items", "Compute Folder Sizes Automatically", "Select the Whole Row (otherwise the File Name only)",
          "Transfer Queue", "Function Key Bar", "Open Images, Videos and Sounds in the Viewer",
          "Show and Control Plinkar (online, track, next)", "Check for Updates at Startup"},
         "System",
         "None (opaque)",
         "Minimize",
         "About Tarvelo"},
        {false,
         {"&Tarvelo", "&Fichier", "É&dition", "&Actions", "A&ller", "&Présentation", "&Outils", "F&enêtre"},
         {"Nouveau dossier", "Nouvel onglet", "Fermer l'onglet", "-", "Ouvrir", "Renommer", "Mettre à la corbeille",
          "Supprimer définitivement…", "-", "Lire les informations", "Afficher dans le gestionnaire de fichiers",
          "Ouvrir un terminal ici", "Terminal dans le panneau"},
         {"Afficher les éléments masqués", "Calculer automatiquement la taille des dossiers",
          "Sélection sur la ligne entière (sinon sur le nom du fichier)", "File de transferts",
          "Barre des touches de fonction", "Ouvrir images, vidéos et sons dans la visionneuse",
          "Afficher et contrôler Plinkar (en ligne, morceau, suivants)", "Vérifier les mises à jour au démarrage"},
         "Système",
         "Aucune (opaque)",
         "Réduire",
         "À propos de Tarvelo"},
    };
    for (const Case& k : cases) {
        // Declared before the fixture on purpose: the window is built in this language, and since
        // locals are destroyed in reverse order the window is gone before the language is put
        // back.
        ScopedLanguage language(k.english);
        Fixture f;
        MainController& c = f.start({f.dir("A"), f.dir("B")});
        // The top-level titles are collected here rather than with titles(), which takes a QMenu
        // and adds an arrow to entries that open a menu.
        QStringList bar;
        for (QAction* a : c.window()->menuBar()->actions())
            bar << a->text();
        EXPECT_EQ(bar, k.bar);
        // The File menu is reached through one of its commands, so the check does not depend on
        // the menu's own title.
        EXPECT_EQ(titles(menuOf(c, "newFolder")), k.file);
        QMenu* view = viewMenu(c);
        EXPECT_EQ(checked(view), k.viewChecked);
        QAction* about = menuItem(c, "about");
        QAction* minimize = menuItem(c, "minimize");
        // Stops the test before the texts are read from a null action.
        ASSERT_TRUE(about && minimize);
        EXPECT_EQ(about->text(), k.about);
        EXPECT_EQ(minimize->text(), k.minimize);
        EXPECT_EQ(minimize->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        // Nothing is stored for the number of sides, so this is the default of two.
        EXPECT_EQ(checked(subMenu(view, CommandTable::title("paneCountMenu"))), QStringList{"2"});
        EXPECT_EQ(checked(subMenu(view, CommandTable::title("appearanceMenu"))), QStringList{k.appearanceChecked});
        QMenu* opacity = subMenu(view, CommandTable::title("opacityMenu"));
        EXPECT_EQ(checked(opacity), QStringList{k.opacityChecked});
        // The first entry is the opaque one, whose title depends on the language and was checked
        // just above; mid(1) leaves the percentages, which read the same in both.
        EXPECT_EQ(titles(opacity).mid(1), (QStringList{"10 %", "20 %", "30 %", "40 %", "50 %", "60 %"}));
        EXPECT_EQ(checked(subMenu(view, CommandTable::title("languageMenu"))),
                  QStringList{k.english ? "English" : "Français"});
        // Keys as the desktop writes them; an item without a key shows none.
        QAction* trash = menuItem(c, "trash");
        // Picked as the command without a window key; its shortcut has to be empty rather than
        // show a list key or a default.
        QAction* terminal = menuItem(c, "openTerminal");
        QAction* downloads = menuItem(c, "goPlaceDownloads");
        ASSERT_TRUE(trash && terminal && downloads);
        EXPECT_EQ(trash->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Backspace"));
        EXPECT_TRUE(terminal->shortcut().isEmpty());
        EXPECT_EQ(downloads->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
        // Every shortcut acts in the main window only.
        for (QAction* a : c.window()->actions())
            EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut) << a->text().toStdString();
        // The Tools menu holds the tools and the network window.
        EXPECT_EQ(titles(menuOf(c, "network")).size(), 7);
    }
}

// The menus mark the stored value, not the one in force. With 7 stored the window runs four sides,
// yet the entry "4" stays unmarked because 7 is not on offer.
TEST(Menus, StoredValuesOutsideTheOfferedOnesCheckNothing)
{
    // No ScopedLanguage here: this test, like others below, expects the French titles.
    Fixture f;
    // Stored before start(), since the number of sides is settled when the window is built.
    Settings::set(QStringLiteral("Panes"), 7);
    // The menu names transparency, so 35 would be 65 %, just past the last entry: "60 %" stands
    // for a stored 40.
    Settings::set(QStringLiteral("Opacity"), 35);
    // A text where a number belongs counts as 0, which is the entry that follows the system.
    Settings::set(QStringLiteral("Appearance"), QStringLiteral("dark"));
    MainController& c = f.start({f.dir("A")});
    // The window itself runs with the clamped count.
    EXPECT_EQ(c.tabSets().size(), 4u);
    EXPECT_TRUE(checked(subMenu(viewMenu(c), CommandTable::title("paneCountMenu"))).isEmpty());
    EXPECT_TRUE(checked(subMenu(viewMenu(c), CommandTable::title("opacityMenu"))).isEmpty());
    EXPECT_EQ(checked(subMenu(viewMenu(c), CommandTable::title("appearanceMenu"))), QStringList{"Système"});
    // Choosing 4, the count already running, asks nothing.
    c.commands()->setPaneCount(4);
    EXPECT_TRUE(f.dialogs->requests.empty());
    // Choosing the running count is no change, so the stored 7 is left as it was and is not
    // replaced by 4.
    EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 0), 7);
}

// Follows one selected file through a change of focus. While the address is edited, five commands
// are off and Ctrl+Backspace belongs to the text; back in the list, the same key trashes the file.
// The second half shows that the key did work, so the first half is no empty result.
TEST(Menus, TextEditingDisablesTheFiveCommandsAndItsKeysReachTheText)
{
    Fixture f;
    const std::string a = f.dir("A");
    f.file(a + "/one");
    MainController& c = f.start({a, f.dir("B")});
    c.window()->activateWindow();
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    FilePane* pane = c.activePane();
    // Some of these commands need a selection, so the file is selected before their state is read.
    selectNames(pane, {"one"});
    pane->focusList();
    for (const char* id : {"trash", "openSelection", "goUp", "rename", "invertSelection", "deletePermanently"})
        EXPECT_TRUE(enabled(c, id)) << id;

    pane->addressBar().addressBox()->setFocus();
    // The commands learn of the new focus through the event loop; their state is read once they
    // report text editing.
    ASSERT_TRUE(waitForEvents([&] { return c.commands()->editingText(); }, 10000));
    for (const char* id : {"trash", "openSelection", "goUp", "rename", "invertSelection"})
        EXPECT_FALSE(enabled(c, id)) << id;
    // These stay available during text editing, so the rule covers the five listed above and not
    // the whole menu.
    for (const char* id : {"deletePermanently", "copyToOther", "newTab", "reload"})
        EXPECT_TRUE(enabled(c, id)) << id;

    // Ctrl+Backspace edits the address, the selected file stays where it is.
    QLineEdit* line = pane->addressBar().addressBox()->lineEdit();
    line->setText(QStringLiteral("/tmp/word"));
    // Puts the cursor behind the last letter without selecting, so the key deletes one word:
    // "/tmp/word" becomes "/tmp/".
    line->end(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    // A trash command started by mistake would take a moment, so the file gets time to vanish
    // before it is looked for.
    QTest::qWait(50);
    EXPECT_TRUE(exists(a + "/one"));
    EXPECT_EQ(line->text(), QStringLiteral("/tmp/"));

    // Back in the list, the same key moves the file to the Trash.
    pane->focusList();
    // The mirror of the wait above: the key is pressed only after the list's focus has turned the
    // command on again.
    ASSERT_TRUE(waitForEvents([&] { return enabled(c, "trash"); }, 10000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(waitForEvents([&] { return !exists(a + "/one"); }, 10000));
}

// Here the text field is in a second window. The menu items stay enabled, so what keeps the
// selected file from harm is the window scope of the shortcuts, not a disabled state.
TEST(Menus, DestructiveKeysInAnotherWindowsTextFieldNeverReachThePanes)
{
    Fixture f;
    const std::string a = f.dir("A");
    f.file(a + "/one");
    MainController& c = f.start({a, f.dir("B")});
    FilePane* pane = c.activePane();
    selectNames(pane, {"one"});
    pane->focusList();

    // Has no parent, which makes it a window of its own; the field inside belongs to it and goes
    // with it.
    QWidget tool;
    auto* field = new QLineEdit(&tool);
    field->setText(QStringLiteral("some words"));
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    field->setFocus();
    // Makes sure the keys below really go to the field; otherwise the test could pass because
    // nothing received them.
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Only the main window's focus counts for the menus: the items stay enabled.
    EXPECT_TRUE(enabled(c, "trash"));

    for (auto [key, mods] : {std::pair{Qt::Key_Backspace, Qt::KeyboardModifiers(Qt::ControlModifier)},
                             std::pair{Qt::Key_Delete, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                             std::pair{Qt::Key_Up, Qt::KeyboardModifiers(Qt::ControlModifier)},
                             std::pair{Qt::Key_R, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)},
                             std::pair{Qt::Key_X, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}})
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    // Nothing is expected to happen, so there is no event to wait for: a fixed pause gives a wrong
    // command time to show itself.
    QTest::qWait(300);
    EXPECT_TRUE(exists(a + "/one"));
    EXPECT_TRUE(f.dialogs->requests.empty()); // no permanent-delete question either
    // Together with the checks around it this tells the possible slips apart: the file, a
    // question, the folder shown, the selection and the transfer queue.
    EXPECT_EQ(pane->path(), a);
    EXPECT_EQ(pane->selectedPaths(), std::vector<std::string>{a + "/one"});
    EXPECT_TRUE(c.transferQueue()->jobs().empty());
}

// One long walk through the pane and tab commands. The steps build on each other: the folders
// shown after one command are the starting point of the next, so a step cannot be moved or removed
// alone.
TEST(Commands, PanesAndTabs)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    MainController& c = f.start({a, b});
    Commands& cmd = *c.commands();
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();
    // The expectations below are written for an active left side; swapping and syncing would read
    // differently from the right.
    ASSERT_EQ(c.activePane(), left);

    cmd.swapPanes();
    // Both sides must have arrived before the next command reads their paths.
    ASSERT_TRUE(entered(left, b));
    ASSERT_TRUE(entered(right, a));
    // The swap is a normal navigation: each pane's back list now holds the single folder it came
    // from. A mere exchange of the two panes would leave no such entry.
    EXPECT_EQ(left->history().back(), std::vector<std::string>{a});
    EXPECT_EQ(right->history().back(), std::vector<std::string>{b});
    EXPECT_EQ(c.activePane(), left);

    cmd.syncOther();
    // The left side shows B since the swap, so syncing takes the right one from A to B as well.
    EXPECT_TRUE(entered(right, b));

    cmd.switchPaneAction();
    // With two sides the command alternates, so the second call has to return to the left.
    EXPECT_EQ(c.activePane(), right);
    cmd.switchPaneAction();
    EXPECT_EQ(c.activePane(), left);

    // A new tab where the active pane is, made active; closing it hands back.
    cmd.goHomePage();
    // The left side leaves its folder first, so a new tab that opened on the start folder instead
    // of the current place would be noticed.
    ASSERT_TRUE(entered(left, FilePane::homePath));
    cmd.newTab();
    ASSERT_EQ(c.tabSets()[0]->panes().size(), 2u);
    // The new tab stands behind the existing one, so it has index 1.
    FilePane* made = c.tabSets()[0]->panes()[1];
    EXPECT_EQ(c.activePane(), made);
    EXPECT_TRUE(entered(made, FilePane::homePath));
    cmd.prevTab();
    EXPECT_EQ(c.activePane(), left);
    cmd.nextTab();
    EXPECT_EQ(c.activePane(), made);
    // Run by its id, the way a menu entry is looked up, instead of by a direct method call.
    cmd.run("closeTab");
    EXPECT_EQ(c.tabSets()[0]->panes().size(), 1u);
    EXPECT_EQ(c.activePane(), left);
    // The last tab of a side stays.
    cmd.run("closeTab");
    EXPECT_EQ(c.tabSets()[0]->panes().size(), 1u);

    // The Go menu's places, computed once.
    cmd.run("goPlaceHome");
    // The pane was on the home screen until here, which is why going back afterwards has to end
    // there and not in A or B.
    EXPECT_TRUE(entered(left, QDir::homePath().toStdString()));
    cmd.run("goBack");
    EXPECT_TRUE(entered(left, FilePane::homePath));
}

// With a single side, the commands that need another one must neither fail nor move the pane. The
// same window then serves to check which paths the desktop calls receive, with and without a
// selection.
TEST(Commands, OneSideAndTheDesktopCalls)
{
    Fixture f;
    Settings::set(QStringLiteral("Panes"), 1);
    const std::string a = f.dir("A");
    // The double quote in the name shows that paths are handed on as they are and not pasted into
    // a quoted command or script.
    f.file(a + "/x\"y");
    MainController& c = f.start({a});
    Commands& cmd = *c.commands();
    FilePane* only = c.activePane();
    // There is nothing to swap with; the folder check after the next call covers both commands.
    cmd.swapPanes();
    cmd.syncOther(); // one side: the pane shows its own folder again
    EXPECT_TRUE(entered(only, a));
    cmd.switchPaneAction();
    EXPECT_EQ(c.activePane(), only);

    cmd.reveal(); // nothing selected: the folder itself
    cmd.getInfo(); // nothing selected: nothing
    // Selected after the first reveal and getInfo, so the two rounds differ only in the selection.
    selectNames(only, {"x\"y"});
    cmd.reveal();
    cmd.getInfo();
    cmd.openTerminal();
    cmd.revealFolder();
    // The first round reveals the folder, the second the selected file.
    ASSERT_EQ(f.desktop->revealed.size(), 2u);
    EXPECT_EQ(f.desktop->revealed[0], std::vector<std::string>{a});
    EXPECT_EQ(f.desktop->revealed[1], std::vector<std::string>{a + "/x\"y"});
    // A single call is recorded although getInfo ran twice: without a selection it asks for
    // nothing.
    EXPECT_EQ(f.desktop->properties, (std::vector<std::vector<std::string>>{{a + "/x\"y"}}));
    // The terminal opens in the folder shown, even though a file is selected.
    EXPECT_EQ(f.desktop->terminalFolders, std::vector<std::string>{a});
    ASSERT_EQ(f.desktop->opened.size(), 1u);
    // revealFolder hands over a URL, so it is turned back into a local path; the selection plays
    // no part in it.
    EXPECT_EQ(f.desktop->opened[0].toLocalFile().toStdString(), a);

    // On the home screen the shown path names no folder: nothing opens.
    cmd.goHomePage();
    ASSERT_TRUE(entered(only, FilePane::homePath));
    cmd.revealFolder();
    // The count is still the one from before, so the command made no call at all for the home
    // screen.
    EXPECT_EQ(f.desktop->opened.size(), 1u);
}

// Flips the view switches one after another and compares three things where they exist: the menu
// mark, the stored setting and the widget itself. Starting values are read first, so most steps do
// not depend on the defaults.
TEST(Commands, ViewSwitchesOpacityAndLayout)
{
    Fixture f;
    MainController& c = f.start({f.dir("A"), f.dir("B")});
    Commands& cmd = *c.commands();

    // The setting holds opacity while the menu shows transparency: 70 is stored, the window gets
    // 0.7 and the marked entry is 100 - 70 = "30 %".
    cmd.setOpacity(70);
    EXPECT_EQ(Settings::getInt(QStringLiteral("Opacity"), 0), 70);
    EXPECT_NEAR(c.window()->windowOpacity(), 0.7, 0.01);
    EXPECT_EQ(checked(subMenu(viewMenu(c), CommandTable::title("opacityMenu"))), QStringList{"30 %"});

    // isHidden() tells the widget's own state, whatever its parents do, which is what the switch
    // sets.
    ASSERT_FALSE(c.fkeyBar()->isHidden());
    cmd.toggleFKeys();
    EXPECT_TRUE(c.fkeyBar()->isHidden());
    EXPECT_FALSE(cmd.isChecked("toggleFKeys"));
    // The layout turned on with the bar already hidden leaves it hidden; off shows it.
    cmd.toggleLook();
    EXPECT_TRUE(c.fkeyBar()->isHidden());
    EXPECT_TRUE(cmd.isChecked("toggleLook"));
    EXPECT_TRUE(Settings::getBool(QStringLiteral("LookFinder"), false));
    cmd.toggleLook();
    EXPECT_FALSE(c.fkeyBar()->isHidden());
    EXPECT_TRUE(cmd.isChecked("toggleFKeys"));

    // Which state the queue starts in does not matter, only that the command reverses it.
    const bool queue = c.queueShown();
    cmd.run("toggleQueue");
    EXPECT_NE(c.queueShown(), queue);
    EXPECT_EQ(cmd.isChecked("toggleQueue"), c.queueShown());
    c.showQueue(!c.queueShown()); // the panel's own close button
    EXPECT_EQ(cmd.isChecked("toggleQueue"), c.queueShown());

    // Both values are kept so that the checks compare with their opposite.
    const bool hidden = c.paneOptions()->showHidden(), viewer = c.paneOptions()->useViewer();
    cmd.toggleHidden();
    EXPECT_EQ(c.paneOptions()->showHidden(), !hidden);
    EXPECT_EQ(cmd.isChecked("toggleHidden"), !hidden);
    cmd.toggleHidden();
    cmd.toggleViewer();
    // The old value is passed as the fallback: if the command stored nothing, the fallback would
    // come back and the check would fail.
    EXPECT_EQ(Settings::getBool(QStringLiteral("Viewer"), viewer), !viewer);
    cmd.toggleViewer();
    // The row-selection style is the panes' shared switch, saved with the others.
    const bool rows = c.paneOptions()->rowSelect();
    // Toggled once and not put back, because saveSettings() at the end has to write the changed
    // value.
    cmd.toggleRowSelect();
    EXPECT_EQ(c.paneOptions()->rowSelect(), !rows);
    EXPECT_EQ(cmd.isChecked("toggleRowSelect"), !rows);
    cmd.toggleUpdateCheck();
    // The fallback is again the opposite of what is expected, so a missing entry cannot pass for a
    // stored false.
    EXPECT_FALSE(Settings::getBool(QStringLiteral("UpdateCheck"), true));
    EXPECT_FALSE(cmd.isChecked("toggleUpdateCheck"));
    cmd.toggleLink();
    EXPECT_FALSE(Settings::getBool(QStringLiteral("Plinkar"), true));
    // The switch shows and hides the player's strip at the menu bar's right end.
    ASSERT_NE(c.titleStrip(), nullptr);
    EXPECT_EQ(c.window()->menuBar()->cornerWidget(Qt::TopRightCorner), c.titleStrip());
    // The strip stays in the menu bar's corner and is just hidden, so turning the switch on again
    // needs no new widget.
    EXPECT_TRUE(c.titleStrip()->isHidden());
    // Nothing polls the player while its strip is hidden.
    EXPECT_FALSE(PlinkarLink::shared().started());
    cmd.toggleLink();
    EXPECT_TRUE(cmd.isChecked("toggleLink"));
    EXPECT_FALSE(c.titleStrip()->isHidden());
    // Showing the strip starts the polling that its hidden state had kept off.
    EXPECT_TRUE(PlinkarLink::shared().started());

    c.saveSettings();
    // This switch reaches the store with the window's other settings, so it is read after
    // saveSettings(), with the old value as fallback.
    EXPECT_EQ(Settings::getBool(QStringLiteral("RowSelect"), rows), !rows);
}

// The first part runs through stored choice and desktop setting; the second presses the button. In
// both, the button offers the opposite of what is in force, so its symbol and tip name the other
// mode.
TEST(Commands, AppearanceAndTheLightDarkButton)
{
    struct Case {
        int stored;
        bool systemDark;
        bool dark;
        QString symbol;
        QString tip;
    };
    // 1 is light and 2 is dark whatever the desktop says, 0 follows the desktop. The first row,
    // for instance, stores light on a dark desktop: the window is light, so the button shows the
    // moon and offers dark.
    const Case cases[] = {
        {1, true, false, "moon", "Mode sombre"},
        {2, false, true, "sun.max", "Mode clair"},
        {0, true, true, "sun.max", "Mode clair"},
        {0, false, false, "moon", "Mode sombre"},
    };
    for (const Case& k : cases) {
        Fixture f;
        MainController& c = f.start({f.dir("A")});
        Appearance::setSystemDark(k.systemDark);
        c.commands()->setAppearance(k.stored);
        EXPECT_EQ(Appearance::isDark(), k.dark) << k.stored;
        EXPECT_EQ(c.commandBar()->themeSymbol(), k.symbol) << k.stored;
        EXPECT_EQ(c.commandBar()->themeButton()->toolTip(), k.tip) << k.stored;
        // The palette is checked as well, by the lightness of its window colour on a scale of 0 to
        // 255, so a flag that changed without the colours would fail.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, k.dark) << k.stored;
        // One mark and no more: the entries form a radio group.
        EXPECT_EQ(checked(subMenu(viewMenu(c), CommandTable::title("appearanceMenu"))).size(), 1);
    }
    // Switching while the desktop is dark and the setting follows it: light is stored.
    Fixture f;
    MainController& c = f.start({f.dir("A")});
    Appearance::setSystemDark(true);
    c.commands()->setAppearance(0);
    // The dark look came from the desktop here. The click stores a fixed light, 1, and the next
    // one a fixed dark, 2; the button never goes back to 0.
    c.commandBar()->themeButton()->click();
    EXPECT_EQ(Appearance::stored(), 1);
    EXPECT_EQ(c.commandBar()->themeSymbol(), QStringLiteral("moon"));
    c.commandBar()->themeButton()->click();
    EXPECT_EQ(Appearance::stored(), 2);
}

// How many pixels of a bar button, as the window shows it, are light on a dark
// bar or dark on a light bar: the ink of its symbol. None while the bar itself
// is not yet shown in the asked-for palette.
static int inkOnScreen(QToolButton* button, bool light)
{
    QWidget* window = button->window();
    // Grabs the window from the screen instead of rendering the widget, so a button that was not
    // repainted shows its old pixels.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    // The button's place within the window is used directly as a place in the grabbed image, which
    // holds while one logical pixel is one image pixel.
    const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
    // The button's corner lies outside its symbol, so this pixel stands for the bar's background.
    const int bar = QColor(shown.pixel(r.topLeft())).lightness();
    // Light ink needs a bar of at most 100, dark ink one of at least 180. The 0 returned otherwise
    // makes a waiting caller try again.
    if (light ? bar > 100 : bar < 180)
        return 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const int l = QColor(shown.pixel(x, y)).lightness();
            // The limits keep clear of the bar: a bar of 100 or less cannot pass 170, and one of
            // 180 or more cannot fall below 70. Half-tones at the symbol's edges are left out too.
            count += light ? l > 170 : l < 70;
        }
    return count;
}

// Switches the window from light to dark and back, and measures on screen whether the one-colour
// symbols follow the text colour. The counts are lower limits, so a symbol may be redrawn in
// another shape as long as enough of it stays visible.
TEST(Bars, TheLightDarkButtonRepaintsTheSymbolsInThePalettesTextColour)
{
    // Declared outside the inner block, so it outlives the window that draws with it.
    DesktopIcons icons;
    {
        Fixture f;
        // Light is stored before the start, so the first round does not depend on the desktop the
        // test runs on.
        Settings::set(QStringLiteral("Appearance"), 1);
        MainController& c = f.start({f.dir("A")});
        // A window that is not on screen yet would give nothing useful to grab.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));
        CommandBar* bar = c.commandBar();
        // The object names are command ids. Buttons with coloured symbols are left out, as their
        // ink does not follow the palette.
        const QStringList oneColour = {"toggleNav",       "goHomePage", "rename", "syncOther",
                                       "invertSelection", "reload",     "togglePreview"};
        // Each button with the least ink its symbol leaves: the chip's "×" is a
        // small cross of thin strokes.
        struct Symbol {
            QToolButton* button;
            std::string name;
            int ink = 9;
        };
        std::vector<Symbol> symbols;
        for (QToolButton* b : bar->buttons())
            if (oneColour.contains(b->objectName()))
                symbols.push_back({b, b->objectName().toStdString()});
        // A button that was renamed or removed fails here instead of being skipped silently.
        ASSERT_EQ(symbols.size(), size_t(oneColour.size()));
        // The side's own one-colour symbols: the tab row's "+", a chip's "×"
        // and the address bar's arrows.
        PaneTabs* side = c.tabSets()[0];
        ASSERT_TRUE(waitForEvents([&] { return side->current() && side->findChild<TabItemView*>(); }, 10000));
        symbols.push_back({side->plusButton(), "tab row +"});
        symbols.push_back({side->findChild<TabItemView*>()->closeButton(), "tab chip ×", 4});
        // The arrows carry no name here, so they are found by their description in the language
        // shown; the value is the name used in failure messages.
        const std::map<QString, std::string> arrows = {
            {Lang::text("Back (Ctrl+[)", "Précédent (Ctrl+[)"), "back"},
            {Lang::text("Forward (Ctrl+])", "Suivant (Ctrl+])"), "forward"},
            {Lang::text("Parent folder (Ctrl+Up)", "Dossier parent (Ctrl+Up)"), "up"},
        };
        for (QToolButton* b : side->current()->findChildren<QToolButton*>())
            if (arrows.count(b->accessibleDescription()))
                symbols.push_back({b, arrows.at(b->accessibleDescription())});
        // Seven bar buttons, the "+" and the "×", and three arrows make twelve; an arrow not
        // found, or found twice, is noticed here.
        ASSERT_EQ(symbols.size(), size_t(oneColour.size()) + 2 + arrows.size());
        // Light comes twice: the second time shows that symbols drawn for the dark bar are
        // replaced again.
        for (bool dark : {false, true, false}) {
            // The first round is light already, and a click would turn it dark.
            if (dark != Appearance::isDark())
                bar->themeButton()->click();
            ASSERT_EQ(Appearance::isDark(), dark);
            // The repaint comes some time after the click, so each symbol is polled until it has
            // enough ink.
            for (const Symbol& s : symbols)
                EXPECT_TRUE(waitForEvents([&] { return inkOnScreen(s.button, dark) >= s.ink; }, 5000))
                    << s.name << (dark ? " dark" : " light");
        }
        // The switch itself shows the sun in its own colour while the window is dark.
        bar->themeButton()->click();
        // The loop ended in light, so the one click before this has to lead to dark.
        ASSERT_TRUE(Appearance::isDark());
        EXPECT_TRUE(waitForEvents([&] {
            QWidget* window = bar->window();
            const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
            const QRect r(bar->themeButton()->mapTo(window, QPoint(0, 0)), bar->themeButton()->size());
            if (QColor(shown.pixel(r.topLeft())).lightness() > 100)
                return false;
            int orange = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor p(shown.pixel(x, y));
                    // Red above 150 with blue below 60 rules out any grey, whose three parts are
                    // equal, so the light text colour is not counted as the sun.
                    orange += p.red() > 150 && p.green() > 90 && p.blue() < 60;
                }
            return orange > 8;
        }, 5000));
        // The palette belongs to the application and would stay dark for the next test; the
        // setting is removed and applied while the window still exists.
        Settings::set(QStringLiteral("Appearance"), QVariant());
        Appearance::apply();
    }
}

// The number of sides and the language take effect after a restart, so these commands ask first.
// The test goes through each way out: Cancel, Restart followed by a declined quit, and Restart
// followed by Quit, and checks after each what is stored and whether a new instance was asked for.
TEST(Commands, SideCountAndLanguageAskToRestartAndUndoOnCancel)
{
    Fixture f;
    MainController& c = f.start({f.dir("A"), f.dir("B")});
    Commands& cmd = *c.commands();
    int ended = 0;
    // Replaces the real ending by a counter, so the test program goes on running after the restart
    // at the end.
    cmd.terminate = [&] { ++ended; };

    struct Case {
        int count;
        QString question;
    };
    // One and three sides, because the question has a singular and a plural form; two is the
    // running count and asks nothing.
    for (const Case& k : {Case{1, "Redémarrer pour passer à 1 panneau ?"}, Case{3, "Redémarrer pour passer à 3 panneaux ?"}}) {
        f.dialogs->requests.clear();
        // The first number is the index of the button pressed: 1 is "Annuler" in the button list
        // checked below.
        f.dialogs->answers = {{1, false}};
        cmd.setPaneCount(k.count);
        ASSERT_EQ(f.dialogs->requests.size(), 1u);
        EXPECT_EQ(f.dialogs->requests[0].message, k.question);
        EXPECT_EQ(f.dialogs->requests[0].buttons, (QStringList{"Redémarrer", "Annuler"}));
        // Nothing was stored before, so undoing means that no value is there, not that a 2 is
        // written.
        EXPECT_FALSE(Settings::contains(QStringLiteral("Panes")));
        // The click has to leave the menu as it was, with the mark on the running count.
        EXPECT_EQ(checked(subMenu(viewMenu(c), CommandTable::title("paneCountMenu"))), QStringList{"2"});
    }
    // The running count asks nothing.
    f.dialogs->requests.clear();
    cmd.setPaneCount(2);
    EXPECT_TRUE(f.dialogs->requests.empty());

    // The running language asks nothing; the other one then Cancel keeps the running one stored.
    cmd.setLanguage(false);
    EXPECT_TRUE(f.dialogs->requests.empty());
    f.dialogs->answers = {{1, false}};
    cmd.toggleLanguage();
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Redémarrer pour appliquer la langue ?"));
    // Unlike the number of sides, the language leaves a definite value behind after Cancel: the
    // running one, false for French.
    EXPECT_EQ(Settings::value(QStringLiteral("English")), QVariant(false));

    // Restart, but transfers are waiting: the quit question comes first, and
    // declining it restores the value and starts no other instance.
    c.transferQueue()->setPaused(true);
    // With the queue paused the job cannot finish, so transfers are certain to be waiting when the
    // quit question is due.
    c.transferQueue()->enqueue(JobKind::copy, {f.dir("C")}, f.dir("D"));
    f.dialogs->requests.clear();
    // Two questions in a row: 0 accepts the restart, 1 then declines to quit over the waiting
    // transfer.
    f.dialogs->answers = {{0, false}, {1, false}};
    cmd.setPaneCount(3);
    ASSERT_EQ(f.dialogs->requests.size(), 2u);
    EXPECT_EQ(f.dialogs->requests[1].message, QStringLiteral("Des transferts sont en cours ou en attente."));
    EXPECT_FALSE(Settings::contains(QStringLiteral("Panes")));
    // The new instance may be started only after the quit is accepted, or two would run side by
    // side.
    EXPECT_TRUE(f.desktop->started.empty());
    EXPECT_EQ(ended, 0);
    f.dialogs->answers = {{0, false}, {1, false}};
    // The same path for the other setting, with the answers filled in again because the first
    // round used them up.
    cmd.setLanguage(true);
    EXPECT_EQ(Settings::value(QStringLiteral("English")), QVariant(false));
    EXPECT_TRUE(f.desktop->started.empty());

    // Restart and Quit: settings saved, a new instance asked for, this one ends.
    f.dialogs->answers = {{0, false}, {0, false}};
    // Both questions are accepted now, so the value stays stored this time.
    cmd.setPaneCount(3);
    EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 0), 3);
    ASSERT_EQ(f.desktop->started.size(), 1u);
    // The first entry is the program itself, which depends on where the test was built; only the
    // argument after it is compared.
    EXPECT_EQ(f.desktop->started[0].mid(1), QStringList{"--relaunch"});
    EXPECT_EQ(ended, 1);
    // The tabs were cleared at the start, so their presence shows that the window's settings were
    // written as part of the restart.
    EXPECT_TRUE(Settings::contains(QStringLiteral("LeftTabs")));
}

// Reads titles and tips from both bars in each language. Some buttons are picked by position, so
// adding or moving one means adjusting the counts and indexes here.
TEST(Bars, ButtonsTitlesAndTooltipsInBothLanguages)
{
    for (bool english : {true, false}) {
        ScopedLanguage language(english);
        Fixture f;
        MainController& c = f.start({f.dir("A")});
        CommandBar* bar = c.commandBar();
        ASSERT_EQ(bar->buttons().size(), 22u);
        // The button names the language it switches to, and its tip is written in that language:
        // an English window shows "FR" and a French tip.
        EXPECT_EQ(bar->languageButton()->text(), english ? QStringLiteral("FR") : QStringLiteral("EN"));
        EXPECT_EQ(bar->languageButton()->toolTip(),
                  english ? QStringLiteral("Passer en français") : QStringLiteral("Switch to English"));
        // Both keys are named, the list's F7 and the window's Ctrl+Shift+N, since either one
        // works.
        EXPECT_EQ(bar->buttons()[2]->toolTip(), english ? QStringLiteral("New folder (F7 / Ctrl+Shift+N)")
                                                        : QStringLiteral("Nouveau dossier (F7 / Ctrl+Shift+N)"));
        EXPECT_EQ(bar->buttons()[0]->toolTip(),
                  english ? QStringLiteral("Navigation pane (Ctrl+B)") : QStringLiteral("Volet de navigation (Ctrl+B)"));
        // A symbol missing from the resources leaves a null icon, which the button would show as
        // an empty place.
        for (QToolButton* b : bar->buttons())
            EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        const auto& keys = c.fkeyBar()->buttons();
        // The size is asserted first because indexes up to 7 are read below.
        ASSERT_EQ(keys.size(), 8u);
        EXPECT_EQ(keys[2]->text(), english ? QStringLiteral("F5  Copy →") : QStringLiteral("F5  Copier →"));
        EXPECT_EQ(keys[7]->text(), english ? QStringLiteral("Ctrl+J  Transfer queue") : QStringLiteral("Ctrl+J  File de transferts"));
    }
}

// The tips name keys that are defined in the command table; a key changed there must show up in
// the panes and the tab row too.
TEST(Bars, ThePanesButtonTipsShowTheKeysOfTheCommandTable)
{
    struct Case {
        bool english;
        QStringList tips; // back, forward, up, new tab
    };
    const Case cases[] = {
        {true, {"Back (Ctrl+[)", "Forward (Ctrl+])", "Parent folder (Ctrl+Up)", "New tab (Ctrl+T)"}},
        {false, {"Précédent (Ctrl+[)", "Suivant (Ctrl+])", "Dossier parent (Ctrl+Up)", "Nouvel onglet (Ctrl+T)"}},
    };
    for (const Case& k : cases) {
        ScopedLanguage language(k.english);
        Fixture f;
        MainController& c = f.start({f.dir("A")});
        // One folder is given, but the window may have more sides, and all of them have to show
        // the same tips.
        for (PaneTabs* side : c.tabSets()) {
            ASSERT_NE(side->current(), nullptr);
            QStringList shown;
            // The tips of all tool buttons in the pane are gathered, so the check does not depend
            // on the order of the arrows.
            for (QToolButton* button : side->current()->findChildren<QToolButton*>())
                shown << button->toolTip();
            // The first three tips belong to the pane; the fourth is on the "+" of the tab row,
            // outside the pane, and is checked apart.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(shown.contains(k.tips[i])) << k.tips[i].toStdString() << " in " << shown.join(" | ").toStdString();
            EXPECT_EQ(side->plusButton()->toolTip(), k.tips[3]);
        }
    }
}

// Uses real mouse clicks where other tests call the command, so the link from button to command is
// covered, as well as the Shift key held during a click.
TEST(Bars, ClicksRunTheirCommandsAndShiftClickDeletesForGood)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    f.file(a + "/one");
    MainController& c = f.start({a, b});
    FilePane* left = c.activePane();
    FilePane* right = c.tabSets()[1]->current();
    ASSERT_EQ(left, c.tabSets()[0]->current());
    // Buttons carry their command's id as object name, which finds them whatever the language or
    // position.
    QToolButton* swap = c.commandBar()->findChild<QToolButton*>(QStringLiteral("swapPanes"));
    QTest::mouseClick(swap, Qt::LeftButton);
    // A swap reads both sides' paths: the second one waits until both sides have moved.
    ASSERT_TRUE(entered(left, b));
    ASSERT_TRUE(entered(right, a));
    // The click is passed in as a function, so the wait covers the listing it causes and not one
    // that was there before. The file must be listed before it can be selected.
    ASSERT_TRUE(listedAfter(left, a, [&] { QTest::mouseClick(swap, Qt::LeftButton); }));
    EXPECT_TRUE(entered(right, b));
    selectNames(left, {"one"});

    // Shift-click on the trash button: the permanent-delete question (answered Cancel).
    QToolButton* trash = c.commandBar()->findChild<QToolButton*>(QStringLiteral("trash"));
    QTest::mouseClick(trash, Qt::LeftButton, Qt::ShiftModifier);
    // Plain trash asks no such question, so this one request also shows that Shift was taken into
    // account.
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Supprimer définitivement ?"));
    EXPECT_TRUE(exists(a + "/one"));

    // The function key bar is made of QPushButton, unlike the command bar, so the type in the
    // search has to differ.
    QPushButton* tab = c.fkeyBar()->findChild<QPushButton*>(QStringLiteral("switchPaneAction"));
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_EQ(c.activePane(), c.tabSets()[1]->current());
}

// Checks chosen lines of the help text by index; the number of lines is asserted first in each
// language so the indexes exist. A line added to the help shifts those after it and needs changes
// in both halves.
TEST(AboutBox, TextsInBothLanguages)
{
    {
        ScopedLanguage language(true);
        const QStringList lines = AboutBox::helpText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 15);
        EXPECT_EQ(lines[0], QStringLiteral("Lightweight dual-pane file manager (native Linux)."));
        EXPECT_EQ(lines[1], QString());
        EXPECT_EQ(lines[2], QStringLiteral("Shortcuts:"));
        EXPECT_EQ(lines[6], QStringLiteral("  F7  new folder      F8 / Ctrl+Backspace  trash (⇧: delete permanently)"));
        EXPECT_EQ(lines[7], QStringLiteral("  Ctrl+J  transfer queue      Ctrl+Shift+.  hidden items"));
        EXPECT_EQ(lines[10], QStringLiteral("  Ctrl+C / X / V  clipboard (text or image: pasted as a file)"));
        EXPECT_EQ(lines[11], QStringLiteral("  Ctrl+T / Ctrl+W  new / close tab      Ctrl+Tab  next tab"));
        EXPECT_TRUE(AboutBox::settingsLine().startsWith(QStringLiteral("Settings: ")));
    }
    ScopedLanguage language(false);
    const QStringList lines = AboutBox::helpText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[2], QStringLiteral("Raccourcis :"));
    EXPECT_EQ(lines[9], QStringLiteral("  Ctrl+U  échanger les panneaux      Ctrl+=  même dossier"));
    EXPECT_EQ(lines[14], QStringLiteral("  Clic molette sur un dossier  l'ouvrir dans l'autre panneau"));
    // Compared with the path as it is shown to users, so the test holds wherever the settings file
    // lies.
    EXPECT_EQ(AboutBox::settingsLine(), QStringLiteral("Réglages : ") + Settings::storePathForUser());
    // Made without a parent, so nothing else would delete the box.
    std::unique_ptr<QMessageBox> box(AboutBox::make(nullptr));
    // The version and its date are written out, so this line has to move along with them.
    EXPECT_EQ(box->text(), QStringLiteral("Tarvelo 1.0.96 — 2026-12-08"));
    EXPECT_EQ(box->informativeText(), AboutBox::helpText());
    ASSERT_NE(box->findChild<QLabel*>(QStringLiteral("settingsLine")), nullptr);
}

TEST(AboutBox, ANoticeWhoseSettingsPathRunsAcrossTheBox)
{
    AppFixture f;
    // A settings path longer than most, so the line has to use the box's width.
    const QString config = QString::fromStdString(f.dir("a rather long folder name for the configuration"));
    // Changed after the fixture was built; its destructor puts back the value from before the
    // fixture, so this needs no clean-up of its own.
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    std::unique_ptr<QMessageBox> box(AboutBox::make(nullptr));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->show();
    // The label's size is settled once the box has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QLabel* line = box->findChild<QLabel*>(QStringLiteral("settingsLine"));
    ASSERT_NE(line, nullptr);
    // Confirms that the long path is really in the line; a short one would pass the height check
    // without proving anything.
    ASSERT_TRUE(line->text().contains(config));
    // One line, two at most: never broken at every "/".
    const int lines = line->height() / line->fontMetrics().lineSpacing();
    // Whole-number division: a label 40 pixels high with a line spacing of 17 counts as 2 lines.
    EXPECT_LE(lines, 2) << line->width() << " pixels wide";
    // Between the help text and the buttons.
    QWidget* buttons = box->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // Both are placed in the coordinates of the box, so their edges can be compared directly.
    EXPECT_LT(line->geometry().bottom(), buttons->geometry().top());
}

// First the quoting of the program path alone, then the switch itself: on, off, and on again where
// the entry cannot be written.
TEST(LoginItem, ExecIsQuotedAndTheEntryIsWrittenWhole)
{
    struct Case {
        std::string path;
        std::optional<QString> exec;
    };
    // Characters special inside quotes get a backslash, and the entry file's own escaping doubles
    // it, so one backslash in the path ends up as four. A line break is written as \n and cannot
    // begin a second Exec line. No value comes back for a path with "%", which introduces field
    // codes, with a bell character, or with invalid UTF-8.
    const Case cases[] = {
        {"/usr/bin/tarvelo", R"("/usr/bin/tarvelo")"},
        {"/opt/my apps/tarvelo", R"("/opt/my apps/tarvelo")"},
        {"/opt/a\"b/$HOME/`x`/t", R"("/opt/a\\"b/\\$HOME/\\`x\\`/t")"},
        {"/opt/back\\slash/t", R"("/opt/back\\\\slash/t")"},
        {"/opt/line\nExec=/bin/evil/t", R"("/opt/line\nExec=/bin/evil/t")"},
        {"/opt/tab\t/cr\r/t", R"("/opt/tab\t/cr\r/t")"},
        {"/opt/100%/t", std::nullopt},
        {"/opt/bell\a/t", std::nullopt},
        {"/opt/\xff/t", std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(LoginItem::execLine(k.path), k.exec) << k.path;

    Fixture f;
    MainController& c = f.start({f.dir("A")});
    EXPECT_FALSE(LoginItem::enabled());
    c.commands()->toggleLoginItem();
    EXPECT_TRUE(LoginItem::enabled());
    EXPECT_TRUE(c.commands()->isChecked("toggleLoginItem"));
    // Makes sure the entry went into the scratch folder and not into the autostart folder of
    // whoever runs the test.
    EXPECT_TRUE(LoginItem::entryPath().startsWith(f.tmp.path()));
    QFile entry(LoginItem::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The line begins with a quote, so the quoted form checked above is the one that reaches the
    // file.
    EXPECT_TRUE(text.contains("\nExec=\"")) << text.toStdString();
    c.commands()->toggleLoginItem();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_FALSE(c.commands()->isChecked("toggleLoginItem"));

    // A folder that cannot be made: the failure is shown and the item stays off.
    QFile blocker(f.tmp.path() + QStringLiteral("/config/autostart"));
    // rmdir removes empty folders only, so its success also shows that switching off left nothing
    // behind.
    ASSERT_TRUE(QDir(f.tmp.path() + QStringLiteral("/config")).rmdir(QStringLiteral("autostart")));
    // A plain file takes the folder's name. This stops the folder from being made even for root,
    // whom missing permissions would not hold back.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    c.commands()->toggleLoginItem();
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Ouverture de session"));
    // The mark follows what is on disk, not the click, so a failed attempt leaves it off.
    EXPECT_FALSE(c.commands()->isChecked("toggleLoginItem"));
}

// Both tools settle something before they open a window, and the test ends at that point: a
// declined question and a notice.
TEST(Commands, ToolQuestionsBeforeAWindowOpens)
{
    Fixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    // The sides are given in reverse, B then A, so that the sorted order in the question differs
    // from the order on screen.
    MainController& c = f.start({b, a});
    // Duplicates: both sides' folders, sorted, in the question; Cancel opens nothing.
    c.commands()->run("duplicates");
    ASSERT_EQ(f.dialogs->requests.size(), 1u);
    EXPECT_EQ(f.dialogs->requests[0].message, QStringLiteral("Chercher les doublons ?"));
    EXPECT_EQ(f.dialogs->requests[0].details, QString::fromStdString(a + "\n" + b));
    // Compare with both sides on one folder: the notice only.
    c.commands()->syncOther();
    // The comparison reads both paths, so the right side must have arrived in B first.
    ASSERT_TRUE(entered(c.tabSets()[1]->current(), b));
    c.commands()->run("compareFolders");
    // The list still holds the question from before, so the notice is the second entry.
    ASSERT_EQ(f.dialogs->requests.size(), 2u);
    EXPECT_EQ(f.dialogs->requests[1].details, QStringLiteral("Les deux panneaux montrent le même dossier."));
}

// No appearance command is called: the dark palette has to come from the stored value while the
// application starts.
TEST(Commands, TheStoredAppearanceIsAppliedAtLaunchAndQuitEndsTheApplication)
{
    Fixture f;
    Settings::set(QStringLiteral("Appearance"), 2);
    MainController& c = f.start({f.dir("A")});
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_EQ(c.commandBar()->themeSymbol(), QStringLiteral("sun.max"));
    c.commands()->run("quit");
    // The quit is read from the delegate, which notes it, so the test program itself goes on.
    EXPECT_TRUE(f.app->terminated());
    // The dark palette would outlast this window, so the setting is removed and applied again for
    // the tests that follow.
    Settings::set(QStringLiteral("Appearance"), QVariant());
    Appearance::apply();
}

// The command bar's titled buttons speak the language shown.
TEST(CommandBarTexts, TheChecksumButtonIsTitledInFrench)
{
    Fixture f;
    MainController& c = f.start({f.dir("A")});
    QToolButton* checksum = nullptr;
    for (QToolButton* b : c.commandBar()->buttons())
        if (b->objectName() == QStringLiteral("showChecksumMenu"))
            checksum = b;
    // The pointer is still null if no button carries the id, and the test stops before reading its
    // text.
    ASSERT_TRUE(checksum);
    EXPECT_EQ(checksum->text(), QStringLiteral("Sommes"));
}
