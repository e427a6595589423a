// Commands: the tool windows of the Tools menu.
#include "app/Commands.h"

#include "app/CommandBar.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/PopupMenus.h"
#include "core/Favorites.h"
#include "core/Settings.h"
#include "pane/NavPane.h"
#include "platform/DesktopServices.h"
#include "core/Lang.h"
#include "pane/FilePane.h"
#include "platform/DialogService.h"
#include "tools/ChecksumTool.h"
#include "tools/CompareTool.h"
#include "tools/DuplicatesTool.h"
#include "tools/RenameTool.h"
#include "tools/SearchTool.h"
#include "transfer/TransferQueue.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <algorithm>

// Opens the tool windows and pop-up menus for what the active pane shows, and runs the favourites
// and checksum column commands. The tools that scan folders pass their panes through toolRoot
// first, which beeps and refuses anything but a real folder. Callbacks given to the tool windows
// may run after the command has returned, so they hold a QPointer and test it before use. Search
// and duplicates send a chosen path back through revealPath, and the comparison hands its jobs to
// the controller's transfer queue.
void Commands::checksums()
{
    if (FilePane* pane = active())
        ChecksumTool::show(pane->selectedPaths());
}

void Commands::batchRename()
{
    FilePane* pane = active();
    if (!pane)
        return;
    // The pane the names came from is reloaded after the rename, while it exists.
    QPointer<FilePane> source(pane);
    RenameTool::show(
        pane->selectedPaths(),
        [source] {
            if (source)
                source->reload();
        },
        pane);
}

// The order of the tests matters: null is ruled out before the pane is used, and an empty path
// before front(), which is undefined on an empty string. "/home" can pass, "docs" cannot.
bool Commands::toolRoot(const FilePane* pane) const
{
    // The home screen ("::home"), an empty path and the inside of an archive are
    // no folders to scan; a relative root would be read from the working folder.
    const bool folder = pane && !pane->path().empty() && pane->path().front() == '/'
                        && pane->path() != FilePane::homePath && !pane->inArchive();
    if (!folder)
        Platform::DesktopServices::instance().beep();
    return folder;
}

void Commands::search()
{
    FilePane* pane = active();
    if (!toolRoot(pane))
        return;
    QPointer<Commands> self(this);
    // The hidden-files option is passed as a function, so the tool gets the value current at each
    // call, not the one from when the window opened.
    SearchTool::show(
        pane->path(),
        [self](const std::string& path) {
            if (self)
                self->revealPath(path);
        },
        [options = c_.paneOptions()] { return options->showHidden(); });
}

void Commands::duplicates()
{
    FilePane* pane = active();
    FilePane* other = c_.otherPane();
    // Evaluation stops at the first pane that fails, so two unsuitable panes give one beep.
    if (!pane || !other || !toolRoot(pane) || !toolRoot(other))
        return;
    std::vector<std::string> roots = {pane->path(), other->path()};
    // std::unique drops only neighbouring duplicates, hence the sort. Two panes on /a leave a
    // single root, so the folder is listed and searched once.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    Platform::AlertRequest question;
    question.message = Lang::text("Find duplicates?", "Chercher les doublons ?");
    QStringList lines;
    for (const std::string& root : roots)
        lines << QString::fromUtf8(root.data(), qsizetype(root.size()));
    question.details = lines.join(QLatin1Char('\n'));
    question.buttons = {Lang::text("Search", "Chercher"), Lang::text("Cancel", "Annuler")};
    // The answer is the index into the buttons above: 0 is Search, and any other result gives up.
    if (Platform::DialogService::instance().ask(question).button != 0)
        return;
    QPointer<Commands> self(this);
    DuplicatesTool::show(roots, [self](const std::string& path) {
        if (self)
            self->revealPath(path);
    });
}

void Commands::compareFolders()
{
    FilePane* pane = active();
    FilePane* other = c_.otherPane();
    if (!pane || !other)
        return;
    // Equal paths skip the folder test, so two panes on the home screen get the notice below and
    // not a beep. Past that notice the paths differ and both are real folders.
    if (pane->path() != other->path() && (!toolRoot(pane) || !toolRoot(other)))
        return;
    if (pane->path() == other->path()) {
        Platform::AlertRequest notice;
        notice.message = Lang::text("Compare folders", "Comparer les dossiers");
        notice.details = Lang::text("Both panes show the same folder.", "Les deux panneaux montrent le même dossier.");
        notice.buttons = {QStringLiteral("OK")};
        Platform::DialogService::instance().ask(notice);
        return;
    }
    QPointer<MainController> controller(&c_);
    CompareTool::show(pane->path(), other->path(),
                      [controller](JobKind kind, std::vector<std::string> sources, std::string destination,
                                   TransferAnchors anchors) -> TransferJobPtr {
                          // If the controller is gone, the comparison window gets a null job and
                          // nothing is queued.
                          if (!controller)
                              return nullptr;
                          return controller->transferQueue()->enqueue(kind, std::move(sources), std::move(destination),
                                                                      std::move(anchors));
                      });
}

void Commands::showPopup(std::string_view id, QWidget* button)
{
    // The volumes menu is opened by its own function; popupReady is not emitted from here for it.
    if (id == "showVolumesMenu")
        return PopupMenus::showVolumes(*this, button);
    QWidget* parent = button ? button : static_cast<QWidget*>(c_.window());
    QMenu* menu = nullptr;
    if (id == "showSmartFavorites")
        menu = PopupMenus::smartFavorites(*this, parent);
    else if (id == "showFavorites")
        menu = PopupMenus::favorites(*this, parent);
    else if (id == "showChecksumMenu")
        menu = PopupMenus::checksums(*this, parent);
    else if (id == "showToolsMenu") {
        menu = toolsMenu(parent);
        // toolsMenu leaves the menu's lifetime to its caller. Without this attribute each opening
        // would leave one more menu attached to the parent.
        menu->setAttribute(Qt::WA_DeleteOnClose);
    }
    // An unknown name has built no menu, so nothing is announced or opened.
    if (!menu)
        return;
    emit popupReady(menu);
    if (button)
        CommandBar::popUp(menu, button);
    else
        menu->popup(QCursor::pos());
}

void Commands::clearSmartFavorites()
{
    // The "Visits" value is replaced by an invalid QVariant, not by an empty list.
    Settings::set(QStringLiteral("Visits"), QVariant());
}

void Commands::toggleFavorite()
{
    FilePane* pane = active();
    if (!pane || pane->path().empty())
        return;
    Favorites::togglePath(pane->path());
    // The navigation pane may not exist; when it does, it is refreshed after the change so that it
    // can show the new state.
    if (NavPane* nav = c_.navPane())
        nav->refresh();
}

void Commands::checksumColumn(const QVariant& kind)
{
    FilePane* pane = active();
    if (!pane)
        return;
    // The type must be exactly QString: an invalid QVariant or a number falls back to SHA-256,
    // even if it could be converted to text.
    const bool text = kind.typeId() == QMetaType::QString;
    pane->computeChecksums(text ? kind.toString() : QStringLiteral("SHA-256"));
}
