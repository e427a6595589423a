#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class ChipLayout;
class FilePane;
class QStackedLayout;
class QToolButton;
class TabItemView;

// The tab set of one side: a row of chips with a "+" button above an area that
// shows the current tab's pane. The set owns its panes; the owner supplies the
// factory that makes a pane set up for the side.
class PaneTabs : public QWidget {
    Q_OBJECT
public:
    explicit PaneTabs(std::function<FilePane*()> makePane, QWidget* parent = nullptr);
    ~PaneTabs() override;

    const std::vector<FilePane*>& panes() const { return panes_; }
    FilePane* current() const { return current_; }

    // Adds a tab at the end, navigated to `path`, and makes it current (it does
    // not activate it: the caller decides).
    FilePane* newTab(const std::string& path);
    // The same, with `start` sending the new pane on its way instead of a navigation.
    FilePane* newTab(const std::function<void(FilePane*)>& start);
    // Makes a pane of this set current; a pane of another set is ignored.
    void select(FilePane* pane);
    // Moves the current tab by `step` with wrap-around, then activates and focuses it.
    void cycle(int step);
    // Closes a tab unless it is the side's last one; a closed current tab hands
    // over to the tab that followed it (or the new last one).
    void closeTab(FilePane* pane);
    // Removes a tab whose place turned out to be gone, unless it is the side's
    // last one. The activation and the focus stay where they are unless they
    // were in that tab; its neighbour then takes them, as on closing.
    void dropTab(FilePane* pane);
    // The "+" button: a new tab where the current one is, activated.
    void plusClicked();

    std::function<void(FilePane*)> onCurrentChanged;

    // The chip of a pane (tests, look).
    TabItemView* chip(FilePane* pane) const;
    QToolButton* plusButton() const { return plus_; }
    // The "…" button, shown while some chips have no room in the row; its menu
    // lists their tabs.
    QToolButton* moreButton() const { return more_; }

private:
    void fillHiddenMenu();
    // Takes a tab out of the set and ends its pane; the index it had, or -1 when it is not here.
    int remove(FilePane* pane);
    // select() without telling the owner.
    void showPage(FilePane* pane);

    std::vector<FilePane*> panes_;
    FilePane* current_ = nullptr;
    std::unordered_map<FilePane*, TabItemView*> views_;
    std::function<FilePane*()> makePane_;
    ChipLayout* bar_ = nullptr;
    QWidget* holder_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QToolButton* plus_ = nullptr;
    QToolButton* more_ = nullptr;
};
