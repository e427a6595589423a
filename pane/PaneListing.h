#pragma once

#include "core/FileItem.h"
#include "core/ListProgress.h"
#include "core/Result.h"
#include "core/SysError.h"
#include "pane/PaneRows.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

// What a pane lists, apart from its widgets: the shown path (a real folder, a
// folder inside an archive, or the home screen), the items last read there, and
// the rows made of them by the hidden rule, the filter and the sort.
//
// Reading runs off the main thread, and the newest load wins: a result that
// comes back after a newer load started, or after the path changed, is dropped
// (`generation`). Changing the hidden rule, the filter or the sort re-filters
// the items held; only a load reads the disk.
class PaneListing : public QObject {
    Q_OBJECT
public:
    // Lists a real folder, or says why it cannot; runs on a background thread.
    using Lister = std::function<Result<FileItems>(const std::string& folder)>;
    // The same, telling its count of entries read and heeding a stop asked for.
    using ProgressLister = std::function<Result<FileItems>(const std::string& folder, ListProgress& progress)>;

    // The pseudo-path of the home screen.
    static inline const std::string homePath = "::home";

    explicit PaneListing(Lister lister, QObject* parent = nullptr);
    explicit PaneListing(ProgressLister lister, QObject* parent = nullptr);
    void setLister(Lister lister);
    void setLister(ProgressLister lister) { lister_ = std::move(lister); }

    // ---- The shown path.
    const std::string& path() const { return path_; }
    bool isHome() const { return path_ == homePath; }
    // True while the path lies inside an archive.
    bool inArchive() const { return inArchive_; }
    // True while the path is a real folder (entered as one, not inside an archive).
    bool isFolder() const { return isFolder_; }
    // Shows `path`, a real folder or a path inside an archive; the loads under
    // way are dropped, and `revert` can come back to the path shown before.
    void enter(const std::string& path, bool isFolder, bool inArchive);
    // Shows the home screen, which lists nothing.
    void enterHome();
    // Shows `previous` again after its successor's listing failed; it was a real
    // folder unless it lay inside an archive.
    void revert(const std::string& previous);

    // ---- The items read.
    const FileItems& items() const { return items_; }
    // libarchive's text when the shown archive is damaged part way, else empty.
    const QString& archiveDamage() const { return archiveDamage_; }
    // Counts the loads started and the changes of path; a result is applied
    // only while its own count is the newest.
    int64_t generation() const { return generation_; }
    // Drops the loads under way.
    void stop();

    // ---- The rows: the items the table shows, in its order.
    struct Rows {
        FileItems rows;
        int folders = 0; // rows that are folders
        int sized = 0;   // rows whose size is measured: folders and packages
    };
    const PaneRows::Params& params() const { return params_; }
    void setShowHidden(bool show) { params_.showHidden = show; }
    void setFilter(const QString& text) { params_.filterText = text; }
    void setSort(const QString& key, bool ascending);
    // The items under the current hidden rule, filter and sort, made here on
    // the calling thread from what is held.
    Rows rows() const;

    // ---- Loading.
    struct Loaded {
        bool ok = false;      // false: the path could not be read, the items are as they were
        bool archive = false; // the path lies inside an archive
        Rows rows;            // when ok: the new items under the current parameters
        SysError error;       // when a folder could not be read: why (an archive says it in its own words)
    };
    // Reads the shown path in the background, once `armed` is ready (the watch
    // is set up first, so a change made during the read is heard), then hands
    // the outcome to `applied` on the main thread, unless a newer load has
    // started or the listing is gone. A listing read replaces the items before
    // `applied` runs. One result is applied per pass over the queued events.
    void load(std::shared_future<void> armed, std::function<void(Loaded&)> applied);
    // True from the start of a load until its outcome is applied or it is dropped.
    bool isLoading() const { return progress_ != nullptr; }
    // Delay before a running load is first told, and the interval between tellings.
    static constexpr int loadingQuietMs = 500;
    static constexpr int loadingTickMs = 250;

signals:
    // A load has run for more than loadingQuietMs and is still running: the
    // entries read so far (an archive's members read, when inside one). Sent
    // again every loadingTickMs until the load ends.
    void loadingProgress(int64_t count);

private:
    struct Read;
    void apply(Read& read, const std::function<void(Loaded&)>& applied);
    // The running load's result is no longer wanted: its lister is asked to stop.
    void abandonLoad();
    void tellProgress();

    ProgressLister lister_;
    std::shared_ptr<ListProgress> progress_; // the running load's, null when none runs
    QElapsedTimer loadingSince_;
    class QTimer* loadingTimer_ = nullptr;
    std::string path_;
    bool inArchive_ = false;
    bool isFolder_ = false;
    bool previousInArchive_ = false;
    FileItems items_;
    PaneRows::NameRanks ranks_; // rank of each name in the name order, parallel to `items_`
    QString archiveDamage_;
    int64_t generation_ = 0;
    PaneRows::Params params_;
};
