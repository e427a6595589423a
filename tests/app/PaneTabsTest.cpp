#include "support/EventWait.h"
#include "Settled.h"
#include "pane/PaneTabs.h"

#include "pane/FilePane.h"
#include "pane/PaneHost.h"
#include "pane/TabItemView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A host that records activations; the set under test is its only side.
struct RecordingHost : QObject, PaneHost {
    PaneTabs* set = nullptr;
    std::vector<FilePane*> activated;
    QObject* hostObject() override { return this; }
    void setActive(FilePane* pane) override { activated.push_back(pane); }
    std::vector<FilePane*> currentPanes() const override { return {set ? set->current() : nullptr}; }
    FilePane* otherPane() override { return nullptr; }
    void transfer(JobKind, FilePane*) override {}
    TransferQueue* transferQueue() override { return nullptr; }
    void cycleTab(FilePane*, int step) override
    {
        if (set)
            set->cycle(step);
    }
};

struct TabsFixture {
    QTemporaryDir tmp;
    std::string a = tmp.path().toStdString() + "/alpha";
    std::string b = tmp.path().toStdString() + "/beta";
    std::string c = tmp.path().toStdString() + "/gamma";
    RecordingHost host;
    PaneTabs tabs{[this] {
        auto* pane = new FilePane;
        pane->setHost(&host);
        ++made;
        return pane;
    }};
    int made = 0;
    std::vector<FilePane*> reported;

    TabsFixture()
    {
        for (const auto& d : {a, b, c})
            ::mkdir(d.c_str(), 0755);
        host.set = &tabs;
        tabs.onCurrentChanged = [this](FilePane* p) { reported.push_back(p); };
        tabs.resize(600, 400);
        tabs.show();
    }
    std::vector<FilePane*> openThree()
    {
        return {tabs.newTab(a), tabs.newTab(b), tabs.newTab(c)};
    }
};

} // namespace

TEST(PaneTabs, NewTabsAreAppendedNavigatedAndMadeCurrent)
{
    TabsFixture f;
    FilePane* first = f.tabs.newTab(f.a);
    // The folder's status is read in the background; the pane enters it after.
    ASSERT_TRUE(entered(first, f.a));
    EXPECT_EQ(f.tabs.current(), first);
    EXPECT_TRUE(f.host.activated.empty()); // newTab does not activate
    f.tabs.select(first);
    FilePane* second = f.tabs.newTab(f.b);
    ASSERT_EQ(f.tabs.panes().size(), 2u);
    EXPECT_EQ(f.tabs.panes().back(), second); // at the end, whatever the current tab
    EXPECT_EQ(f.tabs.current(), second);
    EXPECT_EQ(f.reported.back(), second);
    ASSERT_TRUE(entered(second, f.b));
    EXPECT_EQ(f.tabs.chip(second)->title(), QStringLiteral("beta"));
    EXPECT_TRUE(f.tabs.chip(second)->isSelected());
    EXPECT_FALSE(f.tabs.chip(first)->isSelected());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible()); // the holder shows the current tab only

    // The chip follows the pane's later navigations.
    second->navigate(f.c, true, {});
    ASSERT_TRUE(entered(second, f.c));
    EXPECT_EQ(f.tabs.chip(second)->title(), QStringLiteral("gamma"));
}

TEST(PaneTabs, CycleWrapsAroundAndActivatesTheNewTab)
{
    TabsFixture f;
    FilePane* solo = f.tabs.newTab(f.a);
    f.tabs.cycle(1);
    EXPECT_EQ(f.tabs.current(), solo);
    EXPECT_TRUE(f.host.activated.empty()); // one tab: nothing happens

    f.tabs.newTab(f.b);
    FilePane* third = f.tabs.newTab(f.c);
    f.tabs.select(solo);
    f.tabs.cycle(-1);
    EXPECT_EQ(f.tabs.current(), third);
    ASSERT_FALSE(f.host.activated.empty());
    EXPECT_EQ(f.host.activated.back(), third);
    f.tabs.cycle(1);
    EXPECT_EQ(f.tabs.current(), solo);
    EXPECT_EQ(f.host.activated.back(), solo);
}

TEST(PaneTabs, ClosingFollowsTheRulesOfTheCurrentTab)
{
    struct Case {
        const char* name;
        int current, closed;
        int expectedCurrent; // index into the original three, -1 for "unchanged"
        bool activates;
    } cases[] = {
        {"current middle: the former third becomes current", 1, 1, 2, true},
        {"current last: the new last becomes current", 2, 2, 1, true},
        {"not current: nothing else changes", 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        TabsFixture f;
        const auto panes = f.openThree();
        f.tabs.select(panes[size_t(c.current)]);
        f.host.activated.clear();
        f.reported.clear();
        f.tabs.closeTab(panes[size_t(c.closed)]);
        EXPECT_EQ(f.tabs.panes().size(), 2u) << c.name;
        EXPECT_EQ(f.tabs.current(), panes[size_t(c.expectedCurrent)]) << c.name;
        EXPECT_EQ(!f.host.activated.empty(), c.activates) << c.name;
        EXPECT_EQ(!f.reported.empty(), c.activates) << c.name;
        EXPECT_EQ(f.tabs.chip(panes[size_t(c.closed)]), nullptr) << c.name;
    }
}

TEST(PaneTabs, TheLastTabStaysAndForeignPanesAreIgnored)
{
    TabsFixture f;
    FilePane* only = f.tabs.newTab(f.a);
    ASSERT_TRUE(entered(only, f.a));
    f.tabs.closeTab(only);
    ASSERT_EQ(f.tabs.panes().size(), 1u);
    EXPECT_EQ(f.tabs.current(), only);
    EXPECT_TRUE(only->isWatching()); // not shut down

    FilePane stranger;
    f.reported.clear();
    f.tabs.select(&stranger);
    f.tabs.closeTab(&stranger);
    EXPECT_EQ(f.tabs.current(), only);
    EXPECT_TRUE(f.reported.empty());
}

TEST(PaneTabs, PlusOpensWhereTheCurrentTabIsAndChipsReactToTheMouse)
{
    TabsFixture f;
    FilePane* home = f.tabs.newTab(FilePane::homePath);
    f.tabs.plusButton()->click();
    ASSERT_EQ(f.tabs.panes().size(), 2u);
    EXPECT_EQ(f.tabs.panes().back()->path(), FilePane::homePath);
    EXPECT_EQ(f.host.activated.back(), f.tabs.panes().back());

    // Primary click selects; buttons 3 and 4 do nothing; a middle click closes.
    TabItemView* chip = f.tabs.chip(home);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(f.tabs.current(), home);
    QTest::mouseClick(f.tabs.chip(f.tabs.panes().back()), Qt::BackButton);
    QTest::mouseClick(f.tabs.chip(f.tabs.panes().back()), Qt::ForwardButton);
    EXPECT_EQ(f.tabs.panes().size(), 2u);
    QTest::mouseClick(chip, Qt::MiddleButton);
    EXPECT_EQ(f.tabs.panes().size(), 1u);
}

TEST(PaneTabs, LongTitlesAreCutInTheMiddleWithinTwoHundredPixels)
{
    TabsFixture f;
    const std::string longName = f.tmp.path().toStdString() + "/" + std::string(120, 'x') + "-end";
    ::mkdir(longName.c_str(), 0755);
    FilePane* pane = f.tabs.newTab(longName);
    ASSERT_TRUE(entered(pane, longName));
    TabItemView* chip = f.tabs.chip(pane);
    f.tabs.resize(1200, 400);
    // The title arrived after the first layout: the row settles over a few turns.
    waitForEvents([&] { return chip->width() > chip->minimumSizeHint().width(); }, 2000);
    EXPECT_LE(chip->width(), TabItemView::maxWidth);
    EXPECT_TRUE(chip->shownText().contains(QStringLiteral("…"))) << chip->shownText().toStdString();
    EXPECT_TRUE(chip->shownText().endsWith(QStringLiteral("-end"))) << chip->shownText().toStdString();
    EXPECT_EQ(chip->title(), QString::fromStdString(std::string(120, 'x') + "-end"));
}

TEST(PaneTabs, ChipToolTipShowsTheFolderNameAsItIs)
{
    TabsFixture f;
    for (const std::string name : {"R&D", "<b>bold", "a  b & <i>c"}) {
        const std::string path = f.tmp.path().toStdString() + "/" + name;
        ::mkdir(path.c_str(), 0755);
        FilePane* pane = f.tabs.newTab(path);
        ASSERT_TRUE(entered(pane, path));
        const QString tip = f.tabs.chip(pane)->toolTip();
        // What the tooltip label will show: markup when Qt takes it for markup.
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), QString::fromStdString(name)) << tip.toStdString();
    }
}

TEST(PaneTabs, CtrlTabToATabCutOffTheRowBringsItsChipIntoView)
{
    TabsFixture f;
    f.tabs.resize(420, 300);
    std::vector<FilePane*> panes;
    for (int i = 0; i < 30; ++i)
        panes.push_back(f.tabs.newTab(f.a));
    ASSERT_TRUE(waitForEvents([&] { return panes.back()->path() == f.a; }, 10000));
    f.tabs.select(panes.front());
    panes.front()->focusList();
    f.tabs.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.tabs));

    auto whole = [&](FilePane* pane) {
        TabItemView* chip = f.tabs.chip(pane);
        return chip->isVisible() && chip->visibleRegion() == QRegion(chip->rect());
    };
    auto seen = [&](QWidget* w) {
        return w->isVisible() && QRect(QPoint(0, 0), f.tabs.size()).contains(QRect(w->mapTo(&f.tabs, QPoint(0, 0)), w->size()));
    };
    ASSERT_TRUE(waitForEvents([&] { return whole(panes.front()); }, 2000));
    // The first chip the row cuts off.
    size_t cut = 0;
    while (cut < panes.size() && whole(panes[cut]))
        ++cut;
    ASSERT_LT(cut, panes.size() - 1) << "the row is not narrow enough to cut chips off";
    ASSERT_FALSE(whole(panes.back()));

    struct Step {
        const char* name;
        Qt::KeyboardModifiers mods;
        int times;
        size_t expected;
    } steps[] = {
        {"Ctrl+Tab onto the first chip cut off", Qt::ControlModifier, int(cut), cut},
        {"Ctrl+Tab on past it", Qt::ControlModifier, 5, cut + 5},
        {"Ctrl+Shift+Tab back to the first tab", Qt::ControlModifier | Qt::ShiftModifier, int(cut + 5), 0},
        {"Ctrl+Shift+Tab wraps to the last tab", Qt::ControlModifier | Qt::ShiftModifier, 1, panes.size() - 1},
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.times; ++i) {
            // The key goes where a real one goes: the focused list of the current tab.
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << step.name;
            ASSERT_TRUE(f.tabs.current()->isAncestorOf(focused)) << step.name;
            QTest::keyClick(focused, Qt::Key_Tab, step.mods);
        }
        ASSERT_EQ(f.tabs.current(), panes[step.expected]) << step.name;
        EXPECT_TRUE(waitForEvents([&] { return whole(panes[step.expected]); }, 2000)) << step.name;
        EXPECT_TRUE(seen(f.tabs.chip(panes[step.expected]))) << step.name;
        EXPECT_TRUE(seen(f.tabs.plusButton())) << step.name;
    }
}
