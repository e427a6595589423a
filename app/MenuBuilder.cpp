/*
 * Assembles the menu bar from command ids and wires the radio sub-menus. Plain items are actions
 * that Commands hands out by id; radio items are created here, registered with Commands under a
 * group name, and run a setter with their value when clicked. Once the menus are in place, the
 * switches' check marks are copied in from Settings, the controller and LoginItem, and one call to
 * validate() follows before the bar is returned.
 */
#include "app/MenuBuilder.h"

#include "app/Appearance.h"
#include "core/CommandTable.h"
#include "app/Commands.h"
#include "app/FunctionKeyBar.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/WindowMenu.h"
#include "app/extras/LoginItem.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneOptions.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <initializer_list>
#include <string_view>

namespace {

// An empty name is a separator.
void addItems(Commands& commands, QMenu* menu, std::initializer_list<std::string_view> ids)
{
    // An id for which commands.action returns null is left out silently, so a misspelt id shows
    // only as a missing item.
    for (std::string_view id : ids) {
        if (id.empty())
            menu->addSeparator();
        else if (QAction* a = commands.action(id))
            menu->addAction(a);
    }
}

// One entry of a radio sub-menu. The value is both what the setter receives and what the current
// setting is compared with to place the mark.
struct Radio {
    QString title;
    int value;
};

// A sub-menu of radio items; each item runs `choose` with its value.
void addRadios(Commands& commands, QMenu* parent, std::string_view titleId, std::string_view group,
               const std::vector<Radio>& items, int current, void (Commands::*choose)(int))
{
    QMenu* sub = parent->addMenu(CommandTable::title(titleId));
    auto* exclusive = new QActionGroup(sub);
    // With this policy a click on the marked item can clear its mark, and a group may have no mark
    // at all: a stored opacity of 75 matches none of the offered values, so nothing is checked.
    exclusive->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const Radio& r : items) {
        QAction* item = sub->addAction(r.title);
        item->setCheckable(true);
        item->setData(r.value);
        item->setChecked(r.value == current);
        exclusive->addAction(item);
        commands.addRadio(group, item);
        // The lambda keeps group as a view and reads it at click time, so the text behind it must
        // outlive the menu; the callers pass string literals. The signal is triggered and not
        // toggled because setChecked does not emit it: marks set in code do not run the setter.
        QObject::connect(item, &QAction::triggered, &commands, [&commands, choose, value = r.value, group] {
            (commands.*choose)(value);
            // The marks follow what was decided, not the click.
            if (group == "appearance" || group == "language")
                commands.validateRadios();
        });
    }
}

// Turns the radio value into a flag: 1 (English) passes true, 0 (French) passes false.
void chooseLanguage(Commands& commands, int value)
{
    commands.setLanguage(value == 1);
}

} // namespace

namespace MenuBuilder {

QMenuBar* build(Commands& commands)
{
    MainController& c = commands.controller();
    // Created without a parent, so the caller must take ownership of the bar. The menus added by
    // title belong to the bar and go with it.
    auto* bar = new QMenuBar;
    // Each title underlines a letter of its own: Alt and that letter open the menu.
    auto menu = [&](const char* english, const char* french) { return bar->addMenu(Lang::text(english, french)); };

    QMenu* app = menu("&Tarvelo", "&Tarvelo");
    addItems(commands, app, {"about", "", "toggleDesktopLaunch", "toggleLoginItem", "", "quit"});

    QMenu* file = menu("&File", "&Fichier");
    addItems(commands, file,
             {"newFolder", "newTab", "closeTab", "", "openSelection", "rename", "trash", "deletePermanently", "",
              "getInfo", "reveal", "openTerminal", "terminalInPane"});

    QMenu* edit = menu("&Edit", "É&dition");
    addItems(commands, edit, {"cut", "copy", "paste", "selectAll", "invertSelection", "", "focusFilter"});

    QMenu* actions = menu("&Actions", "&Actions");
    addItems(commands, actions,
             {"copyToOther", "moveToOther", "computeSizes", "", "swapPanes", "syncOther", "switchPaneAction"});

    QMenu* go = menu("&Go", "A&ller");
    addItems(commands, go,
             {"goBack", "goForward", "goUp", "focusAddress", "goHomePage", "", "goPlaceHome", "goPlaceDesktop",
              "goPlaceDocuments", "goPlaceDownloads", "goPlaceApplications", "goPlaceVolumes", "", "nextTab",
              "prevTab"});

    QMenu* view = menu("&View", "&Présentation");
    addItems(commands, view,
             {"toggleHidden", "toggleAutoSizes", "toggleRowSelect", "toggleQueue", "toggleFKeys", "togglePreview",
              "toggleNav", "toggleLook"});
    // While no Panes setting is stored, the mark goes to 2.
    addRadios(commands, view, "paneCountMenu", "panes", {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}},
              Settings::getInt(QStringLiteral("Panes"), 2), &Commands::setPaneCount);
    // The empty id at the end puts a separator between these switches and the appearance sub-menu.
    addItems(commands, view, {"toggleViewer", "toggleLink", "toggleUpdateCheck", "reload", ""});
    addRadios(commands, view, "appearanceMenu", "appearance",
              {{Lang::text("System", "Système"), 0}, {Lang::text("Light", "Clair"), 1}, {Lang::text("Dark", "Sombre"), 2}},
              Appearance::stored(), &Commands::setAppearance);
    std::vector<Radio> opacities;
    // The value is an opacity but the title gives the transparency: 90 reads "10 %" and 40 reads
    // "60 %", while 100 gets the words for none.
    for (int value : {100, 90, 80, 70, 60, 50, 40})
        opacities.push_back({value == 100 ? Lang::text("None (opaque)", "Aucune (opaque)")
                                          : QString::number(100 - value) + QStringLiteral(" %"),
                             value});
    addRadios(commands, view, "opacityMenu", "opacity", opacities, Settings::getInt(QStringLiteral("Opacity"), 100),
              &Commands::setOpacity);
    // addRadios takes a Commands member with an int parameter, while this choice goes through the
    // free function chooseLanguage, so the same steps are written out here. A change to how radio
    // items are set up has to be made in both places.
    QMenu* language = view->addMenu(CommandTable::title("languageMenu"));
    {
        auto* exclusive = new QActionGroup(language);
        exclusive->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        // The list is a temporary that ends with the loop, so the lambda below copies the value
        // instead of keeping r.
        for (const Radio& r : {Radio{QStringLiteral("Français"), 0}, Radio{QStringLiteral("English"), 1}}) {
            QAction* item = language->addAction(r.title);
            item->setCheckable(true);
            item->setData(r.value);
            // With English running, Lang::en() is true: value 1 compares true with true and is
            // marked, value 0 compares false with true and is not.
            item->setChecked((r.value == 1) == Lang::en());
            exclusive->addAction(item);
            commands.addRadio("language", item);
            QObject::connect(item, &QAction::triggered, &commands, [&commands, value = r.value] {
                chooseLanguage(commands, value);
                commands.validateRadios();
            });
        }
    }
    // The appearance and language marks are checked again each time the View menu opens.
    QObject::connect(view, &QMenu::aboutToShow, &commands, [&commands] { commands.validateRadios(); });

    QMenu* tools = commands.toolsMenu(bar);
    tools->setTitle(Lang::text("T&ools", "&Outils"));
    // This overload of addMenu does not take ownership of the menu, unlike the one that takes a
    // title.
    bar->addMenu(tools);

    QMenu* window = menu("&Window", "F&enêtre");
    addItems(commands, window, {"minimize", "zoom"});
    new WindowMenu(window, c.window());

    // Check marks at build time.
    commands.setChecked("toggleDesktopLaunch", Settings::getBool(QStringLiteral("DesktopLaunch"), false));
    // Read from LoginItem itself and not from a stored setting, unlike the desktop launch mark
    // above.
    commands.setChecked("toggleLoginItem", LoginItem::enabled());
    commands.setChecked("toggleHidden", c.paneOptions()->showHidden());
    commands.setChecked("toggleAutoSizes", c.paneOptions()->autoSizes());
    commands.setChecked("toggleRowSelect", c.paneOptions()->rowSelect());
    commands.setChecked("toggleQueue", c.queueShown());
    // The second argument is the mark used while the setting is absent: FKeys, Plinkar and
    // UpdateCheck start checked, NavPane and LookFinder unchecked.
    commands.setChecked("toggleFKeys", Settings::getBool(QStringLiteral("FKeys"), true));
    commands.setChecked("toggleNav", Settings::getBool(QStringLiteral("NavPane"), false));
    commands.setChecked("toggleLook", Settings::getBool(QStringLiteral("LookFinder"), false));
    commands.setChecked("toggleViewer", c.paneOptions()->useViewer());
    commands.setChecked("toggleLink", Settings::getBool(QStringLiteral("Plinkar"), true));
    commands.setChecked("toggleUpdateCheck", Settings::getBool(QStringLiteral("UpdateCheck"), true));
    commands.validate();
    return bar;
}

} // namespace MenuBuilder
