/*
 * Maps command ids to the code that carries them out. The constructor defines each id once;
 * define() stores its body and, if the command table knows the id, adds an action with its title
 * and keys to the main window. Menu items, keys and bar buttons all end in run(), which looks up
 * the body by id. Editing commands go first to the text field that has the focus and otherwise to
 * the active pane, and validate() switches off certain actions while text is being edited.
 */
#include "app/Commands.h"

#include "core/CommandTable.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/Places.h"
#include "platform/DesktopServices.h"
#include "tools/NetworkTool.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTextEdit>

namespace {

// Commands whose keys a text being edited needs for itself.
constexpr std::string_view textGuarded[] = {"trash", "openSelection", "goUp", "rename", "invertSelection"};

// Commands that show a check mark. An id listed here needs an entry in the command table too,
// since without an action there is nothing to check.
constexpr std::string_view switches[] = {
    "toggleDesktopLaunch", "toggleLoginItem", "toggleHidden", "toggleAutoSizes", "toggleRowSelect", "toggleQueue",
    "toggleFKeys",         "toggleNav",       "toggleLook",   "toggleViewer",    "toggleLink",      "toggleUpdateCheck"};

// Gives the field where typing goes, or null for another kind of widget and for a null one. An
// editable combo box takes the focus in place of its inner line edit, so it is asked for that; a
// fixed one has no text to edit.
QLineEdit* lineEditOf(QWidget* w)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    return nullptr;
}

} // namespace

// The controller is the parent and so deletes this object. Its window must exist before this runs,
// as define() attaches the actions to it.
Commands::Commands(MainController& controller) : QObject(&controller), c_(controller)
{
    define("newFolder", [this] { newFolder(); });
    define("newTab", [this] { newTab(); });
    define("closeTab", [this] { c_.closeTab(); });
    define("openSelection", [this] { openSelection(); });
    define("rename", [this] { rename(); });
    define("trash", [this] { trash(); });
    define("deletePermanently", [this] { deletePermanently(); });
    define("getInfo", [this] { getInfo(); });
    define("reveal", [this] { reveal(); });
    define("openTerminal", [this] { openTerminal(); });
    define("terminalInPane", [this] { c_.terminalInPane(); });
    define("cut", [this] { editCut(); });
    define("copy", [this] { editCopy(); });
    define("paste", [this] { editPaste(); });
    define("selectAll", [this] { editSelectAll(); });
    define("invertSelection", [this] { invertSelection(); });
    define("focusFilter", [this] { focusFilter(); });
    define("copyToOther", [this] { copyToOther(); });
    define("moveToOther", [this] { moveToOther(); });
    define("computeSizes", [this] { computeSizes(); });
    define("swapPanes", [this] { swapPanes(); });
    define("syncOther", [this] { syncOther(); });
    define("switchPaneAction", [this] { switchPaneAction(); });
    define("goBack", [this] { goBack(); });
    define("goForward", [this] { goForward(); });
    define("goUp", [this] { goUp(); });
    define("focusAddress", [this] { focusAddress(); });
    define("goHomePage", [this] { goHomePage(); });
    // The places are computed once, when the commands are made.
    for (const auto& [id, path] : places())
        define(id, [this, path = path] { goHome(path); });
    // The volumes' folder depends on what is mounted when the item is chosen.
    define("goPlaceVolumes", [this] { goVolumes(); });
    define("nextTab", [this] { nextTab(); });
    define("prevTab", [this] { prevTab(); });
    define("toggleHidden", [this] { toggleHidden(); });
    define("toggleAutoSizes", [this] { toggleAutoSizes(); });
    define("toggleRowSelect", [this] { toggleRowSelect(); });
    define("toggleQueue", [this] { toggleQueue(); });
    define("toggleFKeys", [this] { toggleFKeys(); });
    define("togglePreview", [this] { togglePreview(); });
    define("toggleNav", [this] { toggleNav(); });
    define("toggleLook", [this] { toggleLook(); });
    define("toggleViewer", [this] { toggleViewer(); });
    define("toggleLink", [this] { toggleLink(); });
    define("toggleUpdateCheck", [this] { toggleUpdateCheck(); });
    define("reload", [this] { reload(); });
    define("about", [this] { about(); });
    define("toggleDesktopLaunch", [this] { toggleDesktopLaunch(); });
    define("toggleLoginItem", [this] { toggleLoginItem(); });
    // The handler is looked up when the command runs, because the application delegate sets it
    // only after the commands are made. Until then the command does nothing.
    define("quit", [this] {
        if (quit)
            quit();
    });
    define("revealFolder", [this] { revealFolder(); });
    define("selectAllRows", [this] { selectAllRows(); });
    define("toggleLanguage", [this] { toggleLanguage(); });
    define("toggleTheme", [this] { toggleTheme(); });
    // Acts on whichever window is active, which may be a tool window; with none active nothing
    // happens. "zoom" works the same way.
    define("minimize", [] {
        if (QWidget* w = QApplication::activeWindow())
            w->showMinimized();
    });
    define("zoom", [] {
        if (QWidget* w = QApplication::activeWindow())
            w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    define("checksums", [this] { checksums(); });
    define("batchRename", [this] { batchRename(); });
    define("search", [this] { search(); });
    define("duplicates", [this] { duplicates(); });
    define("compareFolders", [this] { compareFolders(); });
    // A mount found in the network window is shown in the active pane.
    define("network", [this] {
        // The callback may come long after this call, when the commands could be gone. The guarded
        // pointer then reads as null and the folder is ignored.
        QPointer<Commands> self(this);
        NetworkTool::show([self](const std::string& folder) {
            FilePane* pane = self ? self->active() : nullptr;
            if (!pane)
                return;
            pane->navigate(folder, true, {});
            pane->focusList();
        });
    });
    // Chosen from a menu or by a key, these have no button to open under, hence the null; the
    // command bar calls showPopup() itself with its button.
    for (std::string_view id :
         {"showChecksumMenu", "showVolumesMenu", "showSmartFavorites", "showFavorites", "showToolsMenu"})
        define(id, [this, id] { showPopup(id, nullptr); });

    // Must follow the definitions above, since action() finds nothing before them.
    for (std::string_view id : switches)
        if (QAction* a = action(id))
            a->setCheckable(true);

    // Checked at each change of focus, so the actions are already on or off when the next key is
    // pressed.
    connect(qApp, &QApplication::focusChanged, this, [this] { validate(); });
}

// An id missing from the command table still gets a body, so run() can start it, but no action and
// no key. Defining an id again replaces its body and keeps the action it has.
void Commands::define(std::string_view id, std::function<void()> body)
{
    bodies_[std::string(id)] = std::move(body);
    const CommandSpec* spec = CommandTable::find(id);
    if (!spec || actions_.count(id))
        return;
    auto* a = new QAction(CommandTable::title(id), c_.window());
    // Titles are our own texts; an ampersand is shown, never a mnemonic.
    a->setText(a->text().replace(QLatin1Char('&'), QLatin1String("&&")));
    // A command can have several keys; each one triggers the same action.
    a->setShortcuts(spec->keys);
    // The keys work in the main window only, never in the viewer or a tool window.
    a->setShortcutContext(Qt::WindowShortcut);
    a->setShortcutVisibleInContextMenu(true);
    // A key works only if its action belongs to a widget of the window; adding it here makes the
    // key work even if no menu holds the action.
    c_.window()->addAction(a);
    actions_.emplace(std::string(id), a);
    // The action keeps the id, not the body, so it runs whatever body is stored at that time. The
    // id is copied, as the view passed in may not last.
    connect(a, &QAction::triggered, this, [this, key = std::string(id)] { run(key); });
}

// Null for an id without an action, so callers check the result.
QAction* Commands::action(std::string_view id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// An unknown id or an empty body is passed over in silence. The action's enabled state is not
// looked at: a bar button runs its command even while validate() has the action switched off.
void Commands::run(std::string_view id)
{
    auto it = bodies_.find(id);
    if (it != bodies_.end() && it->second)
        it->second();
}

void Commands::setChecked(std::string_view id, bool on)
{
    // Changing the mark in code does not send triggered(), so the command's body does not run
    // again from here.
    if (QAction* a = action(id))
        a->setChecked(on);
}

bool Commands::isChecked(std::string_view id) const
{
    QAction* a = action(id);
    return a && a->isChecked();
}

bool Commands::editingText() const
{
    // The window's own focus widget, not the application's: a text field in another window does
    // not count.
    QWidget* focus = c_.window() ? c_.window()->focusWidget() : nullptr;
    if (!focus)
        return false;
    return lineEditOf(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
           || qobject_cast<QAbstractSpinBox*>(focus);
}

void Commands::validate()
{
    const bool editing = editingText();
    // A disabled action gives up its key, which then reaches the text field. Without this, the
    // "trash" key pressed while a name is typed would act on the files and not on the text.
    for (std::string_view id : textGuarded)
        if (QAction* a = action(id))
            a->setEnabled(!editing);
}

FilePane* Commands::active() const
{
    return c_.activePane();
}

void Commands::editCut()
{
    // May be null when nothing has the focus; the casts below then fail and the pane gets the
    // command. QTextEdit and QPlainTextEdit are unrelated classes, so each needs its own test. The
    // other editing commands follow the same order.
    QWidget* focus = c_.window()->focusWidget();
    if (QLineEdit* line = lineEditOf(focus))
        return line->cut();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return text->cut();
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus))
        return text->cut();
    // `true` marks the copied files as cut; editCopy() passes false.
    if (FilePane* pane = active())
        pane->copySelection(true);
}

void Commands::editCopy()
{
    QWidget* focus = c_.window()->focusWidget();
    if (QLineEdit* line = lineEditOf(focus))
        return line->copy();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return text->copy();
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus))
        return text->copy();
    if (FilePane* pane = active())
        pane->copySelection(false);
}

void Commands::editPaste()
{
    QWidget* focus = c_.window()->focusWidget();
    if (QLineEdit* line = lineEditOf(focus))
        return line->paste();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return text->paste();
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus))
        return text->paste();
    // Reached only when no text field has the focus, so pasting into the address or filter field
    // never creates files.
    if (FilePane* pane = active())
        pane->paste();
}

void Commands::editSelectAll()
{
    QWidget* focus = c_.window()->focusWidget();
    if (QLineEdit* line = lineEditOf(focus))
        return line->selectAll();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return text->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus))
        return text->selectAll();
    // Selects rows only when no text field has the focus; the bar's button uses "selectAllRows", a
    // command of its own.
    if (FilePane* pane = active())
        pane->selectAll();
}

// Pairs each id with its folder for the constructor, which defines one command per pair. The ids
// are views of string literals and so stay valid after the list is gone.
std::vector<std::pair<std::string_view, std::string>> Commands::places()
{
    const std::string home = QDir::homePath().toStdString();
    auto standard = [&](QStandardPaths::StandardLocation where, const char* fallback) {
        const QString found = QStandardPaths::writableLocation(where);
        // For a home of /home/user and no known desktop folder this gives /home/user/Desktop. The
        // fallback has to begin with a slash, as nothing is put in between.
        return found.isEmpty() ? home + fallback : found.toStdString();
    };
    // `Places::folders` can be set to supply other folders; when it is empty, the user's own are
    // taken.
    const Places::Folders folders = Places::folders ? Places::folders() : Places::userFolders();
    return {
        {"goPlaceHome", home},
        {"goPlaceDesktop", standard(QStandardPaths::DesktopLocation, "/Desktop")},
        {"goPlaceDocuments", standard(QStandardPaths::DocumentsLocation, "/Documents")},
        {"goPlaceDownloads", standard(QStandardPaths::DownloadLocation, "/Downloads")},
        {"goPlaceApplications", folders.applications},
    };
}
