#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class HomeTile;
class QLabel;
class QKeyEvent;
class QScrollArea;
struct HomeData;

// The home screen: a vertically scrolling page of sections (Favorites, Places,
// Disks, Network, Shortcuts, Recent files), each a caption over a grid of tiles
// or, for recent files, a column of rows.
//
// refresh() reads the settings at once, tests the paths on a worker thread and
// rebuilds the page when the answer comes back (the newest refresh wins). Old
// tiles go through deleteLater(): a refresh can start inside a tile's own click.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr);

    std::function<void(const std::string&)> onNavigate; // show this folder in the pane
    std::function<void(const std::string&)> onOpenFile; // open this file
    // The keys the screen does not use itself (Tab, Backspace, the function
    // keys) go to this; true when it used the key.
    std::function<bool(QKeyEvent*)> onKey;
    // The screen took the keyboard (a click, Tab from the other side).
    std::function<void()> onFocused;

    void refresh();

    // The place of each section in sections(), in the page's order.
    enum SectionIndex { favoritesSection, placesSection, disksSection, networkSection, shortcutsSection, recentSection };
    // Scrolls the page so the section's caption is at the top, now and after
    // the next rebuild (a page being refreshed is rebuilt a moment later).
    void revealSection(SectionIndex section);

    struct Section {
        QString title;
        std::vector<HomeTile*> tiles;
        bool list = false;
    };
    const std::vector<Section>& sections() const { return sections_; }
    // The captions placed, in section order (sections without tiles have none).
    std::vector<QLabel*> captions() const;
    QWidget* doc() const { return doc_; }
    // The tile the arrows have reached (framed while the screen has the keyboard), or null.
    HomeTile* keyTile() const;
    QScrollArea* scrollArea() const { return scroll_; }

    // Chooses the files to add as shortcuts; empty when the user cancels. Tests replace it.
    static std::function<std::vector<std::string>(QWidget* parent)> chooseShortcuts;

signals:
    // The page has been rebuilt from a refresh.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Kind { folder, file, app };

    void rebuild(const HomeData& data);
    HomeTile* tile(const QString& title, const std::string& path, const QIcon& icon, const QString& sub, Kind kind);
    HomeTile* actionTile(const QString& title, const QIcon& icon, std::function<void(HomeView*)> action);
    void place();
    void scrollToPending();
    void addShortcut();
    void removeShortcut(const std::string& path);
    // Every tile in page order.
    std::vector<HomeTile*> tiles() const;
    // Puts the keyboard on tile `index` (kept within the tiles) and scrolls to it.
    void moveKey(int index);
    // The nearest tile in the row above (`down` false) or below.
    int verticalNeighbour(bool down) const;
    void showKeyFrame();

    QScrollArea* scroll_ = nullptr;
    QWidget* doc_ = nullptr;
    std::vector<Section> sections_;
    std::vector<QLabel*> titleLabels_; // one per section, null for a section without tiles
    uint64_t generation_ = 0;
    bool placing_ = false;
    std::optional<SectionIndex> reveal_; // until the next rebuild has scrolled to it
    int keyIndex_ = -1;                   // the keyboard's tile in tiles(), -1 before the first
};
