#include "AppFixture.h"
#include "MenuItems.h"
#include "core/Fmt.h"
#include "pane/PaneModel.h"
#include "pane/PaneOptions.h"
#include "pane/PaneTabs.h"
#include "pane/SizeLookup.h"
#include "support/EventWait.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

int rowNamed(FilePane* pane, const std::string& name)
{
    const FileItems& rows = pane->shown();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->name == name)
            return int(i);
    return -1;
}

} // namespace

// The View menu's switch reaches every pane of the window, the tabs out of
// view too: a background tab's size cells fill as the current tab's do.
TEST(PaneSwitches, AutomaticFolderSizesReachEveryTab)
{
    AppFixture f;
    Settings::set(QStringLiteral("AutoSizes"), false);
    const std::string front = f.dir("front");
    f.dir("front/f1");
    f.file(front + "/f1/a", std::string(100, 'a'));
    const std::string back = f.dir("back");
    f.dir("back/b1");
    f.file(back + "/b1/b", std::string(300, 'b'));
    MainController& c = f.start({front, front});
    PaneTabs* left = c.tabSets().front();
    FilePane* first = left->current();
    FilePane* second = left->newTab(back);
    ASSERT_TRUE(waitForEvents([&] { return rowNamed(second, "b1") >= 0; }, 10000));
    left->select(first);
    ASSERT_EQ(left->current(), first);
    ASSERT_TRUE(waitForEvents([&] { return rowNamed(first, "f1") >= 0; }, 10000));
    EXPECT_EQ(second->model()->text(rowNamed(second, "b1"), PaneModel::Size), QString());

    QAction* sizes = menuItem(c, "toggleAutoSizes");
    ASSERT_TRUE(sizes);
    sizes->trigger();
    ASSERT_TRUE(c.paneOptions()->autoSizes());

    EXPECT_TRUE(waitForEvents(
        [&] { return first->model()->text(rowNamed(first, "f1"), PaneModel::Size) == Fmt::size(100); }, 10000));
    EXPECT_TRUE(waitForEvents(
        [&] { return second->model()->text(rowNamed(second, "b1"), PaneModel::Size) == Fmt::size(300); }, 10000))
        << "the tab out of view was left without sizes";
}

// Every switch of the panes is announced when it changes, and only then.
TEST(PaneSwitches, EverySwitchIsAnnounced)
{
    PaneOptions options;
    std::vector<std::string> heard;
    QObject::connect(&options, &PaneOptions::showHiddenChanged, [&](bool on) { heard.push_back(on ? "hidden+" : "hidden-"); });
    QObject::connect(&options, &PaneOptions::autoSizesChanged, [&](bool on) { heard.push_back(on ? "sizes+" : "sizes-"); });
    QObject::connect(&options, &PaneOptions::rowSelectChanged, [&](bool on) { heard.push_back(on ? "row+" : "row-"); });
    QObject::connect(&options, &PaneOptions::useViewerChanged, [&](bool on) { heard.push_back(on ? "viewer+" : "viewer-"); });
    QObject::connect(&options, &PaneOptions::trackingChanged, [&](bool on) { heard.push_back(on ? "visits+" : "visits-"); });
    options.setShowHidden(false);
    options.setAutoSizes(false);
    options.setRowSelect(false);
    options.setUseViewer(false);
    options.setTracking(true);
    // Setting a switch to the value it has says nothing.
    options.setShowHidden(false);
    options.setAutoSizes(false);
    options.setRowSelect(false);
    options.setUseViewer(false);
    options.setTracking(true);
    EXPECT_EQ(heard, (std::vector<std::string>{"hidden-", "sizes-", "row-", "viewer-", "visits+"}));
}
