/*
 * Lets the user connect to a typed network address, or keep it in a stored list of places shown in
 * a table. NetworkWindow::show() lays out the controls, hands the object to a ToolWindow and fills
 * the table. Connecting goes through NetworkTool::connect, whose callbacks lead back to the status
 * label and the pane. The table is only a snapshot, held in shown_: saving and removing read the
 * stored list anew, change that copy, write it back whole and then call refresh().
 */
#include "tools/NetworkWindow.h"

#include "core/CommandTable.h"
#include "core/Lang.h"
#include "platform/DesktopServices.h"
#include "tools/NetworkAddress.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

NetworkWindow::NetworkWindow()
{
    // The controls are created without a parent; show() places them in the rows of the window.
    url = new QLineEdit;
    url->setPlaceholderText(
        Lang::text("smb://server/share   afp://   https://webdav   ssh://user@host   sftp://   rdp://   vnc://",
                   "smb://serveur/partage   afp://   https://webdav   ssh://user@hôte   sftp://   rdp://   vnc://"));
    name = new QLineEdit;
    name->setPlaceholderText(Lang::text("Name (to save it)", "Nom (pour l'enregistrer)"));
    list = new SimpleTable({{Lang::text("Name", "Nom"), 200}, {Lang::text("Address", "Adresse"), 420}}, this);
    status = new ToolLabel;
}

NetworkWindow* NetworkWindow::show(const NetworkTool::Navigate& navigate)
{
    // Only ownership moves at keep() below, so t goes on pointing at the same object.
    auto tool = std::make_unique<NetworkWindow>();
    NetworkWindow* t = tool.get();
    t->navigate = navigate;
    QObject::connect(t->url, &QLineEdit::returnPressed, t, &NetworkWindow::connectClicked);
    t->list->onDouble = [weak = QPointer<NetworkWindow>(t)](int row) {
        if (weak)
            weak->openRow(row);
    };
    t->list->view()->setSelectionMode(QAbstractItemView::SingleSelection);
    t->list->view()->setMinimumHeight(140);
    QWidget* content = UI::column({
        UI::row({t->url, UI::button(Lang::text("Connect", "Se connecter"), [t] { t->connectClicked(); })}),
        UI::row({t->name, UI::button(Lang::text("Save", "Enregistrer"), [t] { t->save(); })}),
        new ToolLabel(Lang::text("Saved places (double-click to open)",
                                 "Emplacements enregistrés (double-clic pour ouvrir)")),
        t->list->view(),
        UI::row({t->status, UI::button(Lang::text("Remove", "Retirer"), [t] { t->remove(); }),
                 UI::button(CommandTable::title("goPlaceVolumes"),
                            [t] { t->volumes(); })}),
    });
    ToolWindow* window =
        ToolWindow::show(Lang::text("Network", "Réseau"), QSize(700, 400), QStringLiteral("TarveloNetwork"), content);
    // The button handlers above hold t bare, so the object has to live as long as the window that
    // carries them.
    window->keep(std::move(tool));
    t->win = window;
    t->refresh();
    return t;
}

void NetworkWindow::refresh()
{
    // Row n of the table is shown_[n]. The real name and address stay here because the displayed
    // texts may differ from them and could not be used to find a place again.
    shown_ = NetworkTool::places();
    std::vector<QStringList> rows;
    rows.reserve(shown_.size());
    for (const NetworkTool::Place& place : shown_)
        rows.push_back({NetworkTool::shownName(place), NetworkTool::shownAddress(place)});
    list->model().setRows(std::move(rows));
}

// The text goes on as typed, so a password in it can reach the mount; save() drops it.
void NetworkWindow::connectClicked() { connectTo(url->text()); }

void NetworkWindow::connectTo(const QString& address)
{
    // The window may close before a mount ends: the callbacks then do nothing.
    const QPointer<NetworkWindow> self(this);
    NetworkTool::connect(
        address,
        [self](const QString& text) {
            if (self)
                self->status->setFullText(text);
        },
        [self](const std::string& folder) {
            // Calling an empty std::function would throw, so navigate is tested along with the
            // window.
            if (self && self->navigate)
                self->navigate(folder);
        });
}

void NetworkWindow::save()
{
    const QString address = NetworkAddress::trimmed(url->text());
    if (address.isEmpty()) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    // Kept as read, rebuilt without its password; an address that cannot be
    // read, or names no host, would be kept with whatever it holds: refused.
    const QString invalid = Lang::text("Invalid address", "Adresse invalide");
    const std::optional<QString> stored = NetworkTool::storedAddress(address);
    if (!stored) {
        status->setFullText(invalid);
        return;
    }
    // The refusal of an earlier Save no longer holds.
    if (status->fullText() == invalid)
        status->setFullText(QString());
    // The same place typed with a password replaces the one saved without it.
    std::vector<NetworkTool::Place> places = NetworkTool::places();
    // Only addresses are compared, so saving a known address under another name renames the place
    // and moves it to the end. Two places may share a name.
    std::erase_if(places, [&](const NetworkTool::Place& p) { return p.url == *stored; });
    places.push_back({name->text().isEmpty() ? *stored : name->text(), *stored});
    NetworkTool::setPlaces(places);
    refresh();
}

std::optional<NetworkTool::Place> NetworkWindow::storedPlace(int row, std::vector<NetworkTool::Place>& fresh,
                                                             size_t& at) const
{
    // A negative row has to be refused before the cast, which would turn it into a huge index.
    if (row < 0 || size_t(row) >= shown_.size())
        return std::nullopt;
    fresh = NetworkTool::places();
    // On a match `at` is an index into fresh, not into shown_, so the caller can erase there. Of
    // identical entries the first is taken.
    for (at = 0; at < fresh.size(); ++at)
        if (fresh[at] == shown_[size_t(row)])
            return fresh[at];
    return std::nullopt;
}

void NetworkWindow::remove()
{
    const QModelIndexList selected = list->view()->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    std::vector<NetworkTool::Place> fresh;
    size_t at = 0;
    if (!storedPlace(selected.first().row(), fresh, at))
        return;
    // Erases one entry from the list just read, so places that another window added meanwhile
    // survive the write.
    fresh.erase(fresh.begin() + std::ptrdiff_t(at));
    NetworkTool::setPlaces(fresh);
    refresh();
}

void NetworkWindow::openRow(int row)
{
    std::vector<NetworkTool::Place> fresh;
    size_t at = 0;
    if (const std::optional<NetworkTool::Place> place = storedPlace(row, fresh, at))
        connectTo(place->url);
}

void NetworkWindow::volumes()
{
    // The same place as the Go menu's item, chosen by the same rule, in the
    // active pane; without the main window there is nowhere to show it.
    if (NetworkTool::showVolumes)
        NetworkTool::showVolumes();
    else
        Platform::DesktopServices::instance().beep();
    // Done last, since the window owns this object.
    if (win)
        win->close();
}

void NetworkTool::show(const Navigate& navigate) { NetworkWindow::show(navigate); }
