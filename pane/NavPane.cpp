/*
 * Fills the sidebar and turns clicks into navigation. refresh() has the places and volumes read in
 * the background, and rebuild() joins them with the favourites and network places into rows_, from
 * which the list widget is filled. clicked() goes the other way, from the list item to the row of
 * the same index, and then either reports the path or hands it to the network tool. rows_ and the
 * widget must therefore always change together.
 */
#include "pane/NavPane.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "pane/HomeData.h"
#include "pane/MountWatch.h"
#include "pane/PlaceIcons.h"
#include "platform/Background.h"
#include "tools/NetworkTool.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

// Marks a row's path as a network address. Alone, it stands for the row that opens the network
// tool.
const std::string netPrefix = "net:";

// What the background read hands back to rebuild() in one piece.
struct Found {
    std::vector<Places::Standard> standard;
    std::vector<Places::Volume> volumes;
};

} // namespace

NavPane::NavPane(QWidget* parent) : QWidget(parent)
{
    table_ = new QListWidget(this);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setUniformItemSizes(false);
    table_->setIconSize(QSize(16, 16));
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    connect(table_, &QListWidget::itemClicked, this, &NavPane::clicked);
    connect(&MountWatch::instance(), &MountWatch::changed, this, &NavPane::refresh);
    refresh();
}

void NavPane::refresh()
{
    // Numbers each request so that only the latest one may fill the list. If a mount change starts
    // request 2 while request 1 is still reading, the result of 1 finds generation_ at 2 and is
    // dropped, and an older state can't overwrite a newer one.
    const uint64_t generation = ++generation_;
    // The reading function captures nothing of the pane; only the second function, which receives
    // the result, touches its members.
    Background::run(
        this, [] { return Found{Places::standard(), Places::volumes()}; },
        [this, generation](const Found& found) {
            if (generation_ == generation)
                rebuild(found.standard, found.volumes);
        });
}

void NavPane::rebuild(const std::vector<Places::Standard>& standard, const std::vector<Places::Volume>& volumes)
{
    std::vector<Row> rows;
    // Headers are the only rows without a path, which both the loop below and clicked() rely on.
    auto header = [&](const char* en, const char* fr) { rows.push_back({Lang::text(en, fr), std::nullopt, {}, true}); };
    rows.push_back({Lang::text("Home", "Accueil"), std::string("::home"), PlaceIcons::symbol(QStringLiteral("star.square")),
                    false});
    // The favourites are listed as stored, without testing that they still exist.
    const std::vector<std::string> favorites = HomePaths::read(QStringLiteral("Favorites"));
    // The section's header appears only when there are favourites; the other sections keep theirs
    // even when empty.
    if (!favorites.empty()) {
        header("Favorites", "Favoris");
        for (const std::string& path : favorites)
            rows.push_back({VisibleText::path(Sys::lastComponent(path)), path, PlaceIcons::forPath(path, true), false});
    }
    header("Places", "Emplacements");
    for (const Places::Standard& s : standard)
        rows.push_back({s.title, s.path, PlaceIcons::symbol(s.symbol), false});
    header("Disks", "Disques");
    for (const Places::Volume& v : volumes)
        rows.push_back({v.name, v.path, PlaceIcons::volume(v.path, v.network), false});
    header("Network", "Réseau");
    for (const NetworkTool::Place& place : NetworkTool::places())
        rows.push_back({VisibleText::of(NetworkTool::shownName(place)), netPrefix + pathBytes(place.url),
                        PlaceIcons::symbol(QStringLiteral("network")), false});
    rows.push_back({Lang::text("Network…", "Réseau…"), netPrefix, PlaceIcons::symbol(QStringLiteral("plus.circle")), false});

    // From here to the end of the loop the widget is refilled with one item per row, headers
    // included, so that an item's position is also its index in rows_.
    rows_ = std::move(rows);
    table_->clear();
    QFont headerFont = table_->font();
    headerFont.setPixelSize(10);
    headerFont.setWeight(QFont::DemiBold);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const Row& row : rows_) {
        auto* item = new QListWidgetItem(table_);
        item->setSizeHint(QSize(16, 22));
        if (row.header) {
            item->setText(row.title.toUpper());
            item->setFont(headerFont);
            item->setForeground(secondary);
            // Section headers can be neither chosen nor selected.
            item->setFlags(Qt::ItemIsEnabled);
            continue;
        }
        item->setText(row.title);
        item->setIcon(row.image);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Headers have been skipped above, so the path is set here.
        QString tip = VisibleText::path(*row.path);
        // A place's address as the network tool shows it: never a stored text
        // it cannot read.
        if (row.path->rfind(netPrefix, 0) == 0 && row.path->size() > netPrefix.size())
            tip = VisibleText::of(NetworkTool::shownAddress({QString(), pathText(row.path->substr(netPrefix.size()))}));
        else if (row.path->rfind(netPrefix, 0) == 0)
            tip.clear();
        item->setToolTip(plainToolTip(tip));
    }
    emit refreshed();
}

void NavPane::clicked(QListWidgetItem* item)
{
    const int index = table_->row(item);
    if (index < 0 || index >= int(rows_.size()))
        return;
    // A copy, because the calls below may lead to a rebuild that replaces rows_ while the path is
    // still in use.
    const Row row = rows_[size_t(index)];
    if (!row.path)
        return;
    // The row acts as a button: dropping both the selection and the current item leaves no row
    // marked after the click.
    table_->clearSelection();
    table_->setCurrentItem(nullptr);
    // The network tool may call back after the pane has been destroyed; the guarded pointer then
    // turns the call into nothing.
    QPointer<NavPane> weak(this);
    auto forward = [weak](const std::string& folder) {
        if (weak && weak->onNavigate)
            weak->onNavigate(folder);
    };
    const std::string& path = *row.path;
    // The bare prefix has to be tested first, since it would also pass the prefix test below and
    // be connected to as an empty address.
    if (path == netPrefix) {
        NetworkTool::show(forward);
        return;
    }
    // The rest after the prefix is the address: "net:abc" connects to "abc". The folder to show
    // then arrives through forward.
    if (path.rfind(netPrefix, 0) == 0) {
        NetworkTool::connect(pathText(path.substr(netPrefix.size())), nullptr, forward);
        return;
    }
    if (onNavigate)
        onNavigate(path);
}
