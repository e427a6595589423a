/*
 * Compares two folders in a window and copies what is missing or newer to one side through
 * transfer jobs. show() checks both paths, open() builds the window, run() compares on a
 * background thread and shown() fills the table. sync() picks items, checks that the roots are
 * still the folders compared, then queues one job per destination folder; watchJobs() compares
 * again once those jobs have ended. Table rows and items share one order, so a row number is an
 * index into items. roots_ holds the descriptors of the last comparison shown, and a new token for
 * each run marks older results as stale.
 */
#include "tools/CompareTool.h"

#include "core/FolderChain.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolPaths.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Joins without doubling the slash: "/" and "a/b" give "/a/b", "/x" and "a/b" give "/x/a/b". The
// root must not be empty when rel is not, since its last character is read.
std::string joined(const std::string& root, const std::string& rel)
{
    if (rel.empty())
        return root;
    return root.back() == '/' ? root + rel : root + '/' + rel;
}

// How often the jobs of a sync are looked at until they have all ended.
constexpr int kSyncWatchMs = 250;

QString notCopiedText()
{
    return Lang::text("not copied: not a regular file (pipe, socket or device)",
                      "non copié : pas un fichier ordinaire (tube, socket ou périphérique)");
}

} // namespace

CompareTool::CompareTool() : token(std::make_shared<CancelToken>())
{
    list = new SimpleTable({{Lang::text("Item", "Élément"), 420}, {Lang::text("Difference", "Différence"), 260}}, this);
    status = new ToolLabel;
}

QString CompareTool::kindLabel(DiffItem::Kind kind)
{
    switch (kind) {
    case DiffItem::Kind::onlyLeft: return Lang::text("left only", "seulement à gauche");
    case DiffItem::Kind::onlyRight: return Lang::text("right only", "seulement à droite");
    case DiffItem::Kind::newerLeft: return Lang::text("newer on the left", "plus récent à gauche");
    case DiffItem::Kind::newerRight: return Lang::text("newer on the right", "plus récent à droite");
    case DiffItem::Kind::differ: return Lang::text("different content", "contenu différent");
    case DiffItem::Kind::conflict:
        return Lang::text("file on one side, folder on the other", "fichier d'un côté, dossier de l'autre");
    case DiffItem::Kind::unreadable: return Lang::text("Could not be read", "Lecture impossible");
    }
    // Reached just for a value that none of the cases names.
    return {};
}

QString CompareTool::differenceText(const DiffItem& item)
{
    // This kind alone carries a reason worth showing; the others are fully described by their
    // label.
    if (item.kind == DiffItem::Kind::unreadable)
        return Lang::text("Could not be read: ", "Lecture impossible : ") + item.reason;
    return kindLabel(item.kind);
}

void CompareTool::show(const std::string& leftRoot, const std::string& rightRoot, Enqueue enqueue)
{
    // Looking at the paths reads the disk, so it happens off the main thread and the window opens,
    // or the beep sounds, some time after the call.
    Background::run(
        qApp, [leftRoot, rightRoot] { return ToolPaths::isFolder(leftRoot) && ToolPaths::isFolder(rightRoot); },
        [leftRoot, rightRoot, enqueue = std::move(enqueue)](bool usable) mutable {
            if (!usable) {
                Platform::DesktopServices::instance().beep();
                return;
            }
            open(leftRoot, rightRoot, std::move(enqueue));
        });
}

void CompareTool::open(const std::string& leftRoot, const std::string& rightRoot, Enqueue enqueue)
{
    auto tool = std::make_unique<CompareTool>();
    CompareTool* t = tool.get();
    t->left = leftRoot;
    t->right = rightRoot;
    t->enqueue = std::move(enqueue);
    // The buttons and the window's close handler go through this pointer, so a call that comes
    // after the tool is gone does nothing.
    QPointer<CompareTool> self(t);
    t->byContent = new QCheckBox(Lang::text("Also compare content (slower)", "Comparer aussi le contenu (plus lent)"));
    // Each toggle starts a new comparison, and run() cancels the one under way.
    connect(t->byContent, &QCheckBox::toggled, t, &CompareTool::run);
    t->copyRightButton = UI::button(Lang::text("Copy to the Right →", "Copier vers la droite →"), [self] {
        if (self)
            self->copyRight();
    });
    t->copyLeftButton = UI::button(Lang::text("← Copy to the Left", "← Copier vers la gauche"), [self] {
        if (self)
            self->copyLeft();
    });
    auto* leftLabel = new ToolLabel(QStringLiteral("◀ ") + VisibleText::path(leftRoot));
    auto* rightLabel = new ToolLabel(QStringLiteral("▶ ") + VisibleText::path(rightRoot));
    // The two folders are what the window is about: the normal text colour.
    leftLabel->setColor(QApplication::palette().color(QPalette::Active, QPalette::WindowText));
    rightLabel->setColor(QApplication::palette().color(QPalette::Active, QPalette::WindowText));
    leftLabel->setObjectName(QStringLiteral("leftRoot"));
    rightLabel->setObjectName(QStringLiteral("rightRoot"));
    auto* note = new ToolLabel(Lang::text("Nothing is ever deleted: syncing only copies what is missing or newer.",
                                          "Rien n'est jamais supprimé : la synchronisation copie seulement ce qui "
                                          "manque ou est plus récent."));
    t->copyLeftButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the status line takes the rest
    t->copyRightButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the status line takes the rest
    t->list->view()->setMinimumHeight(220);
    QWidget* content = UI::column({leftLabel, rightLabel, t->byContent, t->list->view(), note,
                                   UI::row({t->status, t->copyLeftButton, t->copyRightButton})});
    ToolWindow* window = ToolWindow::show(Lang::text("Compare Folders", "Comparer les dossiers"), QSize(820, 540),
                                          QStringLiteral("TarveloCompare"), content);
    // The token is looked up at closing time and not captured now: run() replaces it for each
    // comparison, so a copy taken here would cancel just an earlier one.
    window->onClose = [self] {
        if (self)
            self->token->cancel();
    };
    window->keep(std::move(tool));
    // Comes last because run() reads left, right and the check box, and writes to the status line.
    t->run();
}

void CompareTool::run()
{
    // Cancelling comes before the replacement: the previous worker holds the old token, and
    // shown() uses it to drop a result that arrives late. A cancelled token cannot serve the new
    // run, hence a fresh one.
    token->cancel();
    token = std::make_shared<CancelToken>();
    status->setFullText(Lang::text("Comparing…", "Comparaison…"));
    const bool content = byContent && byContent->isChecked();
    // The worker gets copies of the paths, the option and the token, so it reads no member of the
    // tool from its thread.
    Background::run(
        this,
        [l = left, r = right, content, runToken = token] {
            // The roots are opened once and travel back with the result, so the descriptors that
            // sync() checks against are those the comparison itself used.
            auto roots = std::make_shared<FolderCompare::Roots>(FolderCompare::openRoots(l, r));
            std::vector<DiffItem> found = FolderCompare::run(*roots, l, r, content, runToken);
            return Compared{std::move(roots), std::move(found)};
        },
        [this, runToken = token](Compared result) { shown(runToken, std::move(result)); });
}

void CompareTool::shown(const CancelTokenPtr& runToken, Compared result)
{
    // A cancelled token means that a newer run has started or the window has closed; its items
    // must not replace the current ones.
    if (runToken->isCancelled())
        return;
    // Roots, items and rows are replaced together in this one call, so sync() does not find rows
    // of one comparison beside the items of another.
    roots_ = std::move(result.roots);
    items = std::move(result.items);
    std::vector<QStringList> rows;
    rows.reserve(items.size());
    int64_t unreadable = 0;
    for (const DiffItem& item : items) {
        // The comparison counts as 0 or 1.
        unreadable += item.kind == DiffItem::Kind::unreadable;
        // The roots themselves are the item "." (their own label names them).
        const QString name = item.rel.empty() ? QStringLiteral(".") : VisibleText::path(item.rel);
        rows.push_back({name + (item.isDir ? QStringLiteral("/") : QString()), differenceText(item)});
    }
    list->model().setColors({});
    // Five items of which two are unreadable give n = 3 and the text "3 differences, 2 items could
    // not be compared".
    list->model().setRows(std::move(rows));
    // "Identical" only when everything could be compared.
    const int64_t n = int64_t(items.size()) - unreadable;
    QStringList parts;
    if (n > 0)
        parts << Fmt::count(n) + QLatin1Char(' ')
                     + (n == 1 ? Lang::text("difference", "différence") : Lang::text("differences", "différences"));
    if (unreadable > 0)
        parts << Fmt::count(unreadable) + QLatin1Char(' ')
                     + Lang::plural(unreadable, "item could not be compared", "items could not be compared",
                                    "élément n'a pas pu être comparé", "éléments n'ont pas pu être comparés");
    // Both counts are zero here, which means the list is empty: a single unreadable item is enough
    // to keep the folders from being called identical.
    if (parts.isEmpty())
        status->setFullText(Lang::text("Folders are identical.", "Dossiers identiques."));
    else
        status->setFullText(parts.join(QStringLiteral(", ")));
}

void CompareTool::sync(bool toRight)
{
    // These pointers lead into items, which must not change while they are in use; the background
    // work below gets the jobs, made of copied strings, instead.
    std::vector<const DiffItem*> candidates;
    const QModelIndexList selected = list->view()->selectionModel()->selectedRows();
    // No selection means the whole list.
    if (selected.isEmpty()) {
        for (const DiffItem& item : items)
            candidates.push_back(&item);
    } else {
        std::vector<int> rows;
        for (const QModelIndex& index : selected)
            rows.push_back(index.row());
        // The selection need not come in table order; sorting makes the order of the jobs and
        // their sources follow the table.
        std::sort(rows.begin(), rows.end());
        for (int row : rows)
            if (size_t(row) < items.size())
                candidates.push_back(&items[size_t(row)]);
    }
    // Copying to the right takes items found on the left alone or newer there, and the other
    // direction mirrors this. Items whose content differs with neither side newer, and a file
    // facing a folder, are skipped, as nothing says which side should win.
    const DiffItem::Kind only = toRight ? DiffItem::Kind::onlyLeft : DiffItem::Kind::onlyRight;
    const DiffItem::Kind newer = toRight ? DiffItem::Kind::newerLeft : DiffItem::Kind::newerRight;
    const std::string& source = toRight ? left : right;
    const std::string& destination = toRight ? right : left;

    // One job per destination folder, in the order the folders first appear.
    struct Job {
        std::string folder;
        std::vector<std::string> sources;
    };
    std::vector<Job> jobs;
    int64_t kept = 0;
    std::vector<int> notCopied; // rows of pipes, sockets and devices
    for (const DiffItem* item : candidates) {
        if (item->kind != only && item->kind != newer)
            continue;
        if (item->special) {
            // items is contiguous, so the distance from its start is the row number: a pointer to
            // items[4] gives 4.
            notCopied.push_back(int(item - items.data()));
            continue;
        }
        ++kept;
        const std::string rel = item->rel;
        const size_t slash = rel.rfind('/');
        // With the destination "/dst", "a/b/c.txt" goes to the folder "/dst/a/b" and "c.txt" to
        // "/dst" itself.
        const std::string folder = joined(destination, slash == std::string::npos ? std::string() : rel.substr(0, slash));
        // A linear search instead of a map, since a map would lose the order in which the folders
        // first appear.
        auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.folder == folder; });
        // insert() may move the vector's storage, so the iterator it returns has to replace the
        // old one.
        if (job == jobs.end())
            job = jobs.insert(jobs.end(), Job{folder, {}});
        job->sources.push_back(joined(source, rel));
    }
    // Pipes, sockets and devices are never copied: their rows say so.
    if (!notCopied.empty()) {
        // The name cell is kept and the difference gets the explanation appended. The text stays
        // until the next comparison rebuilds the rows.
        for (int row : notCopied)
            list->model().setRow(row, {list->rows()[size_t(row)].value(0),
                                       kindLabel(items[size_t(row)].kind) + QStringLiteral(" — ") + notCopiedText()});
        status->setFullText(Fmt::count(int64_t(notCopied.size())) + QLatin1Char(' ')
                            + Lang::plural(int64_t(notCopied.size()), "item not copied", "items not copied",
                                           "élément non copié", "éléments non copiés"));
    }
    // A destination root that is not an absolute path could land the copies
    // anywhere; the window is only ever opened on absolute folders, this guards
    // the fields' later use.
    if (kept == 0 || destination.empty() || destination.front() != '/') {
        Platform::DesktopServices::instance().beep();
        return;
    }

    // Both roots must still be the folders compared: a root renamed away and
    // replaced (by a link or by another folder) since then would send the copies
    // into, or take them from, a tree nobody compared. The folders are made off
    // the main thread, from the held destination root down one name at a time
    // (a folder swapped for a link since the comparison is not followed), and
    // the jobs carry the roots' identities, so a swap after this check is
    // refused by the jobs themselves.
    struct Checked {
        std::string changedRoot; // empty: both roots are the ones compared
        TransferAnchors anchors;
    };
    // The shared pointer keeps the compared roots' descriptors open for the worker even if a new
    // comparison replaces roots_ meanwhile.
    const std::shared_ptr<const FolderCompare::Roots> roots = roots_;
    const int64_t skipped = int64_t(notCopied.size());
    // source and destination are references to members, but capturing them by value copies the
    // strings, so the worker does not depend on the tool's fields.
    Background::run(
        this,
        [l = left, r = right, toRight, source, destination, jobs, roots] {
            Checked checked{{}, {source, destination}};
            // Both roots are checked whatever the direction, and the first one that fails is named
            // in the message. Without a comparison the held descriptor is given as -1.
            for (const auto& [path, held] : {std::pair{l, roots ? roots->left.get() : -1},
                                             std::pair{r, roots ? roots->right.get() : -1}}) {
                if (!FolderCompare::sameFolder(path, held)) {
                    checked.changedRoot = path;
                    return checked;
                }
            }
            struct stat from {}, to {};
            // The held roots are stored as left and right, so the direction decides which one
            // serves as source.
            const int sourceFd = toRight ? roots->left.get() : roots->right.get();
            const int destinationFd = toRight ? roots->right.get() : roots->left.get();
            // The identities come from the held descriptors, not from the paths, so they describe
            // the compared folders even if a path is swapped now. They are filled in together or
            // not at all.
            if (::fstat(sourceFd, &from) == 0 && ::fstat(destinationFd, &to) == 0) {
                checked.anchors.sourceDev = uint64_t(from.st_dev);
                checked.anchors.sourceIno = uint64_t(from.st_ino);
                checked.anchors.destinationDev = uint64_t(to.st_dev);
                checked.anchors.destinationIno = uint64_t(to.st_ino);
            }
            FolderChain folders;
            // Two levels of try: the inner one lets the remaining folders be made after one has
            // failed, the outer one covers a failure to hold the destination root. Neither stops
            // the sync, as the jobs are still queued afterwards.
            try {
                folders.holdAnchor(destination, destinationFd);
                for (const Job& job : jobs) {
                    try {
                        // joined() built each job's folder from destination, so destination.size()
                        // marks where the part below the root begins.
                        folders.open(job.folder, destination.size(), true);
                    } catch (const SysError&) {
                        // The job meets the same refusal and reports it.
                    }
                }
            } catch (const SysError&) {
            }
            return checked;
        },
        [this, jobs, kept, skipped](const Checked& checked) {
            // Returns before anything is queued, so a changed root on either side leaves both
            // trees as they are.
            if (!checked.changedRoot.empty()) {
                status->setFullText(Lang::text("%1 is no longer the folder compared: nothing was copied. Compare "
                                               "again.",
                                               "%1 n'est plus le dossier comparé : rien n'a été copié. Comparez à "
                                               "nouveau.")
                                        .arg(VisibleText::path(checked.changedRoot)));
                Platform::DesktopServices::instance().beep();
                return;
            }
            // Collects the jobs that enqueue really returned; an empty result is left out, since
            // watchJobs() calls each job it is given.
            std::vector<TransferJobPtr> queued;
            for (const Job& job : jobs)
                if (enqueue)
                    if (TransferJobPtr added = enqueue(JobKind::copy, job.sources, job.folder, checked.anchors))
                        queued.push_back(std::move(added));
            // Three items kept and one skipped read "3 items sent to the queue, 1 not copied".
            // This replaces the count of skipped items set before the check, so that count is
            // repeated here.
            QString text = Fmt::count(kept) + QLatin1Char(' ')
                           + Lang::plural(kept, "item sent to the queue", "items sent to the queue",
                                          "élément envoyé à la file", "éléments envoyés à la file");
            if (skipped > 0)
                text += QStringLiteral(", ") + Fmt::count(skipped) + QLatin1Char(' ')
                        + Lang::plural(skipped, "not copied", "not copied", "non copié", "non copiés");
            status->setFullText(text);
            watchJobs(std::move(queued));
        });
}

void CompareTool::watchJobs(std::vector<TransferJobPtr> jobs)
{
    // With nothing queued there is no end to wait for, and the timer is not started.
    if (jobs.empty())
        return;
    // Added to the jobs already watched: a second sync started during the first leads to one new
    // comparison, after the jobs of both have ended.
    syncing_.insert(syncing_.end(), std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    // Made at the first sync and reused afterwards; as a child of the tool it is destroyed with
    // it, which also ends the watching.
    if (!syncWatch_) {
        syncWatch_ = new QTimer(this);
        syncWatch_->setInterval(kSyncWatchMs);
        connect(syncWatch_, &QTimer::timeout, this, [this] {
            for (const TransferJobPtr& job : syncing_)
                if (!job->isFinished())
                    return;
            // Stopped and emptied before run(), so the finished jobs do not trigger another
            // comparison and the next sync starts with an empty list.
            syncWatch_->stop();
            syncing_.clear();
            run(); // what was copied is no longer a difference
        });
    }
    // On a timer already running this restarts the interval, so the next look comes a full 250 ms
    // after the latest sync.
    syncWatch_->start();
}
