// Commands: the commands on the active pane, the sides' tabs and the files.
#include "app/Commands.h"

#include "app/MainController.h"
#include "app/MainWindow.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/Places.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

// Carries out the commands on panes, tabs and files by looking up the active pane at the moment of
// the call and handing it the work. With no active pane a command does nothing. Commands that
// involve two panes also ask the controller for the other one, and tab commands go through
// activeSide, which searches each tab set for the active pane. Navigation, selection and deletion
// themselves are done by the pane, while revealing, properties and the terminal go to the desktop
// services.
PaneTabs* Commands::activeSide() const
{
    FilePane* pane = active();
    for (PaneTabs* set : c_.tabSets()) {
        const auto& panes = set->panes();
        if (std::find(panes.begin(), panes.end(), pane) != panes.end())
            return set;
    }
    // Reached when no tab set holds the active pane, or there is no active pane: the first side
    // stands in, and null comes back only when there are no sides at all.
    return c_.tabSets().empty() ? nullptr : c_.tabSets().front();
}

void Commands::newFolder()
{
    if (FilePane* pane = active())
        pane->newFolder();
}

void Commands::rename()
{
    if (FilePane* pane = active())
        pane->beginRename();
}

void Commands::trash()
{
    // Shift-clicking the bar's button (or holding Shift on the menu) deletes for good.
    if (FilePane* pane = active())
        pane->deleteSelected(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
}

// Passes the same flag that trash() passes while Shift is held, whatever keys are down now.
void Commands::deletePermanently()
{
    if (FilePane* pane = active())
        pane->deleteSelected(true);
}

void Commands::computeSizes()
{
    if (FilePane* pane = active())
        pane->computeSizes(true);
}

void Commands::openSelection()
{
    if (FilePane* pane = active())
        pane->openSelected();
}

void Commands::goUp()
{
    if (FilePane* pane = active())
        pane->goUp();
}

void Commands::goBack()
{
    if (FilePane* pane = active())
        pane->goBack();
}

void Commands::goForward()
{
    if (FilePane* pane = active())
        pane->goForward();
}

void Commands::reload()
{
    if (FilePane* pane = active())
        pane->refresh();
}

void Commands::invertSelection()
{
    if (FilePane* pane = active())
        pane->invertSelection();
}

// Only the source pane is given; the destination is left to the controller's transfer.
void Commands::copyToOther()
{
    if (FilePane* pane = active())
        c_.transfer(JobKind::copy, pane);
}

void Commands::moveToOther()
{
    if (FilePane* pane = active())
        c_.transfer(JobKind::move, pane);
}

void Commands::switchPaneAction()
{
    FilePane* other = c_.otherPane();
    if (!other)
        return;
    // The other pane becomes active before it takes the keyboard, so commands that follow act on
    // the pane with the focus.
    c_.setActive(other);
    other->focusList();
}

void Commands::newTab()
{
    FilePane* pane = active();
    PaneTabs* side = activeSide();
    if (!pane || !side)
        return;
    // The new tab opens on the folder of the active pane, in the tab set that holds it.
    FilePane* made = side->newTab(pane->path());
    made->activate();
    // The active pane is asked for again because activating the tab can change it; `pane` still
    // points to the tab that was active before.
    if (FilePane* now = active())
        now->focusList();
}

void Commands::nextTab()
{
    if (PaneTabs* side = activeSide())
        side->cycle(1);
}

void Commands::prevTab()
{
    if (PaneTabs* side = activeSide())
        side->cycle(-1);
}

void Commands::swapPanes()
{
    FilePane* pane = active();
    FilePane* other = c_.otherPane();
    if (!pane || !other || other == pane)
        return;
    // Both paths are copied before either pane moves. With /a and /b, reading pane->path() after
    // the first navigate could already give /b, and both panes would end up there.
    const std::string mine = pane->path();
    const std::string theirs = other->path();
    pane->navigate(theirs, true, {});
    other->navigate(mine, true, {});
}

void Commands::syncOther()
{
    FilePane* pane = active();
    FilePane* other = c_.otherPane();
    // The active pane stays where it is; the other one comes to its folder.
    if (pane && other)
        other->navigate(pane->path(), true, {});
}

void Commands::selectAllRows()
{
    if (FilePane* pane = active()) {
        pane->selectAll();
        pane->focusList();
    }
}

void Commands::focusAddress()
{
    FilePane* pane = active();
    if (pane)
        pane->focusAddress();
}

void Commands::focusFilter()
{
    FilePane* pane = active();
    if (pane)
        pane->focusFilter();
}

void Commands::reveal()
{
    FilePane* pane = active();
    if (!pane)
        return;
    std::vector<std::string> paths = pane->selectedPaths();
    // With nothing selected, the pane's own folder is revealed instead.
    if (paths.empty())
        paths = {pane->path()};
    Platform::DesktopServices::instance().reveal(paths);
}

void Commands::revealFolder()
{
    FilePane* pane = active();
    // The home screen's pseudo-path names no folder: nothing opens.
    if (!pane || pane->path().empty() || pane->path().front() != '/')
        return;
    Platform::DesktopServices::instance().openUrl(QUrl(Platform::fileUri(pane->path())));
}

void Commands::getInfo()
{
    FilePane* pane = active();
    if (!pane)
        return;
    const std::vector<std::string> paths = pane->selectedPaths();
    // Unlike reveal(), an empty selection ends the command; the pane's folder is not used in its
    // place.
    if (paths.empty())
        return;
    // Without a file manager answering, the item's folder opens with the item selected.
    Platform::DesktopServices::instance().showProperties(
        paths, [](const std::string& path) { Platform::DesktopServices::instance().reveal({path}); });
}

// Goes to whatever path it is given, so one body can serve several places.
void Commands::goHome(const std::string& path)
{
    if (FilePane* pane = active())
        pane->navigate(path, true, {});
}

void Commands::goHomePage()
{
    if (FilePane* pane = active()) {
        pane->navigate(FilePane::homePath, true, {});
        pane->focusList();
    }
}

void Commands::goVolumes()
{
    // The mount table is read on a worker, as every list of places is.
    Background::run(
        this, [] { return Places::volumesFolder(); },
        [this](const std::optional<std::string>& folder) {
            // The pane is looked up when the answer arrives, so the folder opens in the pane that
            // is active then, not the one active when the command was started.
            FilePane* pane = active();
            if (!pane)
                return;
            if (folder) {
                pane->navigate(*folder, true, {});
                return;
            }
            // No folder holds the volumes: the pane goes to the home screen first, and only then
            // is its disks section brought into view.
            pane->navigate(FilePane::homePath, true, {});
            pane->homeView()->revealSection(HomeView::disksSection);
            pane->focusList();
        });
}

void Commands::openTerminal()
{
    if (FilePane* pane = active())
        Platform::DesktopServices::instance().openTerminal(pane->path());
}

void Commands::revealPath(const std::string& path)
{
    FilePane* pane = active();
    if (!pane)
        return;
    const size_t slash = path.find_last_of('/');
    // "/a/b.txt" splits into "/a" and "b.txt". For "/b.txt" the slash is at 0 and substr would
    // give an empty parent, so "/" is used. A path without a slash serves as both parent and name.
    const std::string parent = slash == std::string::npos ? path : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    pane->navigate(parent, true, {name});
    // The request can come from another window, so the main window is raised before its list takes
    // the keyboard.
    c_.bringToFront();
    pane->focusList();
}
