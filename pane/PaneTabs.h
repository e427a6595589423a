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
    // Makes a pane of this set current; a pane of another set is ignored.
    void select(FilePane* pane);
    // Moves the current tab by `step` with wrap-around, then activates and focuses it.
    void cycle(int step);
    // Closes a tab unless it is the side's last one; a closed current tab hands
    // over to the tab that followed it (or the new last one).
    void closeTab(FilePane* pane);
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
