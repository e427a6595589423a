// FilePane: navigation, loading in the background, history, address box and
// watching of the shown folder.
#include "core/Archives.h"
#include "core/Favorites.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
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
#include "platform/Background.h"
#include "platform/DesktopServices.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <pwd.h>
#include <sys/stat.h>

namespace {

std::string homeFolder() { return pathBytes(QDir::homePath()); }

// Runs `step` now, unless another step already ran in this pass over the
// queued events: then in the next pass. Both sides opening large folders at
// once would otherwise apply both listings, and then paint both, while the
// window system's messages wait for the whole pass.
void oncePerPass(std::function<void()> step)
{
    static bool taken = false;
    if (taken) {
        Background::post(qApp, [step = std::move(step)]() mutable { oncePerPass(std::move(step)); });
        return;
    }
    taken = true;
    // Queued now, it runs in the next pass, ahead of any step put off to it.
    Background::post(qApp, [] { taken = false; });
    step();
}

} // namespace

struct FilePane::LoadResult {
    Result<FileItems> items = FileItems(); // or why the folder could not be listed
    PaneRows::NameRanks ranks;
    std::vector<uint32_t> order;
    FileItems rows; // the items in `order`, gathered here: in sorted order every
                    // copy is a cache miss, which a large folder would pay on the main thread
    int folders = 0;
    int sized = 0; // folders and packages
    PaneRows::Params params;
    bool archive = false;
    std::string damage; // a damaged archive: libarchive's text
};

std::string FilePane::normalize(const std::string& typed)
{
    size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos)
        first = typed.size();
    size_t last = typed.find_last_not_of(" \t");
    std::string p = last == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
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

void FilePane::navigate(const std::string& path, bool record, const std::vector<std::string>& select)
{
    if (path == homePath) {
        navigateHome(record);
        return;
    }
    checkAndEnter(normalize(path), record, select, false);
}

void FilePane::navigateHome(bool record)
{
    if (record && !currentPath.empty() && currentPath != homePath)
        history_.leave(currentPath);
    ++navigateTicket_;
    watcher_->stop();
    reloadWork_->stop();
    if (sizeToken)
        sizeToken->cancel();
    ++generation;
    currentPath = homePath;
    currentInArchive_ = false;
    currentIsFolder_ = false;
    addressBar_->showName(Lang::text("Home", "Accueil"));
    items.clear();
    itemRanks_.clear();
    applyOrder({}, {}, true);
    QWidget* focus = window()->focusWidget();
    const bool listHadFocus = focus && (focus == table || table->isAncestorOf(focus));
    // Hidden with the focus, the list would pass it along the window's chain,
    // possibly to the other side, which would then become the active one.
    if (listHadFocus)
        focus->clearFocus();
    split->hide();
    // A terminal session shown in the pane stays in front of the home screen.
    if (!sessionBox) {
        homeView()->show();
        if (listHadFocus)
            homeView()->setFocus(Qt::OtherFocusReason);
    }
    homeView()->refresh();
    statusLabel->setFullText(Lang::text("Home", "Accueil"));
    if (onPathChanged)
        onPathChanged();
}

void FilePane::checkAndEnter(const std::string& p, bool record, const std::vector<std::string>& select,
                             bool rememberAfter)
{
    // The status of a path is read in the background, always: a folder behind
    // a link may lie on a server that does not answer, a disk may be asleep.
    // The newest navigation wins, as loads do.
    const uint64_t ticket = ++navigateTicket_;
    struct Check {
        bool folder = false;
        std::optional<std::string> archiveFile;
    };
    Background::run(
        this,
        [p] {
            Check c;
            c.folder = Sys::isFolder(p);
            if (!c.folder)
                if (std::optional<Archives::Location> location = Archives::split(p))
                    c.archiveFile = location->archive;
            return c;
        },
        [this, p, record, select, rememberAfter, ticket](const Check& c) {
            if (navigateTicket_ == ticket)
                enter(p, c.folder, c.archiveFile, record, select, rememberAfter);
        });
}

void FilePane::enter(const std::string& p, bool isFolderPath, const std::optional<std::string>& archiveFile,
                     bool record, const std::vector<std::string>& select, bool rememberAfter)
{
    const bool archive = archiveFile.has_value();
    if (!isFolderPath && !archive) {
        Platform::DesktopServices::instance().beep();
        if (currentPath == homePath)
            addressBar_->showName(Lang::text("Home", "Accueil"));
        else
            addressBar_->showPath(currentPath);
        if (rememberAfter && currentIsFolder_)
            remember(currentPath);
        return;
    }
    const std::string old = currentPath;
    previousInArchive_ = currentInArchive_;
    if (record && !old.empty() && p != old)
        history_.leave(old);
    showList();
    currentPath = p;
    currentInArchive_ = archive;
    currentIsFolder_ = isFolderPath;
    previousWatchTarget_ = std::exchange(watchTarget_, archive ? *archiveFile : p);
    addressBar_->showPath(p);
    if (options_->tracking() && p != old)
        Favorites::visitPath(p);
    if (sizeToken)
        sizeToken->cancel();
    filterText.clear();
    addressBar_->clearFilter();
    watch(p, watchTarget_);
    std::optional<std::string> revertTo;
    if (!old.empty() && old != homePath)
        revertTo = old;
    ++generation;
    load(p, select, revertTo, true);
    if (onPathChanged)
        onPathChanged();
    if (rememberAfter && currentIsFolder_)
        remember(currentPath);
}

void FilePane::load(const std::string& path, const std::vector<std::string>& select,
                    std::optional<std::string> revertTo, bool cursorOnly)
{
    const int64_t gen = generation;
    const PaneRows::Params params{filterText, options_->showHidden(), sortKey, sortAscending};
    Background::run(
        this,
        [path, params, list = lister_, armed = watchArmed_] {
            // A change made while the folder is read must be heard: the watch
            // is set up first.
            if (armed.valid())
                armed.wait_for(std::chrono::seconds(5));
            LoadResult r;
            r.params = params;
            if (std::optional<Archives::Location> location = Archives::split(path)) {
                r.archive = true;
                // An archive's failure is told by the archive's own line, not by this error.
                std::optional<FileItems> members = Archives::list(location->archive, location->inner, &r.damage);
                r.items = members ? Result<FileItems>(std::move(*members)) : Result<FileItems>(SysError());
            } else {
                r.items = list(path);
            }
            if (r.items) {
                // Keys and the first sort are made here, so a folder of 100,000
                // items costs the main thread only the swap of the rows.
                r.ranks = PaneRows::nameRanks(*r.items);
                r.order = PaneRows::build(*r.items, r.ranks, params);
                r.rows = PaneRows::gather(*r.items, r.order);
                for (const FileItemPtr& item : r.rows) {
                    r.folders += item->isDir ? 1 : 0;
                    r.sized += item->isDir || item->isPackage ? 1 : 0;
                }
            }
            return r;
        },
        [this, gen, select, revertTo, cursorOnly](LoadResult&& loaded) {
            auto r = std::make_shared<LoadResult>(std::move(loaded));
            oncePerPass([weak = QPointer<FilePane>(this), gen, select, revertTo, cursorOnly, r] {
                if (weak && weak->generation == gen)
                    weak->applyLoad(gen, *r, select, revertTo, cursorOnly);
                // A stale or re-filtered result still holds a large listing.
                if (r->items)
                    PaneRows::release(std::move(*r->items));
                PaneRows::release(std::move(r->rows));
            });
        },
        {.priority = 1});
}

void FilePane::applyLoad(int64_t, LoadResult& r, const std::vector<std::string>& select,
                         const std::optional<std::string>& revertTo, bool cursorOnly)
{
    if (r.items) {
        archiveDamage_ = r.archive ? QString::fromStdString(r.damage) : QString();
        PaneRows::release(std::exchange(items, std::move(*r.items)));
        itemRanks_ = std::move(r.ranks);
        // The filter, sort or hidden switch may have changed while the listing ran.
        if (r.params == PaneRows::Params{filterText, options_->showHidden(), sortKey, sortAscending})
            applyRows(std::move(r.rows), r.folders, r.sized, select, cursorOnly);
        else
            refilter(select, cursorOnly);
        std::vector<std::string> again = std::exchange(remeasure_, {});
        if (options_->autoSizes() && !r.archive) {
            computeSizes(false);
        } else if (!again.empty()) {
            // Sizes dropped while they were shown come back, for the folders still listed.
            std::erase_if(again, [this](const std::string& path) { return rowOfFolder(path) < 0; });
            measureSizes(std::move(again), false);
        }
    } else {
        Platform::DesktopServices::instance().beep();
        // A folder's line names the system's cause: a folder deleted while shown
        // reads "No such file or directory", not a refusal.
        const QString prefix = r.archive ? Lang::text("Unreadable archive: ", "Archive illisible : ")
                                         : Lang::text("Can't open folder (", "Ouverture du dossier impossible (")
                                               + r.items.error().message + Lang::text("): ", ") : ");
        statusLabel->setFullText(prefix + VisibleText::path(currentPath));
        if (revertTo) {
            currentPath = *revertTo;
            currentInArchive_ = previousInArchive_;
            currentIsFolder_ = !currentInArchive_;
            watchTarget_ = previousWatchTarget_;
            addressBar_->showPath(currentPath);
            watch(currentPath, watchTarget_);
            if (onPathChanged)
                onPathChanged();
        }
    }
    emit listingApplied();
}

void FilePane::reload()
{
    if (currentPath == homePath) {
        homeView()->refresh();
        return;
    }
    if (currentPath.empty())
        return;
    const PaneSelection::Kept kept = selection_->kept();
    ++generation;
    load(currentPath, kept.names, std::nullopt, kept.cursorOnly);
}

void FilePane::reloadSelecting(const std::vector<std::string>& select)
{
    if (currentPath.empty() || currentPath == homePath)
        return;
    ++generation;
    load(currentPath, select, std::nullopt, false);
}

void FilePane::refresh()
{
    // Every size below the shown folder may be stale; those it showed come back
    // after the listing (one pass over the cache, however many there are).
    dropSizes({currentPath});
    reload();
}

void FilePane::goBack()
{
    const std::string old = currentPath;
    const std::optional<std::string> target = history_.goBack(old);
    if (!target) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    navigate(*target, false, {Sys::lastComponent(old)});
}

void FilePane::goForward()
{
    const std::optional<std::string> target = history_.goForward(currentPath);
    if (!target) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    navigate(*target, false, {});
}

void FilePane::goUp()
{
    if (currentPath == homePath || currentPath.empty() || currentPath == "/")
        return;
    const std::string parent = Sys::parent(currentPath);
    if (parent == currentPath)
        return;
    navigate(parent, true, {Sys::lastComponent(currentPath)});
}

void FilePane::addressEntered(const std::string& typed)
{
    // A path that cannot be entered keeps the folder shown, which is then the
    // one remembered; archive paths and the home screen are never remembered.
    if (typed == homePath) {
        navigate(typed, true, {});
    } else {
        checkAndEnter(normalize(typed), true, {}, true);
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
