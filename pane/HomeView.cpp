/*
 * Shows the home screen as a scrolling page of tiles in six sections and handles its keys.
 * `refresh` reads the settings, has the paths tested in the background and gives the result to
 * `rebuild`, which replaces the tiles and captions, has `place` position them, then serves a
 * pending reveal and the key frame. sections_ and titleLabels_ run in parallel, with one caption
 * slot per section, and keyIndex_ counts tiles through the sections in order. Adding or removing a
 * shortcut or a favourite changes the settings and then refreshes.
 */
#include "pane/HomeView.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "pane/HomeData.h"
#include "pane/HomeLayout.h"
#include "pane/HomeTile.h"
#include "pane/PlaceIcons.h"
#include "platform/Background.h"
#include "tools/NetworkTool.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// A cancelled dialog gives an empty list, which addShortcut takes as nothing to do.
std::vector<std::string> chooseWithDialog(QWidget* parent)
{
    const QStringList files = QFileDialog::getOpenFileNames(
        parent,
        Lang::text("Apps (.desktop), scripts (.sh) or documents to launch from Home",
                   "Applis (.desktop), scripts (.sh) ou documents à lancer depuis l'Accueil"),
        QStringLiteral("/usr/share/applications"));
    std::vector<std::string> out;
    for (const QString& file : files)
        out.push_back(pathBytes(file));
    return out;
}

QString shown(const std::string& path) { return VisibleText::path(path); }

QString lastName(const std::string& path) { return VisibleText::path(Sys::lastComponent(path)); }

} // namespace

// A replaceable function, so the choice of files can be made without a dialog.
std::function<std::vector<std::string>(QWidget*)> HomeView::chooseShortcuts = chooseWithDialog;

HomeView::HomeView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    scroll_ = new QScrollArea(this);
    // The keys stay with the screen, which moves between tiles itself.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    // `place` sets the page's size and decides on the vertical bar itself; a page resized by the
    // scroll area would work against it.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_ = new QWidget;
    doc_->setAutoFillBackground(false);
    scroll_->setWidget(doc_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

// Sections without tiles are left out, so a position in this list is not a section index.
std::vector<QLabel*> HomeView::captions() const
{
    std::vector<QLabel*> out;
    for (QLabel* label : titleLabels_)
        if (label && !label->isHidden())
            out.push_back(label);
    return out;
}

void HomeView::refresh()
{
    // Only the newest request may rebuild. If request 4 ends after request 5 was made, generation_
    // is 5 and the older data is dropped.
    const uint64_t generation = ++generation_;
    auto inputs = std::make_shared<HomeInputs>(HomeInputs::read());
    Background::run(
        this, [inputs] { return HomeData::gather(*inputs); },
        [this, generation](const HomeData& data) {
            if (generation_ == generation)
                rebuild(data);
        });
}

// Makes a tile for a path, with the click and menu its kind calls for. The handlers hold their own
// copy of the path and a guarded pointer to the view, because a menu can outlive both tile and
// view. The callbacks are looked up at the click, so they may be set after the tiles were made.
HomeTile* HomeView::tile(const QString& title, const std::string& path, const QIcon& icon, const QString& sub,
                         Kind kind)
{
    auto* t = new HomeTile(title, sub, icon, doc_);
    t->setToolTip(plainToolTip(shown(path)));
    QPointer<HomeView> weak(this);
    switch (kind) {
    case Kind::folder:
        t->onClick = [weak, path] {
            if (weak && weak->onNavigate)
                weak->onNavigate(path);
        };
        // The settings are read again for each tile: a standard folder or a
        // volume the user pinned offers the entry too.
        if (HomePaths::pinned(path))
            t->menuItems.emplace_back(Lang::text("Remove from Favorites", "Retirer des favoris"), [weak, path] {
                // Unpinning needs only the settings and is done even when the view is gone; only
                // the refresh needs the view.
                HomePaths::unpin(path);
                if (weak)
                    weak->refresh();
            });
        break;
    case Kind::file:
        t->onClick = [weak, path] {
            if (weak && weak->onOpenFile)
                weak->onOpenFile(path);
        };
        break;
    case Kind::app:
        // Launching does not involve the view, so there is no pointer to check.
        t->onClick = [path] { ShortcutEntry::launch(path); };
        t->menuItems.emplace_back(Lang::text("Launch", "Lancer"), [path] { ShortcutEntry::launch(path); });
        t->menuItems.emplace_back(Lang::text("Show in File Manager", "Afficher dans le gestionnaire de fichiers"),
                                  [path] { Sys::reveal({path}); });
        t->menuItems.emplace_back(Lang::text("Remove from Shortcuts", "Retirer des raccourcis"), [weak, path] {
            if (weak)
                weak->removeShortcut(path);
        });
        break;
    }
    return t;
}

// Makes a tile that stands for a command instead of a path. The action gets the view only while it
// still exists.
HomeTile* HomeView::actionTile(const QString& title, const QIcon& icon, std::function<void(HomeView*)> action)
{
    auto* t = new HomeTile(title, QString(), icon, doc_);
    QPointer<HomeView> weak(this);
    t->onClick = [weak, action] {
        if (weak)
            action(weak.data());
    };
    return t;
}

void HomeView::rebuild(const HomeData& data)
{
    // A rebuild can be started by a tile's own click, so the old tiles are deleted later, when
    // control is back in the event loop. They are hidden now, or they would show among the new
    // ones until then.
    for (Section& section : sections_)
        for (HomeTile* t : section.tiles) {
            t->hide();
            t->deleteLater();
        }
    for (QLabel* label : titleLabels_)
        if (label) {
            label->hide();
            label->deleteLater();
        }
    // Emptied at once so that nothing reaches the widgets now waiting to be deleted.
    sections_.clear();
    titleLabels_.clear();

    QPointer<HomeView> weak(this);
    // Handed to the network tool, which may keep it longer than this view lives; the guarded
    // pointer makes a late call do nothing.
    auto navigateHere = [weak](const std::string& folder) {
        if (weak && weak->onNavigate)
            weak->onNavigate(folder);
    };

    Section favorites{Lang::text("Favorites", "Favoris"), {}, false};
    for (const std::string& path : data.pinned)
        favorites.tiles.push_back(tile(lastName(path), path, PlaceIcons::forPath(path, true), {}, Kind::folder));
    for (const std::string& path : data.visited)
        favorites.tiles.push_back(tile(lastName(path), path, PlaceIcons::forPath(path, true),
                                       Lang::text("often opened", "souvent ouvert"), Kind::folder));

    Section places{Lang::text("Places", "Emplacements"), {}, false};
    for (const Places::Standard& s : data.standard)
        places.tiles.push_back(tile(s.title, s.path, PlaceIcons::standardFolder(s.symbol), {}, Kind::folder));

    Section disks{Lang::text("Disks", "Disques"), {}, false};
    for (const Places::Volume& v : data.volumes)
        disks.tiles.push_back(tile(v.name, v.path, PlaceIcons::volume(v.path, v.network),
                                   v.network ? Lang::text("network", "réseau") : QString(), Kind::folder));

    Section network{Lang::text("Network", "Réseau"), {}, false};
    // A place has a URL and no local path, so these tiles are made directly, without the path
    // tooltip and menu that `tile` adds.
    for (const NetworkTool::Place& place : data.network) {
        auto* t = new HomeTile(VisibleText::of(NetworkTool::shownName(place)),
                               VisibleText::of(NetworkTool::shownAddress(place)),
                               PlaceIcons::symbol(QStringLiteral("network")), doc_);
        const QString url = place.url;
        t->onClick = [url, navigateHere] { NetworkTool::connect(url, nullptr, navigateHere); };
        network.tiles.push_back(t);
    }
    // Added even when there are no places, so this section has a caption on every rebuild. The
    // same goes for "Add…" under the shortcuts.
    network.tiles.push_back(actionTile(Lang::text("Network…", "Réseau…"), PlaceIcons::symbol(QStringLiteral("plus.circle")),
                                       [navigateHere](HomeView*) { NetworkTool::show(navigateHere); }));

    Section shortcuts{Lang::text("Shortcuts (apps and scripts)", "Raccourcis (applis et scripts)"), {}, false};
    for (const ShortcutEntry::Info& info : data.shortcuts) {
        QIcon icon;
        // The shortcut's own image comes first, then its theme icon. A name the theme does not
        // know gives a null icon, so the test below covers both a missing name and an unknown one.
        if (!info.iconImage.isNull())
            icon = QIcon(QPixmap::fromImage(info.iconImage));
        else if (!info.iconName.isEmpty())
            icon = QIcon::fromTheme(info.iconName);
        if (icon.isNull())
            icon = PlaceIcons::forPath(info.path, false);
        shortcuts.tiles.push_back(tile(info.name, info.path, icon, {}, Kind::app));
    }
    shortcuts.tiles.push_back(actionTile(Lang::text("Add…", "Ajouter…"), PlaceIcons::symbol(QStringLiteral("plus.app")),
                                         [](HomeView* view) { view->addShortcut(); }));

    Section recent{Lang::text("Recent files", "Fichiers récents"), {}, true};
    for (const std::string& path : data.recent)
        recent.tiles.push_back(
            tile(lastName(path), path, PlaceIcons::forPath(path, false), shown(Sys::parent(path)), Kind::file));

    // The order sets the page from top to bottom and the path of the left and right keys.
    // revealSection uses its argument as an index into this order, so SectionIndex must be changed
    // along with it.
    sections_ = {std::move(favorites), std::move(places), std::move(disks),
                 std::move(network),   std::move(shortcuts), std::move(recent)};
    for (Section& section : sections_) {
        // A section without tiles keeps a null slot, so titleLabels_[s] still belongs to
        // sections_[s]; `place` and scrollToPending rely on that.
        QLabel* caption = nullptr;
        if (!section.tiles.empty()) {
            caption = new QLabel(section.title, doc_);
            caption->setTextFormat(Qt::PlainText);
            QFont f = caption->font();
            f.setPixelSize(13);
            f.setBold(true);
            caption->setFont(f);
            QPalette pal = caption->palette();
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            caption->setPalette(pal);
        }
        titleLabels_.push_back(caption);
        for (HomeTile* t : section.tiles)
            t->setListStyle(section.list);
    }
    // Positions come before showing, so no tile appears first in the corner. The list style is
    // already set, as the parts are laid out by it.
    place();
    for (Section& section : sections_)
        for (HomeTile* t : section.tiles)
            t->show();
    for (QLabel* label : titleLabels_)
        if (label)
            label->show();
    // Needs the caption positions set by `place`. The request is then dropped, so later refreshes
    // leave the scroll position alone.
    scrollToPending();
    reveal_.reset();
    // The new page may have fewer tiles, so the key position is brought back into range here.
    showKeyFrame();
    emit refreshed();
}

std::vector<HomeTile*> HomeView::tiles() const
{
    std::vector<HomeTile*> out;
    for (const Section& section : sections_)
        out.insert(out.end(), section.tiles.begin(), section.tiles.end());
    return out;
}

// Null when there are no tiles or the index is out of range.
HomeTile* HomeView::keyTile() const
{
    const std::vector<HomeTile*> all = tiles();
    return keyIndex_ >= 0 && keyIndex_ < int(all.size()) ? all[size_t(keyIndex_)] : nullptr;
}

// Keeps keyIndex_ within the tiles and frames that one alone, and only while the view has the
// focus. After a rebuild from ten tiles to five, index 9 becomes 4. With no tiles the index is
// left as it is.
void HomeView::showKeyFrame()
{
    const std::vector<HomeTile*> all = tiles();
    if (!all.empty())
        keyIndex_ = std::clamp(keyIndex_, 0, int(all.size()) - 1);
    for (int i = 0; i < int(all.size()); ++i)
        all[size_t(i)]->setKeyFocus(i == keyIndex_ && hasFocus());
}

void HomeView::moveKey(int index)
{
    const std::vector<HomeTile*> all = tiles();
    if (all.empty())
        return;
    // Clamped, so the left key on the first tile and the right key on the last one stay put
    // instead of wrapping round.
    keyIndex_ = std::clamp(index, 0, int(all.size()) - 1);
    showKeyFrame();
    // The margin of 24 above and below keeps the tile off the edge of the visible part.
    scroll_->ensureWidgetVisible(all[size_t(keyIndex_)], 0, 24);
}

// Finds the tile above or below by the real positions, so it crosses sections and mixes grid and
// list rows without knowing the layout. At the first or last row it returns the current index.
int HomeView::verticalNeighbour(bool down) const
{
    const std::vector<HomeTile*> all = tiles();
    const HomeTile* from = keyTile();
    if (!from)
        return keyIndex_;
    const QRect at = from->geometry();
    // The nearest row in that direction, then the tile of that row nearest in x.
    int rowTop = -1;
    // A row is known by its top. From a row at 130, with others at 38 and 256, down picks 256, the
    // smallest top beyond it, and up picks 38, the largest before it.
    for (const HomeTile* t : all) {
        const int top = t->geometry().top();
        if (down ? top > at.top() && (rowTop < 0 || top < rowTop) : top < at.top() && (rowTop < 0 || top > rowTop))
            rowTop = top;
    }
    if (rowTop < 0)
        return keyIndex_;
    int best = keyIndex_;
    int bestDistance = 0;
    for (int i = 0; i < int(all.size()); ++i) {
        const QRect g = all[size_t(i)]->geometry();
        if (g.top() != rowTop)
            continue;
        const int distance = std::abs(g.center().x() - at.center().x());
        // `best` still equal to keyIndex_ means no candidate yet, which works because the current
        // tile is never in the target row. On equal distance the earlier tile stays.
        if (best == keyIndex_ || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

bool HomeView::event(QEvent* event)
{
    // Tab switches sides as it does in the list; it must not walk the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            // Reported as handled whether or not onKey took it; otherwise QWidget would move the
            // focus.
            return true;
        }
    }
    return QWidget::event(event);
}

// Plain arrows, Home, End, Return and Enter are handled here and never reach onKey. Other keys,
// and these with a modifier, are offered to onKey and then to QWidget.
void HomeView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, so Enter and the arrows of the keypad count as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
            moveKey(keyIndex_ - 1);
            return;
        case Qt::Key_Right:
            moveKey(keyIndex_ + 1);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            moveKey(verticalNeighbour(event->key() == Qt::Key_Down));
            return;
        case Qt::Key_Home:
            moveKey(0);
            return;
        case Qt::Key_End:
            // Without tiles this passes -1, which is harmless because moveKey returns before using
            // it.
            moveKey(int(tiles().size()) - 1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (HomeTile* t = keyTile(); t && t->onClick)
                t->onClick();
            return;
        default:
            break;
        }
    }
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The frame depends on hasFocus, so it has to be worked out again on each focus change, here
    // and in focusOutEvent.
    showKeyFrame();
    if (onFocused)
        onFocused();
}

void HomeView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    showKeyFrame();
}

// Scrolls at once if the page is built. The request is kept in either case until the next rebuild,
// which may move the captions, and is served once more there.
void HomeView::revealSection(SectionIndex section)
{
    reveal_ = section;
    scrollToPending();
}

void HomeView::scrollToPending()
{
    // Before the first rebuild there are no captions, so the request simply waits.
    if (!reveal_ || size_t(*reveal_) >= titleLabels_.size())
        return;
    // A section without tiles has no caption: the page goes to the next one that has.
    for (size_t s = size_t(*reveal_); s < titleLabels_.size(); ++s)
        if (QLabel* caption = titleLabels_[s]) {
            // Captions are children of the page, so their y is also the scroll value that brings
            // them to the top. The bar limits it near the end of the page.
            scroll_->verticalScrollBar()->setValue(caption->y());
            return;
        }
}

// Applies HomeLayout to the current size: the widgets first, then the page that holds them.
void HomeView::place()
{
    // Switching the bar or resizing the page can send a resize event back here while the work is
    // under way.
    if (placing_)
        return;
    placing_ = true;
    // One shape per section, empty ones included, so the results below can be read with the same
    // indexes.
    std::vector<HomeLayout::Section> shapes;
    for (const Section& section : sections_)
        shapes.push_back({int(section.tiles.size()), section.list});
    // The scroll area fills this view and has no frame.
    const int fullWidth = width();
    const int visibleHeight = height();
    // The scroll bar is decided once from the width without it: a narrower page
    // is never shorter, so the bar cannot come and go at one size.
    HomeLayout::Placement placement = HomeLayout::place(shapes, fullWidth);
    const bool bar = placement.height > visibleHeight;
    int width = fullWidth;
    if (bar) {
        // The narrower page needs its own layout, as rows may break earlier. In a view 360 wide,
        // three tiles fit a row; a bar 14 wide leaves 346, where only two do.
        width = std::max(0, fullWidth - scroll_->verticalScrollBar()->sizeHint().width());
        placement = HomeLayout::place(shapes, width);
    }
    scroll_->setVerticalScrollBarPolicy(bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (titleLabels_[s])
            titleLabels_[s]->setGeometry(placement.captions[s]);
        for (size_t i = 0; i < sections_[s].tiles.size(); ++i)
            sections_[s].tiles[i]->setGeometry(placement.tiles[s][i]);
    }
    // At least as high as the view, so a short page still fills it.
    const int target = std::max(placement.height, visibleHeight);
    // A change of a point or less is left alone, so resizing cannot feed itself.
    if (doc_->width() != width || std::abs(doc_->height() - target) > 1)
        doc_->resize(width, target);
    placing_ = false;
}

void HomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Adds the chosen files behind the stored ones and skips those already there: stored a, b and
// chosen b, c give a, b, c.
void HomeView::addShortcut()
{
    const std::vector<std::string> chosen = chooseShortcuts ? chooseShortcuts(this) : std::vector<std::string>{};
    if (chosen.empty())
        return;
    // Read after the choice, not before, so a change made while the dialog was open is not
    // overwritten.
    std::vector<std::string> stored = HomePaths::read(QStringLiteral("Shortcuts"));
    std::vector<std::string> taken;
    for (const std::string& path : chosen)
        if (std::find(stored.begin(), stored.end(), path) == stored.end())
            taken.push_back(path);
    stored.insert(stored.end(), taken.begin(), taken.end());
    HomePaths::write(QStringLiteral("Shortcuts"), stored);
    refresh();
}

// Removes every stored entry equal to the path, byte for byte. The file itself is not touched, and
// a path no longer stored leaves the list as it was.
void HomeView::removeShortcut(const std::string& path)
{
    std::vector<std::string> stored = HomePaths::read(QStringLiteral("Shortcuts"));
    std::erase(stored, path);
    HomePaths::write(QStringLiteral("Shortcuts"), stored);
    refresh();
}
