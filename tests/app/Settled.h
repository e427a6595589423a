#pragma once

#include "support/EventWait.h"
#include "app/MainController.h"
#include "pane/FilePane.h"
#include "pane/PaneTabs.h"

#include <string>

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
                    if (pane->currentPath.empty())
                        return false;
            return true;
        },
        ms);
}

inline bool entered(FilePane* pane, const std::string& path, int ms = 5000)
{
    return waitForEvents([&] { return pane->currentPath == path; }, ms);
}
