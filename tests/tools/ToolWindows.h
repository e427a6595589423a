#pragma once

#include "platform/Background.h"
#include "support/EventWait.h"
#include "tools/ToolWindow.h"

#include <QThreadPool>

// Closes every tool window a test left open, waits for the work they started
// in the background and lets the events it posted run.
inline void closeToolWindows()
{
    for (ToolWindow* w : ToolWindow::open())
        w->close();
    Background::pool()->waitForDone(10000);
    waitForEvents([] { return false; }, 30);
}
