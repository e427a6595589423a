#include "pane/PaneListing.h"

#include "core/Archives.h"
#include "platform/Background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <utility>

namespace {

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

// A listing this long leaves tens of megabytes freed behind it (sort keys, the
// list it replaced), which the allocator keeps unless asked to give them back.
constexpr size_t largeListing = 100000;

PaneListing::Rows rowsOf(FileItems rows)
{
    PaneListing::Rows out;
    for (const FileItemPtr& item : rows) {
        out.folders += item->isDir ? 1 : 0;
        out.sized += item->isDir || item->isPackage ? 1 : 0;
    }
    out.rows = std::move(rows);
    return out;
}

} // namespace

// A load's work, made in the background.
struct PaneListing::Read {
    Result<FileItems> items = FileItems(); // or why the folder could not be listed
    PaneRows::NameRanks ranks;
    Rows rows; // the items in their order, gathered here: in sorted order every
               // copy is a cache miss, which a large folder would pay on the main thread
    PaneRows::Params params;
    bool archive = false;
    std::string damage; // a damaged archive: libarchive's text
};

PaneListing::PaneListing(ProgressLister lister, QObject* parent)
    : QObject(parent), lister_(std::move(lister)), loadingTimer_(new QTimer(this))
{
    loadingTimer_->setInterval(loadingTickMs);
    connect(loadingTimer_, &QTimer::timeout, this, &PaneListing::tellProgress);
}

PaneListing::PaneListing(Lister lister, QObject* parent) : PaneListing(ProgressLister(), parent)
{
    setLister(std::move(lister));
}

void PaneListing::setLister(Lister lister)
{
    lister_ = [lister = std::move(lister)](const std::string& folder, ListProgress&) { return lister(folder); };
}

void PaneListing::stop()
{
    abandonLoad();
    ++generation_;
}

void PaneListing::abandonLoad()
{
    if (progress_)
        progress_->stopped = true;
    progress_.reset();
    loadingTimer_->stop();
}

void PaneListing::tellProgress()
{
    if (!progress_) {
        loadingTimer_->stop();
        return;
    }
    if (loadingSince_.elapsed() < loadingQuietMs)
        return;
    emit loadingProgress(progress_->count.load(std::memory_order_relaxed));
}

void PaneListing::enter(const std::string& path, bool isFolder, bool inArchive)
{
    abandonLoad();
    previousInArchive_ = inArchive_;
    path_ = path;
    inArchive_ = inArchive;
    isFolder_ = isFolder;
    ++generation_;
}

void PaneListing::enterHome()
{
    abandonLoad();
    path_ = homePath;
    inArchive_ = false;
    isFolder_ = false;
    items_.clear();
    ranks_.clear();
    archiveDamage_.clear();
    ++generation_;
}

void PaneListing::revert(const std::string& previous)
{
    path_ = previous;
    inArchive_ = previousInArchive_;
    isFolder_ = !inArchive_;
}

void PaneListing::setSort(const QString& key, bool ascending)
{
    params_.sortKey = key;
    params_.ascending = ascending;
}

PaneListing::Rows PaneListing::rows() const
{
    return rowsOf(PaneRows::gather(items_, PaneRows::build(items_, ranks_, params_)));
}

void PaneListing::load(std::shared_future<void> armed, std::function<void(Loaded&)> applied)
{
    const int64_t generation = ++generation_;
    abandonLoad();
    progress_ = std::make_shared<ListProgress>();
    loadingSince_.start();
    // The first tick comes after loadingQuietMs at the latest; the quick loads
    // are over by then and never say anything.
    loadingTimer_->start();
    Background::run(
        this,
        [path = path_, params = params_, list = lister_, armed = std::move(armed), progress = progress_] {
            // A change made while the folder is read must be heard: the watch
            // is set up first.
            if (armed.valid())
                armed.wait_for(std::chrono::seconds(5));
            auto r = std::make_shared<Read>();
            r->params = params;
            if (std::optional<Archives::Location> location = Archives::split(path)) {
                r->archive = true;
                // An archive's failure is told by the archive's own line, not by this error.
                std::optional<FileItems> members =
                    Archives::list(location->archive, location->inner, &r->damage, progress.get());
                r->items = members ? Result<FileItems>(std::move(*members)) : Result<FileItems>(SysError());
            } else {
                r->items = list(path, *progress);
            }
            if (r->items) {
                // Keys and the first sort are made here, so a folder of 100,000
                // items costs the main thread only the swap of the rows.
                r->ranks = PaneRows::nameRanks(*r->items);
                r->rows = rowsOf(PaneRows::gather(*r->items, PaneRows::build(*r->items, r->ranks, params)));
            }
            return r;
        },
        [this, generation, applied = std::move(applied)](std::shared_ptr<Read> r) {
            oncePerPass([weak = QPointer<PaneListing>(this), generation, r, applied] {
                const bool large = r->items && r->items->size() >= largeListing;
                if (weak && weak->generation_ == generation)
                    weak->apply(*r, applied);
                // A stale or re-filtered result still holds a large listing.
                if (r->items)
                    PaneRows::release(std::move(*r->items));
                PaneRows::release(std::move(r->rows.rows));
                if (large)
                    PaneRows::returnFreedMemory();
            });
        },
        // Ahead of the pool's other work: the user waits for this.
        {.priority = 1});
}

void PaneListing::apply(Read& r, const std::function<void(Loaded&)>& applied)
{
    progress_.reset();
    loadingTimer_->stop();
    Loaded loaded;
    loaded.archive = r.archive;
    if (r.items) {
        loaded.ok = true;
        archiveDamage_ = r.archive ? QString::fromStdString(r.damage) : QString();
        PaneRows::release(std::exchange(items_, std::move(*r.items)));
        ranks_ = std::move(r.ranks);
        // The hidden rule, filter or sort may have changed while the listing ran.
        loaded.rows = r.params == params_ ? std::move(r.rows) : rows();
    } else {
        loaded.error = r.items.error();
    }
    applied(loaded);
}
