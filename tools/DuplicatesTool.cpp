/*
 * Runs the duplicates window: the folders are checked in the background, the window is built, a
 * background search fills the table, and the user can send selected copies to the trash. The table
 * rows, `paths` and `members_` share one row index. A row whose file has gone is changed in place,
 * never removed, so the row numbers carried by a running trash job still fit. Trashing is planned
 * on the main thread, then a worker checks each file again before moving it and posts the outcome
 * to its row.
 */
#include "tools/DuplicatesTool.h"

#include "core/DirSizes.h"
#include "core/ItemDelete.h"
#include "core/FolderChain.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/Trash.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolPaths.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

// The token exists from the start, so the window's close handler can cancel it at any moment.
DuplicatesTool::DuplicatesTool() : token(std::make_shared<CancelToken>())
{
    list = new SimpleTable({{Lang::text("File", "Fichier"), 260},
                            {Lang::text("Folder", "Dossier"), 420},
                            {Lang::text("Size", "Taille"), 100}},
                           this);
    status = new ToolLabel;
}

void DuplicatesTool::show(const std::vector<std::string>& roots, Navigate navigate)
{
    // The empty list needs its own test, because all_of is true for an empty range.
    Background::run(
        qApp, [roots] { return !roots.empty() && std::all_of(roots.begin(), roots.end(), ToolPaths::isFolder); },
        [roots, navigate = std::move(navigate)](bool usable) mutable {
            if (!usable) {
                Platform::DesktopServices::instance().beep();
                return;
            }
            open(std::move(roots), std::move(navigate));
        });
}

void DuplicatesTool::open(std::vector<std::string> roots, Navigate navigate)
{
    auto tool = std::make_unique<DuplicatesTool>();
    // This raw pointer stays good after the unique_ptr is moved into the window below, since the
    // object itself does not move.
    DuplicatesTool* t = tool.get();
    t->navigate = std::move(navigate);
    // The callbacks hold a QPointer, which turns null when the tool is destroyed, so a late click
    // does nothing.
    QPointer<DuplicatesTool> self(t);
    // Group header rows and rows already trashed have no path, so a double click on them is
    // ignored.
    t->list->onDouble = [self](int row) {
        if (self && row >= 0 && size_t(row) < self->paths.size() && self->paths[size_t(row)] && self->navigate)
            self->navigate(*self->paths[size_t(row)]);
    };
    t->trashButton = UI::button(Lang::text("Move Selection to Trash", "Mettre la sélection à la corbeille"), [self] {
        if (self)
            self->trashSelected();
    });
    QStringList shown;
    for (const std::string& root : roots)
        shown << VisibleText::path(root);
    auto* rootsLabel = new ToolLabel(Lang::text("In: ", "Dans : ") + shown.join(QStringLiteral("  +  ")));
    t->trashButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the status line takes the rest
    t->list->view()->setMinimumHeight(220);
    QWidget* content = UI::column({rootsLabel, t->list->view(), UI::row({t->status, t->trashButton})});
    ToolWindow* window = ToolWindow::show(Lang::text("Duplicates", "Doublons"), QSize(860, 520),
                                          QStringLiteral("TarveloDuplicates"), content);
    // Closing the window stops a search still under way, as the worker polls this same token.
    window->onClose = [self] {
        if (self)
            self->token->cancel();
    };
    window->keep(std::move(tool));
    t->scan(std::move(roots));
}

void DuplicatesTool::scan(std::vector<std::string> roots)
{
    QPointer<DuplicatesTool> self(this);
    Background::run(
        this,
        [self, roots = std::move(roots), token = token] {
            return Duplicates::find(roots, token, [self](const QString& text) {
                // Progress is reported from the worker thread, while the label belongs to the main
                // one. The token is tested again on arrival because the text may have been queued
                // before a cancel.
                Background::post(self, [self, text] {
                    if (!self->token->isCancelled())
                        self->status->setFullText(text);
                });
            });
        },
        [this](const std::vector<Duplicates::Group>& groups) { present(groups); }, {.token = token});
}

// Turns each group into a header row followed by one row per file. Three files of 10 MB make four
// rows and add 20 MB to the reclaimable total, as one copy has to stay.
void DuplicatesTool::present(const std::vector<Duplicates::Group>& groups)
{
    std::vector<QStringList> rows;
    std::vector<std::optional<std::string>> newPaths;
    std::vector<Member> newMembers;
    QSet<int> bold;
    int64_t reclaimable = 0;
    int groupIndex = 0;
    for (const Duplicates::Group& group : groups) {
        if (group.empty())
            continue;
        const int64_t size = group.front().size;
        // Taken before the header is added, the row count is the header's own index.
        bold.insert(int(rows.size()));
        rows.push_back({QString::number(group.size()) + QStringLiteral(" × ") + Fmt::size(size), QString(), QString()});
        // The header gets an empty path and a placeholder member to keep the three lists aligned.
        // The empty path is what keeps it from being opened or trashed.
        newPaths.emplace_back();
        newMembers.push_back({});
        for (const Duplicates::File& file : group) {
            rows.push_back({VisibleText::path(Sys::lastComponent(file.path)), VisibleText::path(Sys::parent(file.path)),
                            Fmt::size(file.size)});
            newPaths.emplace_back(file.path);
            newMembers.push_back({groupIndex, file});
        }
        ++groupIndex;
        reclaimable += size * int64_t(group.size() - 1);
    }
    paths = std::move(newPaths);
    members_ = std::move(newMembers);
    // Colours and bold are keyed by row number, so those of an earlier list must not carry over to
    // the new rows.
    list->model().setColors({});
    list->model().setBold(std::move(bold));
    list->model().setRows(std::move(rows));
    const int64_t count = int64_t(groups.size());
    if (count == 0) {
        status->setFullText(Lang::text("No duplicates.", "Aucun doublon."));
        return;
    }
    status->setFullText(Fmt::count(count) + QLatin1Char(' ')
                        + (count == 1 ? Lang::text("group", "groupe") : Lang::text("groups", "groupes"))
                        + QStringLiteral(" — ") + Fmt::size(reclaimable)
                        + Lang::text(" reclaimable", " récupérables"));
}

namespace {

// One file to move to the trash, and the copies of its group that stay.
struct TrashTask {
    // Sent back with the outcome, to find the table row to change.
    int row;
    Duplicates::File file;
    size_t group; // index in the list of remaining copies
};

QString changedText()
{
    return Lang::text("Changed since the search: not moved", "Modifié depuis la recherche : non déplacé");
}

// Checks that `file` is still what the scan read: reached from its root one
// folder at a time (links refused), same device, inode, size and date. The
// reason when it is not; `parent` is set to its folder's descriptor.
std::optional<QString> changeOf(const Duplicates::File& file, FolderChain& chain, int* parent = nullptr)
{
    try {
        const int folder = chain.openParent(file.path, file.rootLength);
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW examines a link put in the file's place as itself, so it fails the
        // test below instead of passing for its target.
        if (::fstatat(folder, Sys::lastComponent(file.path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return SysError::fromErrno(errno).message;
        // One difference is enough. The contents are not read again: a file rewritten at the same
        // size is noticed by its date.
        if (uint64_t(st.st_dev) != file.dev || uint64_t(st.st_ino) != file.ino || int64_t(st.st_size) != file.size
            || Timestamp::fromTimespec(st.st_mtim) != file.mtime || !S_ISREG(st.st_mode))
            return changedText();
        // Set only when every check has passed; the caller must not use it when a reason is
        // returned.
        if (parent)
            *parent = folder;
    } catch (const SysError& error) {
        return error.message;
    }
    return std::nullopt;
}

// Moves `file` to the trash out of the folder the chain holds, only while the
// name still holds the file that was checked. The reason when it did not go.
std::optional<QString> trashUnchanged(const Duplicates::File& file, FolderChain& chain)
{
    int parent = -1;
    if (std::optional<QString> reason = changeOf(file, chain, &parent))
        return reason;
    // The name could be given to another file between the check above and the move, so the
    // identity goes along and moveAt can report a replacement.
    const Platform::Trash::Identity identity{dev_t(file.dev), ino_t(file.ino)};
    Platform::Trash::LeftInTrash left;
    const int result = Platform::Trash::moveAt(parent, Sys::lastComponent(file.path), file.path, &identity, &left);
    if (result == Platform::Trash::kReplaced)
        return changedText();
    if (result == Platform::Trash::kReplacedLeftInTrash)
        return ItemDelete::replacedLeftInTrash(left);
    // Any other non-zero result is taken as an errno value.
    if (result != 0)
        return Lang::text("Could not be moved to the Trash: ", "Impossible de mettre à la corbeille : ")
               + SysError::fromErrno(result).message;
    return std::nullopt;
}

} // namespace

void DuplicatesTool::trashSelected()
{
    // The selection model promises no row order. Sorting makes the first row of a group the
    // topmost one, which is the copy kept when the whole group is chosen.
    std::vector<int> selected;
    for (const QModelIndex& index : list->view()->selectionModel()->selectedRows())
        selected.push_back(index.row());
    std::sort(selected.begin(), selected.end());
    // The chosen rows of each group, in row order.
    std::map<int, std::vector<int>> chosenByGroup;
    // Drops headers and files already gone, so selecting a header alone chooses nothing.
    for (int row : selected)
        if (size_t(row) < paths.size() && paths[size_t(row)] && size_t(row) < members_.size())
            chosenByGroup[members_[size_t(row)].group].push_back(row);
    if (chosenByGroup.empty())
        return;

    // A group chosen whole keeps its first file: the last copy never goes.
    std::vector<TrashTask> tasks;
    std::vector<std::vector<Duplicates::File>> staying; // per chosen group: the copies that stay
    int64_t kept = 0;
    // With rows 1 to 3 left in a group and all chosen, row 1 is taken off, rows 2 and 3 become
    // tasks and `kept` grows by one. With only 2 and 3 chosen, the tasks are the same but nothing
    // counts as kept.
    for (auto& [group, rows] : chosenByGroup) {
        std::vector<int> remaining;
        // Leaves out copies trashed earlier, so a group is measured by what it still has. Header
        // rows have no path and drop out as well.
        for (size_t row = 0; row < members_.size(); ++row)
            if (members_[row].group == group && paths[row])
                remaining.push_back(int(row));
        // Comparing the counts is enough, as the chosen rows are a subset of the remaining ones
        // without repeats.
        if (rows.size() == remaining.size()) {
            rows.erase(rows.begin());
            ++kept;
        }
        std::vector<Duplicates::File> others;
        for (int row : remaining)
            if (std::find(rows.begin(), rows.end(), row) == rows.end())
                others.push_back(members_[size_t(row)].file);
        // staying.size() is read before the push below, so it is the index this group's staying
        // copies are about to get.
        for (int row : rows)
            tasks.push_back({row, members_[size_t(row)].file, staying.size()});
        staying.push_back(std::move(others));
    }
    const QString keptText =
        Fmt::count(kept) + QLatin1Char(' ')
        + Lang::plural(kept, "file kept: the last copy of its group", "files kept: the last copy of each group",
                       "fichier gardé : la dernière copie de son groupe",
                       "fichiers gardés : la dernière copie de chaque groupe");
    // Happens when every chosen group was down to one copy: there is nothing to ask, only the
    // reason to show.
    if (tasks.empty()) {
        status->setFullText(keptText);
        return;
    }

    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Move to Trash?", "Mettre à la corbeille ?");
    const int64_t n = int64_t(tasks.size());
    question.details =
        Fmt::count(n) + QLatin1Char(' ') + Lang::plural(n, "file", "files", "fichier", "fichiers");
    if (kept > 0)
        question.details += QLatin1Char('\n') + keptText;
    question.buttons = {Lang::text("Trash", "Corbeille"), Lang::text("Cancel", "Annuler")};
    // Button 0 is the first in the list, "Trash"; any other answer leaves everything as it is.
    if (Platform::DialogService::instance().ask(question).button != 0)
        return;

    // Each file goes on the worker thread; rows change as their file has gone or
    // was refused, and the status line sums it up at the end.
    QPointer<DuplicatesTool> self(this);
    // The worker has its own copies of the plan and does not read the table or the member lists.
    // It does not test the token either, so closing the window does not stop moves already
    // confirmed.
    Background::start([self, tasks, staying, kept, keptText] {
        FolderChain chain;
        // A group whose staying copies all changed since the search would lose
        // its last copy: none of its files goes.
        std::vector<char> groupSafe(staying.size(), 0);
        // One unchanged copy is enough for a group, so the search stops at the first. This is
        // settled for all groups before the first file moves.
        for (size_t g = 0; g < staying.size(); ++g)
            for (const Duplicates::File& file : staying[g])
                if (!changeOf(file, chain)) {
                    groupSafe[g] = 1;
                    break;
                }
        int64_t moved = 0, notMoved = 0;
        for (const TrashTask& task : tasks) {
            std::optional<QString> reason;
            if (!groupSafe[task.group])
                reason = Lang::text("No unchanged copy would remain: not moved",
                                    "Aucune copie inchangée ne resterait : non déplacé");
            else
                reason = trashUnchanged(task.file, chain);
            if (reason) {
                ++notMoved;
                Background::post(self, [self, row = task.row, text = *reason] { self->refused(row, text); });
                continue;
            }
            ++moved;
            // The sizes cached for folders that held the file no longer fit once it has gone.
            DirSizes::invalidate(task.file.path);
            // The path goes with the row number so that trashed() can tell whether the row still
            // shows this file.
            Background::post(self, [self, row = task.row, path = task.file.path] { self->trashed(row, path); });
        }
        QStringList parts;
        parts << Fmt::count(moved) + QLatin1Char(' ')
                     + Lang::plural(moved, "file moved to the Trash", "files moved to the Trash",
                                    "fichier mis à la corbeille", "fichiers mis à la corbeille");
        if (notMoved > 0)
            parts << Fmt::count(notMoved) + QLatin1Char(' ')
                         + Lang::plural(notMoved, "file not moved (see its row)", "files not moved (see their rows)",
                                        "fichier non déplacé (voir sa ligne)",
                                        "fichiers non déplacés (voir leurs lignes)");
        if (kept > 0)
            parts << keptText;
        Background::post(self, [self, text = parts.join(QStringLiteral(", "))] { self->status->setFullText(text); });
    });
}

void DuplicatesTool::trashed(int row, const std::string& path)
{
    // An empty entry also differs from `path`, so a row already marked as gone is not marked
    // twice.
    if (size_t(row) >= paths.size() || paths[size_t(row)] != path)
        return;
    // Clearing the path takes the row out of later selections, double clicks and the count of
    // remaining copies, while its place in the table is kept.
    paths[size_t(row)] = std::nullopt;
    list->model().setRow(row, {QStringLiteral("✕ ") + VisibleText::path(Sys::lastComponent(path)), VisibleText::path(Sys::parent(path)),
                               QString()});
    // setColors takes the whole map, so the existing colours are fetched and extended to keep the
    // marks on other rows.
    QHash<int, QColor> colors = list->model().colors();
    colors.insert(row, UI::secondaryColor());
    list->model().setColors(std::move(colors));
}

// Unlike trashed(), this leaves the path in place: the file is still there, can be opened and can
// be chosen again. The reason takes the place of the size in the third column.
void DuplicatesTool::refused(int row, const QString& reason)
{
    if (size_t(row) >= paths.size() || !paths[size_t(row)])
        return;
    const std::string& path = *paths[size_t(row)];
    list->model().setRow(row, {VisibleText::path(Sys::lastComponent(path)), VisibleText::path(Sys::parent(path)), reason});
    QHash<int, QColor> colors = list->model().colors();
    colors.insert(row, UI::red());
    list->model().setColors(std::move(colors));
}
