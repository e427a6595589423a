/*
 * Builds and opens the two context menus of a pane's list, one for its rows and one for its column
 * header, and carries out the entries that take more than a call on the pane. Each menu is built
 * afresh from the pane's current state and given to popup, which closes the one shown before.
 * Entries that rely on desktop services go through onRealPaths, which passes the selection to the
 * pane's materialize, or through onRealFolder, which swaps a path inside an archive for the
 * archive file itself.
 */
#include "pane/PaneMenus.h"

#include "core/Archives.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "pane/ArchiveView.h"
#include "pane/FilePane.h"
#include "pane/ItemActions.h"
#include "pane/PaneAlerts.h"
#include "pane/PaneHost.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/FileUrls.h"
#include "tools/ChecksumTool.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QMimeData>

namespace {

// Names from outside (applications) must not turn a letter into a shortcut.
QString menuText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

} // namespace

// The pane is the QObject parent, so this object and its connections go when the pane does, and
// pane_ needs no null check.
PaneMenus::PaneMenus(FilePane& pane) : QObject(&pane), pane_(pane)
{
    QHeaderView* header = pane.table()->horizontalHeader();
    // Under this policy the header emits customContextMenuRequested instead of handling the event
    // itself. The point comes in local coordinates, while QMenu::popup wants screen ones.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint& at) { popupHeader(header->mapToGlobal(at)); });
}

void PaneMenus::popup(QMenu* menu, const QPoint& globalPos)
{
    if (shown_)
        shown_->close();
    // QMenu::popup returns at once, so no caller is left to free the menu; closing it does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shown_ = menu;
    menu->popup(globalPos);
}

void PaneMenus::popupRows(const QPoint& globalPos) { popup(rowMenu(), globalPos); }

void PaneMenus::popupHeader(const QPoint& globalPos) { popup(headerMenu(), globalPos); }

QMenu* PaneMenus::headerMenu()
{
    auto* menu = new QMenu(pane_.table());
    QHeaderView* header = pane_.table()->horizontalHeader();
    // Walks the columns in the order they stand on screen, which differs from the model's once
    // they have been moved; the model and isColumnHidden need the logical index.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        // The name column gets no entry, so this menu cannot hide it.
        if (column == PaneModel::Name)
            continue;
        const QString id = PaneModel::identifier(column);
        QAction* entry = menu->addAction(menuText(pane_.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
        entry->setCheckable(true);
        entry->setChecked(!pane_.table()->isColumnHidden(column));
        entry->setData(id);
        // The id is captured by value because the action fires long after this loop ends. The
        // check mark is not updated here: the next menu reads the column's state again.
        connect(entry, &QAction::triggered, this, [this, id] { pane_.toggleColumn(id); });
    }
    return menu;
}

QMenu* PaneMenus::rowMenu()
{
    auto* menu = new QMenu(pane_.table());
    // Entries connect with this object as context, so none can fire once it is destroyed.
    auto add = [this, menu](const char* en, const char* fr, std::function<void()> act) {
        QAction* entry = menu->addAction(Lang::text(en, fr));
        connect(entry, &QAction::triggered, this, std::move(act));
        return entry;
    };
    // Capturing p by reference in the entries below is sound after this function returns: it
    // refers to the pane itself, not to a local variable.
    FilePane& p = pane_;
    const QString revealEn = QStringLiteral("Show in File Manager");
    const FileItems selected = p.selectedItems();
    // Without a selection the entries act on the shown folder. The early return lets everything
    // below count on at least one item, as selected.front() requires.
    if (selected.empty()) {
        add("New Folder", "Nouveau dossier", [&p] { p.newFolder(); });
        add("Paste", "Coller", [&p] { p.paste(); });
        menu->addSeparator();
        add("Refresh", "Actualiser", [&p] { p.reload(); });
        add("Open Terminal Here", "Ouvrir un terminal ici", [this] { ctxTerminal(); });
        add("Show in File Manager", "Afficher dans le gestionnaire de fichiers", [this] { ctxRevealFolder(); });
        return menu;
    }

    add("Open", "Ouvrir", [&p] { p.openSelected(); });
    if (selected.size() == 1 && !selected.front()->isDir) {
        const std::vector<OpenWith::App> choices = apps(selected.front()->path);
        if (!choices.empty()) {
            auto* sub = new QMenu(Lang::text("Open With", "Ouvrir avec"), menu);
            // The submenu stops at 15 entries, the first ones in the order apps gives them; with
            // no application at all it is left out.
            for (const OpenWith::App& app : choices) {
                if (sub->actions().size() == 15)
                    break;
                QAction* entry = sub->addAction(menuText(app.name));
                entry->setData(app.id);
                if (!app.iconName.isEmpty())
                    entry->setIcon(QIcon::fromTheme(app.iconName).pixmap(16, 16));
                // The id is copied into the action, since choices is gone by the time the user
                // picks an entry.
                connect(entry, &QAction::triggered, this, [this, id = app.id] { ctxOpenWith(id); });
            }
            menu->addMenu(sub);
        }
    } else if (selected.size() == 1 && selected.front()->isDir) {
        add("Open in Other Pane", "Ouvrir dans l'autre panneau", [this] { ctxOpenOther(); });
    }
    add("Show in File Manager", "Afficher dans le gestionnaire de fichiers", [this] { ctxReveal(); });
    add("Get Info", "Lire les informations", [this] { ctxInfo(); });
    menu->addSeparator();
    add("Copy", "Copier", [&p] { p.copySelection(false); });
    add("Cut", "Couper", [&p] { p.copySelection(true); });
    add("Paste", "Coller", [&p] { p.paste(); });
    add("Copy Path", "Copier le chemin", [this] { ctxCopyPath(); });
    menu->addSeparator();
    add("Rename", "Renommer", [&p] { p.beginRename(); });
    add("Move to Trash", "Mettre à la corbeille", [&p] { p.deleteSelected(false); });
    bool anyFolder = false;
    bool anyFile = false;
    for (const FileItemPtr& item : selected) {
        // The two flags are not opposites: an item with isPackage set and isDir clear raises both,
        // and so gets Compute Sizes as well as the checksums.
        anyFolder = anyFolder || item->isDir || item->isPackage;
        anyFile = anyFile || !item->isDir;
    }
    if (anyFolder)
        add("Compute Sizes", "Calculer les tailles", [&p] { p.computeSizes(true); });
    if (anyFile && !p.inArchive())
        add("MD5 / SHA-256 Checksums…", "Sommes de contrôle MD5 / SHA-256…", [this] { ctxChecksum(); });
    // Inside an archive any selection can be extracted; outside, only a single selected archive.
    // Extract Here is kept for the second case, because inside an archive the shown place is not a
    // real folder.
    const bool oneArchive = selected.size() == 1 && Archives::isArchive(selected.front()->path);
    if (p.inArchive() || oneArchive) {
        menu->addSeparator();
        add("Extract to the Other Pane", "Extraire vers l'autre panneau", [&p] { p.archiveView()->extractOther(); });
        if (!p.inArchive())
            add("Extract Here", "Extraire ici", [&p] { p.archiveView()->extractHere(); });
    }
    return menu;
}

// Does nothing on an empty selection. The selection is read now, so changing it later does not
// alter what act receives.
void PaneMenus::onRealPaths(std::function<void(const std::vector<std::string>&)> act)
{
    const FileItems selected = pane_.selectedItems();
    if (selected.empty())
        return;
    pane_.materialize(selected, std::nullopt, std::move(act));
}

// The flag given to act tells whether the path is an archive file. Outside an archive act runs
// before this returns; inside one it runs later, so it must not capture the caller's locals by
// reference.
void PaneMenus::onRealFolder(std::function<void(const std::string&, bool)> act)
{
    if (!pane_.inArchive()) {
        act(pane_.path(), false);
        return;
    }
    // Where the archive file lies is found off the main thread.
    Background::run(
        this, [at = pane_.path()] { return Archives::split(at); },
        [act = std::move(act)](const std::optional<Archives::Location>& location) {
            // For a pane showing docs inside /d/a.zip, act gets /d/a.zip and true. When split
            // finds no archive, nothing happens.
            if (location)
                act(location->archive, true);
        });
}

void PaneMenus::ctxOpenWith(const QString& appId)
{
    if (appId.isEmpty())
        return;
    // The outcome may arrive after the pane has been closed; the weak pointer then turns the
    // report into nothing.
    QPointer<FilePane> weak(&pane_);
    onRealPaths([appId, weak](const std::vector<std::string>& paths) {
        if (paths.empty())
            return;
        Platform::DesktopServices::instance().openWith(
            appId, paths, [weak, first = paths.front()](const OpenWith::Outcome& outcome) {
                if (weak)
                    ItemActions::sayOpenFailure(*weak, first, outcome);
            });
    });
}

void PaneMenus::ctxOpenOther()
{
    const FileItems selected = pane_.selectedItems();
    PaneHost* host = pane_.host();
    if (selected.empty() || !host)
        return;
    if (FilePane* other = host->otherPane())
        other->navigate(selected.front()->path, true, {});
}

void PaneMenus::ctxReveal()
{
    onRealPaths([](const std::vector<std::string>& paths) { Platform::DesktopServices::instance().reveal(paths); });
}

void PaneMenus::ctxInfo()
{
    onRealPaths([](const std::vector<std::string>& paths) {
        // This callback is the fallback for a path whose properties window no file manager opened.
        Platform::DesktopServices::instance().showProperties(paths, [](const std::string& path) {
            PaneAlerts::warn(VisibleText::path(Sys::lastComponent(path)),
                             Lang::text("No file manager answered for its information window.\n",
                                        "Aucun gestionnaire de fichiers n'a répondu pour sa fenêtre d'informations.\n")
                                 + VisibleText::path(path));
        });
    });
}

void PaneMenus::ctxCopyPath()
{
    const std::vector<std::string> paths = pane_.selectedPaths();
    if (paths.empty())
        return;
    std::string joined;
    // Newlines go between paths, not after the last: /a and /b give two lines, and a single path
    // can be pasted without a line break.
    for (size_t i = 0; i < paths.size(); ++i)
        joined += (i ? "\n" : "") + paths[i];
    auto* data = new QMimeData;
    const QString text = pathText(joined);
    // Converting back shows whether the text kept every byte. The test covers the joined string,
    // so one undecodable name sends the whole list as bytes.
    if (pathBytes(text) == joined) {
        data->setText(text);
    } else {
        // Not valid UTF-8: the bytes go out unchanged.
        const QByteArray bytes(joined.data(), qsizetype(joined.size()));
        data->setData(QStringLiteral("text/plain;charset=utf-8"), bytes);
        data->setData(QStringLiteral("text/plain"), bytes);
    }
    // The clipboard takes ownership of data, which is why it is never deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void PaneMenus::ctxTerminal()
{
    onRealFolder([](const std::string& path, bool isArchive) {
        // A terminal needs a directory to start in: for /d/a.zip it opens in /d.
        Platform::DesktopServices::instance().openTerminal(isArchive ? Sys::parent(path) : path);
    });
}

void PaneMenus::ctxRevealFolder()
{
    onRealFolder([](const std::string& path, bool isArchive) {
        // An archive is a file, so it is pointed out by reveal; a real folder is opened itself
        // through its URL.
        if (isArchive)
            Platform::DesktopServices::instance().reveal({path});
        else
            Platform::DesktopServices::instance().openUrl(FileUrls::url(path));
    });
}

// Paths go straight to the tool without materialize, which is why rowMenu leaves this entry out
// inside an archive.
void PaneMenus::ctxChecksum() { ChecksumTool::show(pane_.selectedPaths()); }
