// FilePane: the status line, folder sizes, checksums and late column data.
#include "core/DirSizes.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/SizeLookup.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "tools/Checksum.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>

namespace {

QString word(int64_t n, const char* enOne, const char* enMany, const char* frOne, const char* frMany)
{
    return Lang::plural(n, enOne, enMany, frOne, frMany);
}

// The number is formatted apart from its noun, which `word` picks by the same count and the
// current language.
QString folders(int64_t n) { return Fmt::count(n) + u' ' + word(n, "folder", "folders", "dossier", "dossiers"); }
QString files(int64_t n) { return Fmt::count(n) + u' ' + word(n, "file", "files", "fichier", "fichiers"); }

const QString dash = QStringLiteral(" — ");

} // namespace

// Without a selection this counts what is listed, with one it adds up sizes. The file count is
// what remains after the folders: 12 shown items with shownFolders_ at 3 give 3 folders and 9
// files, so shownFolders_ has to stay in step with shown().
QString FilePane::statusText() const
{
    const FileItems selected = selectedItems();
    const int64_t d = shownFolders_;
    const int64_t f = int64_t(shown().size()) - d;
    const QString counts = folders(d) + QStringLiteral(", ") + files(f);
    if (selected.empty()) {
        // A damaged archive shows the members read before the damage, and says so.
        if (inArchive() && !listing_->archiveDamage().isEmpty())
            return Lang::text("Damaged archive (read-only): ", "Archive abîmée (lecture seule) : ") + listing_->archiveDamage()
                   + dash + counts;
        return inArchive() ? Lang::text("Archive (read-only) — ", "Archive (lecture seule) — ") + counts : counts;
    }

    int64_t total = 0;
    // Set as soon as one size is unknown; the sum then gets a "+". Files of 100 and 200 bytes next
    // to an unmeasured folder show the size of 300 bytes followed by "+".
    bool partial = false;
    std::optional<SizeLookup::Info> single;
    for (const FileItemPtr& item : selected) {
        if (item->isDir || item->isPackage) {
            const std::optional<SizeLookup::Info> info = SizeLookup::get(item->path);
            if (info && info->bytes >= 0)
                total += info->bytes;
            else
                partial = true;
            // Overwritten by each folder or package in turn, so it describes the selection only
            // when that is a single item.
            single = info;
        } else if (item->size >= 0) {
            total += item->size;
        } else {
            partial = true;
        }
    }
    const int64_t k = int64_t(selected.size());
    QString text = Fmt::count(k) + u' ' + word(k, "selected", "selected", "sélectionné", "sélectionnés") + dash
                   + Fmt::size(total) + (partial ? QStringLiteral("+") : QString());
    // The counts inside a folder are shown only once its measure is complete; before that they
    // would be too low.
    if (k == 1 && single && single->complete)
        text += dash + files(single->files) + QStringLiteral(", ") + folders(single->folders);
    return text;
}

void FilePane::updateStatus()
{
    statusLabel_->setFullText(statusText());
}

void FilePane::computeSizes(bool force)
{
    measureListed(force ? SizeLookup::Measure::force : SizeLookup::Measure::cached);
}

// Measures the selected folders and packages. When the selection holds none, which includes a
// selection of plain files, it falls back to those shown. The home screen, an archive and a pane
// without a path have nothing to measure here.
void FilePane::measureListed(SizeLookup::Measure measure)
{
    if (inArchive() || listing_->path() == homePath || listing_->path().empty())
        return;
    std::vector<std::string> targets;
    for (const FileItemPtr& item : selectedItems())
        if (item->isDir || item->isPackage)
            targets.push_back(item->path);
    if (targets.empty() && shownSized_ > 0)
        for (const FileItemPtr& item : shown())
            if (item->isDir || item->isPackage)
                targets.push_back(item->path);
    measureSizes(std::move(targets), measure);
}

// Starts one background measure and cancels the one before it. An empty list returns before the
// cancel, so a measure already running goes on.
void FilePane::measureSizes(std::vector<std::string> targets, SizeLookup::Measure measure)
{
    if (targets.empty())
        return;
    if (sizeToken_)
        sizeToken_->cancel();
    // A fresh token for each run: it stops the old work and also lets sizeProgress tell late
    // reports of the old run from those of the new one.
    const CancelTokenPtr token = std::make_shared<CancelToken>();
    sizeToken_ = token;
    const QPointer<FilePane> weak(this);
    Background::start(
        [weak, targets, measure, token] {
            const std::string& last = targets.back();
            SizeLookup::compute(targets, measure, token, [&](const std::string& folder, bool complete) {
                // The values are copied because the posted call runs after this callback has
                // returned. The last folder is known by its path, as the report carries no
                // position.
                Background::post(weak, [weak, folder, complete, isLast = folder == last, token] {
                    weak->sizeProgress(folder, complete, isLast, token);
                });
            });
        },
        {.priority = -1, .pool = &SizeLookup::pool()});
}

// Forgets the sizes of the given paths and queues in remeasure_ the listed folders that had one. A
// folder that was never measured is not queued.
void FilePane::dropSizes(const std::vector<std::string>& paths)
{
    if (inArchive() || listing_->path() == homePath || listing_->path().empty())
        return;
    for (const std::string& path : paths) {
        // The listed folders whose shown size goes: the path itself, or all of
        // them when the path is the shown folder.
        if (path == listing_->path()) {
            for (const FileItemPtr& item : shown())
                if ((item->isDir || item->isPackage) && SizeLookup::get(item->path))
                    remeasure_.push_back(item->path);
        } else if (rowOfFolder(path) >= 0 && SizeLookup::get(path)) {
            remeasure_.push_back(path);
        }
        // Done after the lookups above, which need the cached size to know whether the folder had
        // been measured. It also applies to a path that has no row.
        DirSizes::invalidate(path);
    }
}

void FilePane::dropTouchedSizes()
{
    // Each name costs a pass over the whole cache: a burst of many names (an
    // archive unpacked here) drops the shown folder's sizes at once instead.
    constexpr size_t manyNames = 256;
    std::vector<std::string> paths;
    // An empty name stands for the shown folder itself. With 256 names each path is dropped on its
    // own, with 257 the shown folder is dropped once.
    if (touched_.count(std::string()) || touched_.size() > manyNames) {
        paths.push_back(listing_->path());
    } else {
        for (const std::string& name : touched_)
            paths.push_back(Sys::join(listing_->path(), name));
    }
    touched_.clear();
    dropSizes(paths);
}

// Takes one report of a running measure, on the pane's side.
void FilePane::sizeProgress(const std::string& path, bool complete, bool last, const CancelTokenPtr& token)
{
    // A report posted before the cancel can still arrive after it.
    if (token->isCancelled())
        return;
    // In a list sorted by size, new sizes change the order. That is redone once, at the complete
    // report of the last folder, so rows do not jump at every report.
    if (complete && last && listing_->params().sortKey == QLatin1String("size")) {
        refilterKeeping();
        return;
    }
    // The folder may have left the list since the measure began; then only the status line is
    // brought up to date.
    const int row = rowOfFolder(path);
    if (row >= 0) {
        const QModelIndex cell = model_->index(row, PaneModel::Size);
        emit model_->dataChanged(cell, cell, {Qt::DisplayRole});
    }
    updateStatus();
}

// Gives the shown row of a folder or package, or -1. The map is built on the first question and
// holds row numbers, so folderRows_ must be reset whenever the shown rows change.
int FilePane::rowOfFolder(const std::string& path)
{
    // Size reports name folders by path; the map spares a scan of every row
    // for each report in a large folder.
    if (!folderRows_) {
        folderRows_.emplace();
        const FileItems& list = shown();
        // Walked backwards so that the first row wins for a repeated path: with the same path in
        // rows 2 and 5, 5 is stored and then replaced by 2.
        for (int r = int(list.size()) - 1; r >= 0; --r)
            if (list[size_t(r)]->isDir || list[size_t(r)]->isPackage)
                (*folderRows_)[list[size_t(r)]->path] = r;
    }
    auto it = folderRows_->find(path);
    return it == folderRows_->end() ? -1 : it->second;
}

void FilePane::computeChecksums(const QString& kind)
{
    Settings::set(QStringLiteral("ChecksumKind"), kind);
    model_->setChecksumTitle(QStringLiteral("Checksum (") + kind + QStringLiteral(")"));
    if (table_->isColumnHidden(PaneModel::Checksum)) {
        table_->setColumnHidden(PaneModel::Checksum, false);
        // A column that comes back almost without width would still look hidden.
        if (table_->columnWidth(PaneModel::Checksum) < 40)
            table_->setColumnWidth(PaneModel::Checksum, 120);
    }

    FileItems files;
    const FileItems selected = selectedItems();
    const FileItemPtr cursor = selection_->cursorItem();
    // The item under the cursor counts only when nothing is selected.
    if (selected.empty() && cursor)
        files.push_back(cursor);
    else
        files = selected;
    files.erase(std::remove_if(files.begin(), files.end(), [](const FileItemPtr& item) { return item->isDir; }),
                files.end());
    if (files.empty()) {
        // Nothing to compute, but the visible cells are redrawn because the kind may have changed.
        refreshColumn(QStringLiteral("checksum"));
        return;
    }
    statusLabel_->setFullText(Lang::text("Computing checksums…", "Calcul des sommes…"));
    // Shared by successive requests, unlike sizeToken_: a second request leaves the first one
    // running, and one cancel stops them all.
    if (!checksumToken_)
        checksumToken_ = std::make_shared<CancelToken>();
    const CancelTokenPtr token = checksumToken_;
    const QPointer<FilePane> weak(this);
    Background::run(
        this,
        [weak, files, token] {
            for (const FileItemPtr& item : files) {
                if (token->isCancelled())
                    return;
                if (Checksum::cached(*item))
                    continue;
                // Only regular files are read; the date stored is the one of the
                // file actually read, so a link's sum is tied to its target.
                std::optional<Checksum::Sums> sums = Checksum::compute(item->path, token);
                // Both sums are stored together, whichever kind is shown. A file that gave no
                // result stores nothing.
                if (sums)
                    Checksum::store(item->path, sums->date, sums->md5, sums->sha);
                Background::post(weak, [weak] { weak->refreshColumn(QStringLiteral("checksum")); });
            }
        },
        [this] { updateStatus(); }, {.token = token});
}

// Redraws one column for the rows in view only; the others ask the model for their text when they
// are scrolled in.
void FilePane::refreshColumn(const QString& id)
{
    const int column = PaneModel::column(id);
    if (column < 0 || table_->isColumnHidden(column))
        return;
    const auto [first, last] = table_->visibleRows();
    if (first < 0)
        return;
    emit model_->dataChanged(model_->index(first, column), model_->index(last, column), {Qt::DisplayRole});
}

void FilePane::toggleColumn(const QString& id)
{
    const int column = PaneModel::column(id);
    if (column < 0)
        return;
    const bool show = table_->isColumnHidden(column);
    table_->setColumnHidden(column, !show);
    if (show && table_->columnWidth(column) < 40)
        table_->setColumnWidth(column, 120);
    // Saved for hiding as well as showing, after the width is settled.
    table_->saveColumns();
}
