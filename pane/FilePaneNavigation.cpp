// FilePane: navigation, loading in the background, history, address box and
// watching of the shown folder.
#include "core/Archives.h"
#include "core/Favorites.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
#include "pane/ArchiveView.h"
#include "pane/HomeView.h"
#include "pane/PaneAddressBar.h"
#include "pane/NetworkMounts.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneRows.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PaneWatcher.h"
#include "pane/StatusLabel.h"
#include "platform/DesktopServices.h"
#include "platform/DetachedWork.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <pwd.h>
#include <sys/stat.h>

namespace {

std::string homeFolder() { return pathBytes(QDir::homePath()); }

} // namespace

std::string FilePane::resolve(const std::string& path)
{
    std::string p = path;
    if (!p.empty() && p[0] == '~') {
        const size_t slash = p.find('/');
        const std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::optional<std::string> home;
        if (user.empty()) {
            home = homeFolder();
        } else if (const passwd* pw = ::getpwnam(user.c_str())) {
            home = std::string(pw->pw_dir);
        }
        if (home)
            p = *home + (slash == std::string::npos ? std::string() : p.substr(slash));
    }
    if (p.empty() || p[0] != '/')
        p = '/' + p;
    return Sys::standardize(p);
}

std::string FilePane::normalize(const std::string& typed)
{
    const size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos)
        return resolve({});
    const size_t last = typed.find_last_not_of(" \t");
    return resolve(typed.substr(first, last - first + 1));
}

void FilePane::navigate(const std::string& path, bool record, const std::vector<std::string>& select)
{
    if (path == homePath) {
        navigateHome(record);
        return;
    }
    checkAndEnter({resolve(path)}, record, select, false);
}

void FilePane::navigateHome(bool record)
{
    if (record && !listing_->path().empty() && listing_->path() != homePath)
        history_.leave(listing_->path());
    ++navigateTicket_;
    waitingFor_.clear();
    watcher_->stop();
    reloadWork_->stop();
    if (sizeToken_)
        sizeToken_->cancel();
    archiveView_->showing({});
    listing_->enterHome();
    addressBar_->showName(Lang::text("Home", "Accueil"));
    applyRows({}, {}, true);
    QWidget* focus = window()->focusWidget();
    const bool listHadFocus = focus && (focus == table_ || table_->isAncestorOf(focus));
    // Hidden with the focus, the list would pass it along the window's chain,
    // possibly to the other side, which would then become the active one.
    if (listHadFocus)
        focus->clearFocus();
    split_->hide();
    // A terminal session shown in the pane stays in front of the home screen.
    if (!hasSession()) {
        homeView()->show();
        if (listHadFocus)
            homeView()->setFocus(Qt::OtherFocusReason);
    }
    homeView()->refresh();
    statusLabel_->setFullText(Lang::text("Home", "Accueil"));
    if (onPathChanged_)
        onPathChanged_();
}

FilePane::Check FilePane::check(const std::string& path)
{
    Check c{path, false, std::nullopt};
    if (path == homePath)
        return c;
    c.folder = Sys::isFolder(path);
    if (!c.folder)
        if (std::optional<Archives::Location> location = Archives::split(path))
            c.archiveFile = location->archive;
    return c;
}

void FilePane::checkAndEnter(std::vector<std::string> candidates, bool record, const std::vector<std::string>& select,
                             bool rememberAfter)
{
    // The status of a path is read in the background, always: a folder behind
    // a link may lie on a server that does not answer, a disk may be asleep.
    // Such a read may never end, so it has a thread of its own that quitting
    // does not wait for. The newest navigation wins, as loads do.
    const uint64_t ticket = ++navigateTicket_;
    DetachedWork::run(
        this,
        [candidates = std::move(candidates)] {
            Check c;
            for (const std::string& p : candidates) {
                c = check(p);
                if (c.folder || c.archiveFile)
                    break;
            }
            return c;
        },
        [this, record, select, rememberAfter, ticket](const Check& c) {
            entered(c, ticket, record, select, rememberAfter);
        });
}

void FilePane::restore(const std::string& shown, std::function<std::optional<std::string>()> find,
                       std::function<void()> gone)
{
    const uint64_t ticket = ++navigateTicket_;
    showWaiting(shown);
    DetachedWork::run(
        this,
        [find = std::move(find)] {
            const std::optional<std::string> place = find();
            return place ? std::optional<Check>(check(*place)) : std::nullopt;
        },
        [this, ticket, gone = std::move(gone)](const std::optional<Check>& c) {
            if (navigateTicket_ != ticket)
                return;
            if (c && c->there()) {
                entered(*c, ticket, true, {}, false);
                return;
            }
            stopWaiting();
            if (gone)
                gone();
        });
}

void FilePane::entered(const Check& c, uint64_t ticket, bool record, const std::vector<std::string>& select,
                       bool rememberAfter)
{
    if (navigateTicket_ != ticket)
        return;
    if (c.path == homePath) {
        navigateHome(record);
        return;
    }
    // Entering reports the new place itself; a refusal shows the pane as it was made.
    if (c.folder || c.archiveFile)
        waitingFor_.clear();
    else
        stopWaiting();
    enter(c.path, c.folder, c.archiveFile, record, select, rememberAfter);
}

void FilePane::showWaiting(const std::string& path)
{
    waitingFor_ = path;
    addressBar_->showPath(path);
    statusLabel_->setFullText(
        Lang::text("Waiting for the folder to answer…", "En attente de la réponse du dossier…"));
    if (onPathChanged_)
        onPathChanged_();
}

void FilePane::stopWaiting()
{
    if (waitingFor_.empty())
        return;
    const bool wasWaiting = waiting();
    waitingFor_.clear();
    if (!wasWaiting)
        return;
    // Nothing was entered: the pane is as it was made.
    addressBar_->showPath(listing_->path());
    statusLabel_->setFullText(QString());
    if (onPathChanged_)
        onPathChanged_();
}

void FilePane::enter(const std::string& p, bool isFolderPath, const std::optional<std::string>& archiveFile,
                     bool record, const std::vector<std::string>& select, bool rememberAfter)
{
    const bool archive = archiveFile.has_value();
    if (!isFolderPath && !archive) {
        Platform::DesktopServices::instance().beep();
        if (listing_->path() == homePath)
            addressBar_->showName(Lang::text("Home", "Accueil"));
        else
            addressBar_->showPath(listing_->path());
        if (rememberAfter && listing_->isFolder())
            remember(listing_->path());
        return;
    }
    const std::string old = listing_->path();
    if (record && !old.empty() && p != old)
        history_.leave(old);
    showList();
    // Leaving an archive stops the extractions of its members.
    archiveView_->showing(archive ? *archiveFile : std::string());
    listing_->enter(p, isFolderPath, archive);
    previousWatchTarget_ = std::exchange(watchTarget_, archive ? *archiveFile : p);
    addressBar_->showPath(p);
    if (options_->tracking() && p != old)
        Favorites::visitPath(p);
    if (sizeToken_)
        sizeToken_->cancel();
    listing_->setFilter({});
    addressBar_->clearFilter();
    watch(p, watchTarget_);
    entering_ = true;
    std::optional<std::string> revertTo;
    if (!old.empty() && old != homePath)
        revertTo = old;
    load(select, revertTo, true);
    if (onPathChanged_)
        onPathChanged_();
    if (rememberAfter && listing_->isFolder())
        remember(listing_->path());
}

void FilePane::load(const std::vector<std::string>& select, std::optional<std::string> revertTo, bool cursorOnly)
{
    loadRevert_ = revertTo;
    listing_->load(watchArmed_, [this, select, revertTo, cursorOnly](PaneListing::Loaded& loaded) {
        applyLoad(loaded, select, revertTo, cursorOnly);
    });
}

void FilePane::applyLoad(PaneListing::Loaded& r, const std::vector<std::string>& select,
                         const std::optional<std::string>& revertTo, bool cursorOnly)
{
    // Another program may have changed the folders below since their sizes
    // were taken, and no watch saw it: entering a folder measures them again,
    // their old sizes shown meanwhile.
    const bool entered = std::exchange(entering_, false);
    if (r.ok) {
        applyRows(std::move(r.rows), select, cursorOnly);
        std::vector<std::string> again = std::exchange(remeasure_, {});
        if (options_->autoSizes() && !r.archive) {
            measureListed(entered ? SizeLookup::Measure::remeasure : SizeLookup::Measure::cached);
        } else {
            // Sizes dropped while they were shown come back, for the folders still listed.
            std::erase_if(again, [this](const std::string& path) { return rowOfFolder(path) < 0; });
            // Without automatic sizes only the sizes taken earlier are measured again.
            if (entered && !r.archive)
                for (const FileItemPtr& item : shown())
                    if ((item->isDir || item->isPackage) && SizeLookup::get(item->path))
                        again.push_back(item->path);
            if (!again.empty())
                measureSizes(std::move(again),
                             entered ? SizeLookup::Measure::remeasure : SizeLookup::Measure::cached);
        }
    } else {
        Platform::DesktopServices::instance().beep();
        // A folder's line names the system's cause: a folder deleted while shown
        // reads "No such file or directory", not a refusal.
        const QString prefix = r.archive ? Lang::text("Unreadable archive: ", "Archive illisible : ")
                                         : Lang::text("Can't open folder (", "Ouverture du dossier impossible (")
                                               + r.error.message + Lang::text("): ", ") : ");
        statusLabel_->setFullText(prefix + VisibleText::path(listing_->path()));
        if (revertTo)
            returnTo(*revertTo);
    }
    emit listingApplied();
}

void FilePane::returnTo(const std::string& previous)
{
    listing_->revert(previous);
    watchTarget_ = previousWatchTarget_;
    archiveView_->showing(shownArchive());
    addressBar_->showPath(listing_->path());
    watch(listing_->path(), watchTarget_);
    if (onPathChanged_)
        onPathChanged_();
}

void FilePane::showLoading(int64_t count)
{
    QString text = Lang::text("Loading…", "Chargement…");
    if (count >= 0)
        text += u' ' + Fmt::count(count) + u' ' + Lang::plural(count, "item", "items", "élément", "éléments");
    statusLabel_->setFullText(text);
}

bool FilePane::stopLoading()
{
    if (!listing_->isLoading())
        return false;
    listing_->stop();
    if (loadRevert_) {
        // The rows on screen are still the previous folder's.
        returnTo(*std::exchange(loadRevert_, std::nullopt));
        updateStatus();
    } else if (shown().empty() && !listing_->isHome()) {
        // Nothing was read here: no count would be true.
        statusLabel_->setFullText(Lang::text("Loading stopped", "Chargement interrompu"));
    } else {
        // A reload: the rows are the folder's as last read.
        updateStatus();
    }
    return true;
}

void FilePane::reload()
{
    if (listing_->path() == homePath) {
        homeView()->refresh();
        return;
    }
    if (listing_->path().empty())
        return;
    const PaneSelection::Kept kept = selection_->kept();
    load(kept.names, std::nullopt, kept.cursorOnly);
}

void FilePane::reloadSelecting(const std::vector<std::string>& select)
{
    if (listing_->path().empty() || listing_->path() == homePath)
        return;
    load(select, std::nullopt, false);
}

void FilePane::refresh()
{
    // Every size below the shown folder may be stale; those it showed come back
    // after the listing (one pass over the cache, however many there are).
    dropSizes({listing_->path()});
    reload();
}

void FilePane::goBack()
{
    const std::string old = listing_->path();
    const std::optional<std::string> target = history_.goBack(old);
    if (!target) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    navigate(*target, false, {Sys::lastComponent(old)});
}

void FilePane::goForward()
{
    const std::optional<std::string> target = history_.goForward(listing_->path());
    if (!target) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    navigate(*target, false, {});
}

void FilePane::goUp()
{
    if (listing_->path() == homePath || listing_->path().empty() || listing_->path() == "/")
        return;
    const std::string parent = Sys::parent(listing_->path());
    if (parent == listing_->path())
        return;
    navigate(parent, true, {Sys::lastComponent(listing_->path())});
}

void FilePane::addressEntered(const std::string& typed)
{
    // A path that cannot be entered keeps the folder shown, which is then the
    // one remembered; archive paths and the home screen are never remembered.
    if (typed == homePath) {
        navigate(typed, true, {});
    } else {
        // Spaces and tabs at the ends of typed text are usually stray, but a
        // name may begin or end with them: the path as typed wins when it
        // exists, then without what precedes its start, then trimmed.
        std::vector<std::string> candidates;
        const size_t start = typed.find_first_not_of(" \t");
        for (const std::string& p : {resolve(typed), resolve(typed.substr(std::min(start, typed.size()))),
                                     normalize(typed)})
            if (std::find(candidates.begin(), candidates.end(), p) == candidates.end())
                candidates.push_back(p);
        checkAndEnter(std::move(candidates), true, {}, true);
    }
    focusList();
}

void FilePane::remember(const std::string& path)
{
    addressBar_->setAddresses(PaneHistory::remember(path));
    addressBar_->showPath(path);
}

void FilePane::watch(const std::string& path, const std::string& target)
{
    watcher_->stop();
    touched_.clear();
    watchArmed_ = {};
    // inotify does not see changes made by other machines on a network file
    // system, and arming it there could block on the server.
    if (NetworkMounts::isRemote(path) || NetworkMounts::isRemote(target))
        return;
    // Changes inside an archive are changes of the archive file (`target`).
    watchArmed_ = watcher_->watchSoon(target);
}

bool FilePane::isWatching() const { return watcher_->isWatching(); }

bool FilePane::reloadPending() const { return reloadWork_->isActive(); }

void FilePane::scheduleReload()
{
    reloadWork_->start();
}
