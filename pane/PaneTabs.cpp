/*
 * Runs one side's tabs by keeping three records in step: panes_ holds the tab order, views_ maps a
 * pane to its chip, and current_ is the page shown. A change of page passes through showPage,
 * which updates the stack, the chips and the keyboard focus together; select adds the call to the
 * owner. Taking a tab out goes through remove, which leaves current_ null when that tab was shown,
 * so closeTab and dropTab must then pick a neighbour. Chip and menu handlers hold weak pointers,
 * because a pane or chip is deleted later, from the event loop.
 */
#include "pane/PaneTabs.h"

#include "core/CommandTable.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "pane/ChipLayout.h"
#include "pane/FilePane.h"
#include "pane/TabItemView.h"
#include "platform/ThemeIcon.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

PaneTabs::PaneTabs(std::function<FilePane*()> makePane, QWidget* parent)
    : QWidget(parent), makePane_(std::move(makePane))
{
    auto* row = new QWidget(this);
    row->setFixedHeight(26);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(2);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The chips never ask for more than the side's width, so many tabs never
    // widen the window; short of room they shrink, and the "+" stays in view.
    auto* chips = new QWidget(row);
    bar_ = new ChipLayout(chips);
    rowLayout->addWidget(chips, 0);

    // The tabs whose chips have no room in the row, one click away.
    more_ = new QToolButton(row);
    more_->setAutoRaise(true);
    more_->setText(QStringLiteral("…"));
    more_->setAccessibleName(Lang::text("Other tabs", "Autres onglets"));
    more_->setToolTip(Lang::text("Other tabs", "Autres onglets"));
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setMenu(new QMenu(more_));
    more_->hide();
    // The menu is rebuilt each time it opens, so its entries carry the titles and the hidden tabs
    // of that moment.
    connect(more_->menu(), &QMenu::aboutToShow, this, &PaneTabs::fillHiddenMenu);
    bar_->onHiddenChanged = [this] { more_->setVisible(!bar_->hiddenChips().empty()); };
    rowLayout->addWidget(more_, 0, Qt::AlignVCenter);

    plus_ = new QToolButton(row);
    plus_->setAutoRaise(true);
    plus_->setIcon(Platform::themeIcon(QStringLiteral("list-add-symbolic")));
    // An icon theme without this name gives a null icon; the text keeps the button from being
    // blank.
    if (plus_->icon().isNull())
        plus_->setText(QStringLiteral("+"));
    plus_->setAccessibleName(Lang::text("New tab", "Nouvel onglet"));
    plus_->setToolTip(Lang::text("New tab (%1)", "Nouvel onglet (%1)").arg(CommandTable::keyText("newTab")));
    plus_->setFocusPolicy(Qt::NoFocus);
    connect(plus_, &QToolButton::clicked, this, &PaneTabs::plusClicked);
    rowLayout->addWidget(plus_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps both buttons right beside the chips.
    rowLayout->addStretch(1);

    holder_ = new QWidget(this);
    stack_ = new QStackedLayout(holder_);
    stack_->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(row);
    column->addWidget(holder_, 1);
}

PaneTabs::~PaneTabs()
{
    // The panes are child widgets, destroyed by the base class after this body and after panes_
    // and views_ are gone. Their callbacks are dropped first, so none runs during that teardown.
    for (FilePane* pane : panes_)
        pane->setOnPathChanged(nullptr);
}

TabItemView* PaneTabs::chip(FilePane* pane) const
{
    const auto it = views_.find(pane);
    return it == views_.end() ? nullptr : it->second;
}

FilePane* PaneTabs::newTab(const std::string& path)
{
    // Capturing `path` by reference is enough, since `start` is called before the other overload
    // returns.
    return newTab([&path](FilePane* pane) { pane->navigate(path, true, {}); });
}

FilePane* PaneTabs::newTab(const std::function<void(FilePane*)>& start)
{
    FilePane* pane = makePane_();
    auto* item = new TabItemView(bar_->parentWidget());
    QPointer<FilePane> weakPane(pane);
    QPointer<PaneTabs> weakSet(this);
    QPointer<TabItemView> weakItem(item);
    item->onSelect = [weakPane, weakSet] {
        if (!weakPane)
            return;
        if (weakSet)
            weakSet->select(weakPane);
        weakPane->activate();
        weakPane->focusList();
    };
    item->onClose = [weakPane, weakSet] {
        if (weakPane && weakSet)
            weakSet->closeTab(weakPane);
    };
    panes_.push_back(pane);
    views_[pane] = item;
    bar_->addWidget(item);
    // Set before `start` runs, so that a path change made by the first navigation already reaches
    // the chip's title.
    pane->setOnPathChanged([weakPane, weakItem] {
        if (weakPane && weakItem)
            weakItem->setTitle(weakPane->displayTitle());
    });
    stack_->addWidget(pane);
    start(pane);
    select(pane);
    return pane;
}

void PaneTabs::select(FilePane* pane)
{
    // The pointer is only compared here, not followed. Choosing the tab that is already current
    // still goes on to tell the owner.
    if (std::find(panes_.begin(), panes_.end(), pane) == panes_.end())
        return;
    showPage(pane);
    if (onCurrentChanged)
        onCurrentChanged(pane);
}

void PaneTabs::showPage(FilePane* pane)
{
    // Hiding the focused page would let Qt pass the focus along the window's
    // chain, often to the other side's list, whose focus-in makes that side
    // active. The focus leaves the old page first and lands on the new page.
    FilePane* old = current_;
    // This is the window's remembered focus widget, which exists even while the window is not the
    // active one.
    QWidget* focus = window()->focusWidget();
    const bool focusOnOldPage = old && old != pane && focus && old->isAncestorOf(focus);
    if (focusOnOldPage)
        focus->clearFocus();
    current_ = pane;
    stack_->setCurrentWidget(pane);
    for (FilePane* p : panes_)
        if (TabItemView* item = chip(p))
            item->setSelected(p == pane);
    bar_->setCurrent(chip(pane));
    if (focusOnOldPage)
        pane->focusList();
}

void PaneTabs::cycle(int step)
{
    const int n = int(panes_.size());
    if (n < 2)
        return;
    const auto it = std::find(panes_.begin(), panes_.end(), current_);
    if (!current_ || it == panes_.end())
        return;
    const int i = int(it - panes_.begin());
    // The remainder in C++ keeps the sign of the left side, hence the second step. With n = 3, i =
    // 0 and step = -1: -1 % 3 is -1, plus 3 is 2, so the last tab follows the first backwards.
    const int j = ((i + step) % n + n) % n;
    FilePane* next = panes_[size_t(j)];
    select(next);
    next->activate();
    next->focusList();
}

void PaneTabs::closeTab(FilePane* pane)
{
    if (panes_.size() < 2)
        return;
    // Read before the removal, which resets current_.
    const bool wasCurrent = pane == current_;
    const int i = remove(pane);
    if (i < 0 || !wasCurrent)
        return;
    // After the removal, index i names the tab that followed. Of three tabs, closing index 0 gives
    // the new index 0; closing index 2 leaves two, and min(2, 1) gives the new last one.
    FilePane* next = panes_[std::min(size_t(i), panes_.size() - 1)];
    select(next);
    next->activate();
    next->focusList();
}

void PaneTabs::dropTab(FilePane* pane)
{
    if (panes_.size() < 2)
        return;
    const bool wasCurrent = pane == current_;
    // Activity and focus are read first, because remove clears the focus and shuts the pane down.
    const bool wasActive = pane->isActive();
    QWidget* focus = window()->focusWidget();
    const bool hadFocus = focus && pane->isAncestorOf(focus);
    const int i = remove(pane);
    if (i < 0 || !wasCurrent)
        return;
    FilePane* next = panes_[std::min(size_t(i), panes_.size() - 1)];
    // A tab dropped in the background only has its page replaced: going through showPage leaves
    // the owner uncalled and the other side active.
    if (!wasActive && !hadFocus) {
        showPage(next);
        return;
    }
    select(next);
    next->activate();
    if (hadFocus)
        next->focusList();
}

int PaneTabs::remove(FilePane* pane)
{
    const auto it = std::find(panes_.begin(), panes_.end(), pane);
    if (it == panes_.end())
        return -1;
    const int i = int(it - panes_.begin());
    // The closed page must not hand its focus to the other side (see showPage).
    if (QWidget* focus = window()->focusWidget(); focus && pane->isAncestorOf(focus))
        focus->clearFocus();
    panes_.erase(it);
    // The chip is looked up before its map entry goes. It is deleted later because the close may
    // come from the chip's own handler.
    if (TabItemView* item = chip(pane)) {
        bar_->removeWidget(item);
        item->deleteLater();
    }
    views_.erase(pane);
    // Cleared before the shutdown, so nothing that happens there is reported as a new path.
    pane->setOnPathChanged(nullptr);
    pane->shutdown();
    stack_->removeWidget(pane);
    pane->hide();
    pane->deleteLater();
    // With null here, the next showPage sees no old page and does not touch the closed one.
    if (pane == current_)
        current_ = nullptr;
    return i;
}

void PaneTabs::fillHiddenMenu()
{
    QMenu* menu = more_->menu();
    menu->clear();
    for (QWidget* hidden : bar_->hiddenChips())
        for (FilePane* pane : panes_)
            if (chip(pane) == hidden) {
                QAction* item = menu->addAction(chip(pane)->title());
                QPointer<FilePane> weak(pane);
                connect(item, &QAction::triggered, this, [this, weak] {
                    if (!weak)
                        return;
                    select(weak);
                    weak->activate();
                    weak->focusList();
                });
            }
}

void PaneTabs::plusClicked()
{
    // Copied before newTab changes current_; with no current tab, the new one opens in the home
    // folder.
    const std::string path = current_ ? current_->path() : pathBytes(QDir::homePath());
    FilePane* pane = newTab(path);
    pane->activate();
}
