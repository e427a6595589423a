#include "pane/ItemActions.h"

#include "core/Archives.h"
#include "platform/CancelToken.h"
#include "core/DirSizes.h"
#include "core/Fmt.h"
#include "core/ItemDelete.h"
#include "core/ItemRename.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Result.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
#include "pane/NameCell.h"
#include "pane/PaneAlerts.h"
#include "pane/PaneModel.h"
#include "platform/PendingReports.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "platform/Background.h"
#include "pane/ShortcutEntry.h"
#include "pane/StatusLabel.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/FileUrls.h"
#include "tools/BatchRename.h"
#include "viewer/Media.h"
#include "viewer/ViewerWindow.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <algorithm>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <vector>

// A deletion under way: counted by the worker, read by the status line's ticker.
struct ItemActions::Deletion {
    bool permanent = false;
    int64_t total = 0;
    // A permanent deletion of folders also counts what it deletes inside them,
    // so the line moves (and says how far it got) within one big folder.
    bool countEntries = false;
    ItemDelete::Progress progress;
    CancelToken cancel;

    QString entriesText() const
    {
        if (!countEntries)
            return {};
        const int64_t entries = progress.entries.load(std::memory_order_relaxed);
        return Lang::text(" (", " (") + Fmt::count(entries)
               + Lang::text(entries < 2 ? " file or folder deleted)" : " files and folders deleted)",
                            entries < 2 ? " fichier ou dossier supprimé)" : " fichiers et dossiers supprimés)");
    }
};

namespace {

// The tokens of the deletions under way, for the quit. Main thread only.
std::vector<std::weak_ptr<CancelToken>>& runningDeletions()
{
    static std::vector<std::weak_ptr<CancelToken>> tokens;
    return tokens;
}

} // namespace

ItemActions::ItemActions(FilePane& pane) : QObject(&pane), pane_(pane)
{
    deleteTicker_ = new QTimer(this);
    deleteTicker_->setInterval(200);
    connect(deleteTicker_, &QTimer::timeout, this, &ItemActions::showDeleteProgress);
    connect(pane.table(), &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleClicked(index.row()); });
    QAbstractItemDelegate* names = pane.table()->itemDelegateForColumn(PaneModel::Name);
    connect(names, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
        endRename(editor, hint == QAbstractItemDelegate::RevertModelCache);
    });
}

// ---- Open

void ItemActions::open(const FileItemPtr& item)
{
    if (!item)
        return;
    if (item->isDir) {
        pane_.navigate(item->path, true, {});
        return;
    }
    const bool archive = Archives::isArchive(item->path);
    if (!pane_.inArchive()) {
        if (archive)
            pane_.navigate(item->path, true, {});
        else
            openFile(item->path, true);
        return;
    }
    // A member: a real copy is made first. A nested archive is browsed from its copy.
    QPointer<FilePane> weak(&pane_);
    pane_.materialize({item}, std::nullopt, [this, weak, archive](const std::vector<std::string>& paths) {
        if (paths.empty())
            return;
        if (archive) {
            if (weak)
                weak->navigate(paths.front(), true, {});
        } else {
            openFile(paths.front(), false);
        }
    });
}

void ItemActions::openFile(const std::string& path, bool inFolder)
{
    // An installed application's entry starts it, as a shortcut of the home screen does.
    if (ShortcutEntry::isInstalledApp(path)) {
        ShortcutEntry::launch(path);
        return;
    }
    if (pane_.options().useViewer() && (Media::isImage(path) || Media::isPlayable(path))) {
        if (!inFolder) {
            ViewerWindow::show({path}, path);
            return;
        }
        // The viewer steps through the folder's pictures and media in display order;
        // a file it moves to the Trash reloads the pane.
        std::vector<std::string> files;
        for (const FileItemPtr& shown : pane_.shown())
            if (!shown->isDir && (Media::isImage(shown->path) || Media::isPlayable(shown->path)))
                files.push_back(shown->path);
        // A file that is not in the listing (a recent file of the home screen) is shown alone.
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            ViewerWindow::show({path}, path);
            return;
        }
        QPointer<FilePane> weak(&pane_);
        ViewerWindow::show(files, path, [weak](const std::string&) {
            if (weak)
                weak->reload();
        });
        return;
    }
    QPointer<FilePane> weak(&pane_);
    Platform::DesktopServices::instance().openFile(path, [weak, path](const OpenWith::Outcome& outcome) {
        if (weak)
            sayOpenFailure(*weak, path, outcome);
    });
}

void ItemActions::sayOpenFailure(FilePane& pane, const std::string& path, const OpenWith::Outcome& outcome)
{
    const QString name = VisibleText::path(Sys::lastComponent(path));
    QString text;
    switch (outcome.kind) {
    case OpenWith::Outcome::Kind::opened:
        return;
    case OpenWith::Outcome::Kind::noApplication:
        text = Lang::text("No application can open “", "Aucune application ne peut ouvrir « ") + name
               + Lang::text("”", " »");
        break;
    case OpenWith::Outcome::Kind::failed:
        // The system's words may span lines: the status line keeps to one.
        text = Lang::text("Could not open “", "Impossible d'ouvrir « ") + name + Lang::text("”: ", " » : ")
               + VisibleText::of(outcome.reason.simplified());
        break;
    }
    Platform::DesktopServices::instance().beep();
    pane.showMessage(text);
}

void ItemActions::openSelected()
{
    const FileItems selected = pane_.selectedItems();
    if (selected.empty()) {
        if (const FileItemPtr cursor = pane_.selection().cursorItem())
            open(cursor);
        return;
    }
    if (selected.size() == 1) {
        open(selected.front());
        return;
    }
    for (const FileItemPtr& item : selected)
        if (!item->isDir)
            open(item);
}

void ItemActions::doubleClicked(int row)
{
    if (row >= 0 && row < int(pane_.shown().size()))
        open(pane_.shown()[size_t(row)]);
}

// ---- Rename in place

QString ItemActions::trimmedName(const QString& typed)
{
    qsizetype first = 0;
    qsizetype last = typed.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(typed[first]))
        ++first;
    while (last > first && blank(typed[last - 1]))
        --last;
    return typed.mid(first, last - first);
}

int ItemActions::baseLength(const QString& name, bool isDir)
{
    if (isDir)
        return int(name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    // ".profile" has no extension; "report.txt" selects "report".
    return dot > 0 ? int(dot) : int(name.size());
}

QLineEdit* ItemActions::renameField() const { return field_; }

void ItemActions::beginRename()
{
    if (pane_.refuseInArchive())
        return;
    const FileItems& rows = pane_.shown();
    const std::vector<int> selected = pane_.selection().selectedRows();
    const int row = selected.empty() ? pane_.selection().cursor() : selected.front();
    if (row < 0 || row >= int(rows.size()) || pane_.table()->isColumnHidden(PaneModel::Name))
        return;
    emit pane_.renameRequested(row);
    const QModelIndex index = pane_.model()->index(row, PaneModel::Name);
    pane_.table()->scrollTo(index);
    pane_.table()->edit(index);
    auto* field = qobject_cast<QLineEdit*>(pane_.table()->indexWidget(index));
    if (!field)
        return;
    renaming_ = rows[size_t(row)];
    field_ = field;
    field->setFont(index.data(Qt::FontRole).value<QFont>());
    const QString name = renaming_->displayName();
    field->setText(name);
    field->setSelection(0, baseLength(name, renaming_->isDir));
    field->installEventFilter(this);
}

bool ItemActions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == field_) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
            QKeyEvent commit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(field_, &commit);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ItemActions::endRename(QWidget* editor, bool cancelled)
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field || field != field_ || !renaming_)
        return;
    const FileItemPtr item = std::exchange(renaming_, nullptr);
    field_ = nullptr;
    const QString typed = trimmedName(field->text());
    if (cancelled || typed.isEmpty() || typed == item->displayName())
        return;
    // The rules of the file system ("/" and NUL, ".", "..", 255 bytes), and no
    // control character or line separator, which no list could show.
    const std::string bytes = pathBytes(typed);
    if (!BatchRename::validName(bytes)) {
        PaneAlerts::warn(Lang::text("Invalid name", "Nom invalide"),
                         Lang::text("A name can't be “.” or “..”, contain “/” or a control character, or be longer "
                                    "than 255 bytes.",
                                    "Un nom ne peut pas être « . » ou « .. », contenir « / » ou un caractère de "
                                    "contrôle, ni dépasser 255 octets."));
        return;
    }
    applyRename(item, bytes, typed);
}

void ItemActions::applyRename(const FileItemPtr& item, const std::string& newName, const QString& shown)
{
    // The rename happens in the item's own folder, wherever the pane is by the time it runs.
    const std::string folder = Sys::parent(item->path);
    Background::run(
        this,
        [path = item->path, newName] {
            ItemRename::Result result = ItemRename::run(path, newName);
            if (result.outcome == ItemRename::Outcome::renamed) {
                DirSizes::invalidate(path);
                DirSizes::invalidate(result.path);
            }
            return result;
        },
        [this, folder, newName, shown](const ItemRename::Result& result) {
            // An item that could not go back under its old name is named where it is.
            const QString leftAt = result.leftAt.empty()
                                       ? QString()
                                       : u'\n'
                                             + Lang::text("It could not get its name back (%1): it is now named %2",
                                                          "Il n'a pas pu reprendre son nom (%1) : il s'appelle "
                                                          "maintenant %2")
                                                   .arg(SysError::fromErrno(result.putBackError).message,
                                                        VisibleText::path(Sys::lastComponent(result.leftAt)));
            switch (result.outcome) {
            case ItemRename::Outcome::exists:
                PaneAlerts::warn(Lang::text("That name already exists", "Ce nom existe déjà"), shown + leftAt);
                return;
            case ItemRename::Outcome::failed:
                PaneAlerts::warn(Lang::text("Can't rename", "Renommage impossible"),
                                 SysError::fromErrno(result.error).message + leftAt);
                return;
            case ItemRename::Outcome::renamed:
                if (pane_.path() == folder)
                    pane_.reloadSelecting({newName});
                return;
            }
        });
}

// ---- New folder

void ItemActions::newFolder()
{
    if (pane_.path().empty() || pane_.refuseInArchive())
        return;
    const std::string folder = pane_.path();
    Background::run(
        this,
        [folder, name = pathBytes(Lang::text("New folder", "Nouveau dossier"))] {
            return attempt([&] { return Sys::createUniqueDir(folder, name, false); });
        },
        [this, folder](const Result<std::string>& made) {
            if (!made) {
                PaneAlerts::warn(Lang::text("Can't create folder", "Création impossible"), made.error().message);
                return;
            }
            if (pane_.path() != folder)
                return;
            pane_.selection().renameAfterReload(Sys::lastComponent(*made));
            pane_.reload();
        });
}

// ---- Delete

QString ItemActions::deleteSubject(const FileItems& items)
{
    if (items.size() == 1)
        return Lang::text("“", "« ") + items.front()->displayName() + Lang::text("”", " »");
    return QString::number(items.size()) + u' ' + Lang::text("items", "éléments");
}

void ItemActions::deleteSelected(bool permanent)
{
    if (pane_.refuseInArchive())
        return;
    const FileItems items = pane_.selectedItems();
    if (items.empty())
        return;
    if (permanent) {
        Platform::AlertRequest question;
        question.style = Platform::AlertRequest::Style::warning;
        question.message = Lang::text("Delete permanently?", "Supprimer définitivement ?");
        const QString subject = deleteSubject(items);
        question.details = subject + Lang::text(" will be deleted without going to the Trash.",
                                                " sera supprimé sans passer par la corbeille.");
        question.buttons = {Lang::text("Delete", "Supprimer"), Lang::text("Cancel", "Annuler")};
        if (Platform::DialogService::instance().ask(question).button != 0)
            return;
    }
    // The cursor stays where the first deleted item was.
    const std::vector<int> rows = pane_.selection().selectedRows();
    pane_.selection().cursorAfterReload(rows.empty() ? int(pane_.shown().size()) : rows.front());

    // Each folder is opened once and its items taken from it by name, checked
    // against what the listing saw (a pane lists one folder: one group).
    std::vector<std::pair<std::string, std::vector<ItemDelete::Item>>> groups;
    bool holdsFolders = false;
    for (const FileItemPtr& item : items) {
        const std::string folder = Sys::parent(item->path);
        if (groups.empty() || groups.back().first != folder)
            groups.emplace_back(folder, std::vector<ItemDelete::Item>{});
        groups.back().second.push_back({Sys::lastComponent(item->path), item->ino});
        holdsFolders = holdsFolders || (item->isDir && !item->isLink);
    }
    auto deletion = std::make_shared<Deletion>();
    deletion->permanent = permanent;
    deletion->total = int64_t(items.size());
    deletion->countEntries = permanent && holdsFolders;
    deletion_ = deletion;
    std::vector<std::weak_ptr<CancelToken>>& running = runningDeletions();
    std::erase_if(running, [](const std::weak_ptr<CancelToken>& token) { return token.expired(); });
    running.push_back(std::shared_ptr<CancelToken>(deletion, &deletion->cancel));
    showDeleteProgress();
    deleteTicker_->start();
    // The user waits for this: it runs on the shared pool, which long background
    // walks never hold (folder sizes have a pool of their own).
    // The result comes back even when the pane has gone meanwhile, so the
    // quit can tell when every deletion it stopped has said how it ended.
    PendingReports::begin();
    Background::run(
        QCoreApplication::instance(),
        [groups = std::move(groups), deletion] {
            QStringList lines;
            for (const auto& [folder, names] : groups) {
                if (deletion->cancel.isCancelled())
                    break;
                lines << ItemDelete::run(folder, names, deletion->permanent, deletion->cancel, deletion->progress);
            }
            return lines;
        },
        [self = QPointer<ItemActions>(this), deletion](const QStringList& lines) {
            if (self)
                self->deletionEnded(deletion, lines);
            PendingReports::end();
        });
}

void ItemActions::deletionEnded(const std::shared_ptr<Deletion>& deletion, const QStringList& lines)
{
    if (deletion_ == deletion) {
        deletion_.reset();
        deleteTicker_->stop();
    }
    const int64_t done = deletion->progress.items.load(std::memory_order_relaxed);
    if (done < deletion->total) {
        // Stopped by the user: the items left stay listed, and the line says
        // how far it went once the new listing has written its counts.
        const QString stopped =
            (deletion->permanent ? Lang::text("Deletion stopped: ", "Suppression arrêtée : ")
                                 : Lang::text("Move to the Trash stopped: ", "Mise à la corbeille arrêtée : "))
            + Fmt::count(done) + Lang::text(" of ", " sur ") + Fmt::count(deletion->total)
            + Lang::text(" done", " faits") + deletion->entriesText();
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&pane_, &FilePane::listingApplied, this, [this, once, stopped] {
            QObject::disconnect(*once);
            pane_.showMessage(stopped);
        });
        pane_.showMessage(stopped);
    }
    pane_.reload();
    if (!lines.isEmpty())
        PaneAlerts::warn(Lang::text("Couldn't delete", "Suppression impossible"), lines.join(u'\n'));
}

bool ItemActions::cancelDelete()
{
    if (!deletion_)
        return false;
    deletion_->cancel.cancel();
    return true;
}

void ItemActions::stopEveryDeletion()
{
    for (const std::weak_ptr<CancelToken>& running : runningDeletions())
        if (const std::shared_ptr<CancelToken> token = running.lock())
            token->cancel();
}

void ItemActions::showDeleteProgress()
{
    if (!deletion_)
        return;
    const QString what = deletion_->permanent ? Lang::text("Deleting… ", "Suppression… ")
                                              : Lang::text("Moving to the Trash… ", "Mise à la corbeille… ");
    pane_.showMessage(what + Fmt::count(deletion_->progress.items.load(std::memory_order_relaxed))
                                   + Lang::text(" of ", " sur ") + Fmt::count(deletion_->total)
                                   + deletion_->entriesText() + Lang::text(" — Esc stops", " — Échap arrête"));
}
