#pragma once

#include "support/EventWait.h"
#include "support/ListedAfter.h"
#include "app/MainController.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The saved tabs and the folder arguments are checked off the main thread, and
// every navigation reads its folder's status there too: these wait until the
// window shows what it was asked to.
inline bool settled(MainController& c, int ms = 10000)
{
    return waitForEvents(
        [&] {
            if (!c.tabsRestored())
                return false;
            for (PaneTabs* set : c.tabSets())
                for (FilePane* pane : set->panes())
                    if (pane->path().empty())
                        return false;
            return true;
        },
        ms);
}

// Navigation checks the folder in the background: waits until the pane shows the path.
inline bool entered(FilePane* pane, const std::string& path, int ms = 10000)
{
    return waitForEvents([&] { return pane->path() == path; }, ms);
}

// Whether the pane's listing holds an item of that name.
inline bool lists(FilePane* pane, const std::string& name)
{
    for (const auto& item : pane->listing().items())
        if (item->name == name)
            return true;
    return false;
}

// Waits until the pane has applied a listing of its folder, then selects the names.
inline void selectNames(FilePane* pane, const std::vector<std::string>& names)
{
    ASSERT_TRUE(waitForEvents([&] { return lists(pane, names.front()); }, 10000));
    pane->refilter(names, false);
    ASSERT_EQ(pane->selectedPaths().size(), names.size());
}
