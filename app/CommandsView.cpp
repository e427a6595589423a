// Commands: the switches of the View and application menus, appearance,
// language and side count, and the relaunch that applies the last two.
#include "app/AboutBox.h"
#include "app/Appearance.h"
#include "app/CommandBar.h"
#include "app/Commands.h"
#include "core/CommandTable.h"
#include "app/FunctionKeyBar.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/extras/DesktopLaunch.h"
#include "app/extras/LoginItem.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneOptions.h"
#include "pane/PaneTabs.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QSplitter>
#include <QTimer>

namespace {

// Flips the switches of the menus and keeps their check marks in step, usually by changing a
// stored setting or a shared pane option and then marking the item from the resulting state. Pane
// count and language need a restart: the new value is stored, the user is asked, and relaunch
// saves everything, starts a new instance and ends this one. If either question is declined, the
// earlier value goes back. Radio groups are marked again at the end, so they show what is really
// in force.
bool flipSetting(const char* key, bool defaultValue)
{
    const bool now = !Settings::getBool(QString::fromLatin1(key), defaultValue);
    Settings::set(QString::fromLatin1(key), now);
    return now;
}

// The restart question; true for "Restart".
bool askRestart(const QString& message)
{
    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = message;
    question.buttons = {Lang::text("Restart", "Redémarrer"), Lang::text("Cancel", "Annuler")};
    // Relies on the order of the buttons above: index 0 is Restart, and any other result counts as
    // a refusal.
    return Platform::DialogService::instance().ask(question).button == 0;
}

} // namespace

void Commands::addRadio(std::string_view group, QAction* item)
{
    // The first item added under a name creates its group.
    radios_[std::string(group)].push_back(item);
}

void Commands::markRadio(std::string_view group, int value)
{
    auto it = radios_.find(group);
    // A group that has no items yet is ignored, so marking is harmless before the menus are built.
    if (it == radios_.end())
        return;
    // An item without data reads as 0 and would be marked for the value 0, so each radio item
    // needs its own number.
    for (QAction* item : it->second)
        item->setChecked(item->data().toInt() == value);
}

void Commands::validateRadios()
{
    markRadio("appearance", Appearance::stored());
    // The language items must carry 1 for English and 0 for the other language.
    markRadio("language", Lang::en() ? 1 : 0);
}

void Commands::toggleLink()
{
    // The default counts as the current state: with nothing stored, the first use turns the strip
    // off.
    const bool shown = flipSetting("Plinkar", true);
    setChecked("toggleLink", shown);
    c_.showTitleStrip(shown);
}

void Commands::toggleUpdateCheck()
{
    setChecked("toggleUpdateCheck", flipSetting("UpdateCheck", true));
}

void Commands::setOpacity(int percent)
{
    Settings::set(QStringLiteral("Opacity"), percent);
    // Qt expects 0.0 to 1.0. The division must be in floating point: 85 gives 0.85, where 85 / 100
    // in integers would give 0.
    c_.window()->setWindowOpacity(percent / 100.0);
    markRadio("opacity", percent);
}

void Commands::toggleNav()
{
    c_.toggleNav();
    // The mark is read back from the controller, so it follows what is really shown.
    setChecked("toggleNav", c_.navShown());
}

void Commands::toggleFKeys()
{
    FunctionKeyBar* bar = c_.fkeyBar();
    if (!bar)
        return;
    // isHidden() tells the bar's own state, whereas isVisible() would also be false while the
    // whole window is hidden. A hidden bar is shown and a shown one hidden.
    bar->setVisible(bar->isHidden());
    setChecked("toggleFKeys", !bar->isHidden());
}

void Commands::toggleLook()
{
    const bool on = flipSetting("LookFinder", false);
    c_.showNav(on);
    setChecked("toggleNav", c_.navShown());
    // The bar must end up hidden when the look is on and shown when it is off. Turned on with the
    // bar visible, false != true, so it is toggled; with the bar already hidden, the two agree and
    // it is left alone. Going through toggleFKeys keeps that item's mark right too.
    if (FunctionKeyBar* bar = c_.fkeyBar(); bar && bar->isHidden() != on)
        toggleFKeys();
    setChecked("toggleLook", on);
}

void Commands::toggleQueue()
{
    c_.showQueue(!c_.queueShown());
}

void Commands::togglePreview()
{
    c_.togglePreview();
}

void Commands::toggleViewer()
{
    PaneOptions& options = *c_.paneOptions();
    options.setUseViewer(!options.useViewer());
    // This switch writes its setting itself; the pane option switches below only change the shared
    // options.
    Settings::set(QStringLiteral("Viewer"), options.useViewer());
    setChecked("toggleViewer", options.useViewer());
}

void Commands::toggleHidden()
{
    // Every pane re-filters what it holds.
    PaneOptions& options = *c_.paneOptions();
    options.setShowHidden(!options.showHidden());
    setChecked("toggleHidden", options.showHidden());
}

void Commands::toggleAutoSizes()
{
    PaneOptions& options = *c_.paneOptions();
    options.setAutoSizes(!options.autoSizes());
    setChecked("toggleAutoSizes", options.autoSizes());
}

void Commands::toggleRowSelect()
{
    PaneOptions& options = *c_.paneOptions();
    options.setRowSelect(!options.rowSelect());
    setChecked("toggleRowSelect", options.rowSelect());
}

void Commands::toggleTheme()
{
    // The choice depends on the look now in force, not on the stored value, so one press changes a
    // dark look to 1 and any other to 2. It is stored before apply(), which takes no value of its
    // own.
    Settings::set(QStringLiteral("Appearance"), Appearance::isDark() ? 1 : 2);
    Appearance::apply();
    if (c_.commandBar())
        c_.commandBar()->updateThemeButton();
    validateRadios();
}

void Commands::setAppearance(int value)
{
    Settings::set(QStringLiteral("Appearance"), value);
    Appearance::apply();
    if (c_.commandBar())
        c_.commandBar()->updateThemeButton();
    // The marks are set from the stored value, which also unmarks the item chosen before.
    validateRadios();
}

void Commands::setPaneCount(int count)
{
    // The window runs with the clamped count: asking to restart into the same
    // count would change nothing.
    if (count == int(c_.tabSets().size()))
        return;
    // Kept as the raw value; getInt would return its default of 2 when nothing is stored, and a
    // refusal would then write that 2.
    const QVariant previous = Settings::value(QStringLiteral("Panes"));
    // Stored before the question because relaunch() saves the settings and starts the new instance
    // before it returns.
    Settings::set(QStringLiteral("Panes"), count);
    const QString n = QString::number(count);
    // The same test serves both languages: 1 gives "pane" and "panneau", 2 gives "panes" and
    // "panneaux".
    const bool plural = count >= 2;
    const QString message = Lang::en()
        ? QStringLiteral("Restart to use ") + n + QStringLiteral(" pane") + (plural ? QStringLiteral("s") : QString()) + QLatin1Char('?')
        : QStringLiteral("Redémarrer pour passer à ") + n + QStringLiteral(" panneau") + (plural ? QStringLiteral("x") : QString())
              + QStringLiteral(" ?");
    // Cancel skips relaunch() altogether; relaunch() itself returns false when the quit question
    // is declined. Either way the old count is put back.
    if (!askRestart(message) || !relaunch())
        Settings::set(QStringLiteral("Panes"), previous);
    // Clicking has already moved the check mark, so it is set again from the setting: going from 2
    // to 3 and declining marks 2 once more.
    markRadio("panes", Settings::getInt(QStringLiteral("Panes"), 2));
}

void Commands::toggleLanguage()
{
    applyLanguage(!Lang::en());
}

void Commands::setLanguage(bool english)
{
    applyLanguage(english);
}

void Commands::applyLanguage(bool english)
{
    // Choosing the running language again stores nothing and asks nothing.
    if (english == Lang::en())
        return;
    Settings::set(QStringLiteral("English"), english);
    if (!askRestart(Lang::text("Restart to apply the language?", "Redémarrer pour appliquer la langue ?")) || !relaunch())
        Settings::set(QStringLiteral("English"), Lang::en());
    validateRadios();
}

bool Commands::relaunch()
{
    // The quit question comes first: declining it keeps this instance running
    // and starts no other.
    if (!c_.confirmQuit())
        return false;
    // The settings must be saved and synced before the new process starts, since it may read them
    // at once.
    c_.saveSettings();
    Settings::sync();
    Platform::DesktopServices::instance().startDetached(QCoreApplication::applicationFilePath(),
                                                        {QStringLiteral("--relaunch")}, QDir::currentPath());
    // Whether the new instance started or not, this one ends: the saved
    // settings make the next start use the new value.
    if (terminate)
        terminate();
    else
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // When the quit is posted with the zero timer, it runs only once control is back in the event
    // loop, so the caller still finishes. True tells it to keep the new value.
    return true;
}

void Commands::toggleDesktopLaunch()
{
    const bool on = flipSetting("DesktopLaunch", false);
    setChecked("toggleDesktopLaunch", on);
    // Applied after the setting has been flipped, in both directions; the explanation below
    // appears only when the switch is turned on.
    DesktopLaunch::shared().apply();
    if (!on)
        return;
    Platform::AlertRequest notice;
    notice.message = Lang::text("Double-click on the Desktop", "Double-clic sur le Bureau");
    notice.details = Lang::text(
        "Tarvelo keeps running in the background when you close its window; a double-click on an empty area of the "
        "Desktop brings it back.\n\nTo have it always ready, also check “Open Tarvelo at Login”.",
        "Tarvelo reste ouvert en arrière-plan quand vous fermez sa fenêtre ; un double-clic sur une zone vide du Bureau "
        "la fait revenir.\n\nPour qu'il soit toujours prêt, cochez aussi « Ouvrir Tarvelo à l'ouverture de session ».");
    notice.buttons = {QStringLiteral("OK")};
    Platform::DialogService::instance().ask(notice);
}

void Commands::toggleLoginItem()
{
    // Both calls return an error text on failure and an empty optional on success.
    const std::optional<QString> error = LoginItem::enabled()
        ? LoginItem::disable()
        : LoginItem::enable(LoginItem::programPath());
    if (error) {
        Platform::AlertRequest report;
        report.style = Platform::AlertRequest::Style::warning;
        report.message = Lang::text("Login item", "Ouverture de session");
        report.details = *error
            + Lang::text("\n\nYou can also add Tarvelo to the autostart folder ",
                         "\n\nVous pouvez aussi ajouter Tarvelo dans le dossier de démarrage automatique ")
            + LoginItem::folder() + QLatin1Char('.');
        report.buttons = {QStringLiteral("OK")};
        Platform::DialogService::instance().ask(report);
    }
    // Asks for the actual state again: if enabling failed, the item is left unmarked rather than
    // showing what the user wanted.
    setChecked("toggleLoginItem", LoginItem::enabled());
}

void Commands::about()
{
    AboutBox::show(c_.window());
}

QMenu* Commands::toolsMenu(QWidget* parent)
{
    auto* menu = new QMenu(Lang::text("Tools", "Outils"), parent);
    // The actions are the shared ones, and QMenu does not take ownership of them, so deleting this
    // menu leaves them intact. Each name must be in the command table, because action() returns
    // null for an unknown one.
    for (std::string_view id : {"batchRename", "search", "duplicates", "compareFolders", "checksums"})
        menu->addAction(action(id));
    menu->addSeparator();
    menu->addAction(action("network"));
    return menu;
}
