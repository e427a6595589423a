#pragma once

#include "support/EventWait.h"
#include "pane/FilePane.h"

#include <QObject>
#include <functional>
#include <string>

// Runs `action`, which sends `pane` to `path`, and waits until a listing read
// there has been applied. Until then the pane holds the items of the folder it
// showed before (after a quick return, an older read of this same folder), and
// the listing still to come moves the cursor and drops the selection.
inline bool listedAfter(FilePane* pane, const std::string& path, const std::function<void()>& action, int ms = 10000)
{
    bool listed = false;
    const QMetaObject::Connection applied = QObject::connect(pane, &FilePane::listingApplied, [&] {
        listed = listed || pane->path() == path;
    });
    action();
    const bool done = waitForEvents([&] { return listed; }, ms);
    QObject::disconnect(applied);
    return done;
}
