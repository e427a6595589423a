/*
 * Builds the pop-up menus and wires their items to Commands. A folder item holds its path twice:
 * as bytes in the action's data, which pathOf reads back, and as a copy in the lambda that calls
 * goHome. showVolumes is the one asynchronous path: it gets the list from volumeProvider in the
 * background, then builds the menu, emits popupReady and shows it.
 */
#include "app/PopupMenus.h"

#include "app/CommandBar.h"
#include "app/Commands.h"
#include "app/MainController.h"
#include "core/Favorites.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
#include "pane/PlaceIcons.h"
#include "platform/Background.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace {

// Paths and volume names are shown as they are: an ampersand is not a mnemonic.
QString plainTitle(const QString& text)
{
    // A single ampersand would disappear and underline the next letter. "R&D" becomes "R&&D",
    // which the menu draws as "R&D".
    QString out = text;
    return out.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Closing the menu deletes it with its actions, so a pointer to either must not be kept past
    // that moment.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

// An item that shows the folder in the active pane.
void addFolder(Commands& commands, QMenu* menu, const QString& title, const std::string& path)
{
    QAction* item = menu->addAction(plainTitle(title));
    // The path travels as raw bytes because a file name need not be valid UTF-8. The title is for
    // display and cannot be turned back into the path.
    item->setData(QByteArray(path.data(), qsizetype(path.size())));
    QObject::connect(item, &QAction::triggered, &commands,
                     [&commands, path] { commands.goHome(path); });
}

std::vector<Places::Volume> systemVolumes()
{
    std::vector<Places::Volume> list = Places::volumes();
    // Brings "/" to the front and leaves the others in their order: /mnt/a, /, /mnt/b becomes /,
    // /mnt/a, /mnt/b.
    std::stable_partition(list.begin(), list.end(), [](const Places::Volume& v) { return v.path == "/"; });
    return list;
}

} // namespace

namespace PopupMenus {

// May be set to an empty function: showVolumes then works with an empty list.
std::function<std::vector<Places::Volume>()> volumeProvider = systemVolumes;

// A null item, or one without data, gives an empty string.
std::string pathOf(const QAction* item)
{
    const QByteArray bytes = item ? item->data().toByteArray() : QByteArray();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QMenu* smartFavorites(Commands& commands, QWidget* parent)
{
    QMenu* menu = newMenu(parent);
    const std::vector<Favorites::Visited> top = Favorites::top(10);
    // With nothing visited, the menu holds one disabled line and no command to clear the list.
    if (top.empty()) {
        menu->addAction(Lang::text("(no folders yet)", "(aucun dossier pour l'instant)"))->setEnabled(false);
        return menu;
    }
    for (const Favorites::Visited& v : top) {
        const std::string path = v.bytes();
        // The count is added to the title alone, as in "/srv/data    7 ×"; the item carries the
        // bare path. arg() applies to the literal and not to the joined text, so a "%1" in a
        // folder name stays as it is.
        addFolder(commands, menu, VisibleText::path(path) + QStringLiteral("    %1 ×").arg(v.count), path);
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(Lang::text("Clear smart favorites", "Effacer les favoris automatiques"));
    QObject::connect(clear, &QAction::triggered, &commands, [&commands] { commands.clearSmartFavorites(); });
    return menu;
}

QMenu* favorites(Commands& commands, QWidget* parent)
{
    QMenu* menu = newMenu(parent);
    FilePane* pane = commands.controller().activePane();
    const std::string current = pane ? pane->path() : std::string();
    const std::vector<std::string> pinned = Favorites::pinnedPaths();
    // Paths are compared byte for byte, so "/srv/data" and "/srv/data/" count as two folders.
    const bool isPinned = std::find(pinned.begin(), pinned.end(), current) != pinned.end();
    QAction* toggle = menu->addAction(isPinned
                                          ? Lang::text("Remove this folder from favorites", "Retirer ce dossier des favoris")
                                          : Lang::text("Add this folder to favorites", "Ajouter ce dossier aux favoris"));
    // Without an active pane the path is empty and there is no folder to add or remove.
    toggle->setEnabled(!current.empty());
    QObject::connect(toggle, &QAction::triggered, &commands, [&commands] { commands.toggleFavorite(); });
    if (!pinned.empty()) {
        menu->addSeparator();
        for (const std::string& path : pinned)
            addFolder(commands, menu, VisibleText::path(path), path);
    }
    return menu;
}

QMenu* checksums(Commands& commands, QWidget* parent)
{
    QMenu* menu = newMenu(parent);
    const std::pair<QString, QString> columns[] = {
        {Lang::text("MD5 column", "Colonne MD5"), QStringLiteral("MD5")},
        {Lang::text("SHA-256 column", "Colonne SHA-256"), QStringLiteral("SHA-256")},
    };
    for (const auto& [title, kind] : columns) {
        QAction* item = menu->addAction(title);
        // The kind is the same in both languages, while the title is translated, so the handler
        // does not depend on the text shown.
        item->setData(kind);
        // Capturing the item is sound because it is also the sender: the connection ends when the
        // item is deleted.
        QObject::connect(item, &QAction::triggered, &commands,
                         [&commands, item] { commands.checksumColumn(item->data()); });
    }
    menu->addSeparator();
    QAction* window = menu->addAction(
        Lang::text("MD5 / SHA-256 compare window…", "Fenêtre de comparaison MD5 / SHA-256…"));
    QObject::connect(window, &QAction::triggered, &commands, [&commands] { commands.checksums(); });
    return menu;
}

QMenu* volumes(Commands& commands, QWidget* parent, const std::vector<Places::Volume>& list)
{
    QMenu* menu = newMenu(parent);
    for (const Places::Volume& v : list) {
        QString title = v.name.isEmpty() ? VisibleText::path(v.path) : v.name;
        if (v.network)
            title += Lang::text("  (network)", "  (réseau)");
        addFolder(commands, menu, title, v.path);
        // addFolder returns nothing, so the item is fetched as the menu's last action. Nothing may
        // be added to the menu between the two lines.
        menu->actions().back()->setIcon(PlaceIcons::volume(v.path, v.network));
    }
    menu->addSeparator();
    QAction* network = menu->addAction(Lang::text("Network…", "Réseau…"));
    QObject::connect(network, &QAction::triggered, &commands, [&commands] { commands.run("network"); });
    return menu;
}

void showVolumes(Commands& commands, QWidget* button)
{
    // The button may be destroyed before the list arrives. The pointer is then null, the menu gets
    // no parent and it opens at the mouse pointer.
    QPointer<QWidget> under(button);
    // The provider is copied into the task here, so replacing volumeProvider later does not affect
    // a listing already asked for.
    Background::run(
        &commands,
        [provider = volumeProvider] { return provider ? provider() : std::vector<Places::Volume>(); },
        [&commands, under](const std::vector<Places::Volume>& list) {
            QMenu* menu = volumes(commands, under, list);
            // Emitted before the menu is shown, so a listener receives it complete but not yet
            // open.
            emit commands.popupReady(menu);
            if (under)
                CommandBar::popUp(menu, under);
            else
                menu->popup(QCursor::pos());
        });
}

} // namespace PopupMenus
