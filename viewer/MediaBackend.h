#pragma once

#include <QObject>
#include <functional>

// Qt Multimedia loads and starts its backend the first time anything of it is
// built: a player, an audio output, a video item. That first start can take
// seconds (with a new profile, GStreamer scans every plugin on the system to
// build its registry), and nothing of the library may be built on the main
// thread before it is over: the library holds a lock while it starts. So the
// start is made here, on a worker, and whatever needs the library waits for it
// here, without holding the event loop.
namespace MediaBackend {

// Starts the library on a worker unless it is started or starting. Main thread.
void start();
// Calls `ready` on the main thread once the library has started, while `owner`
// lives: at once when it already has, else later, starting it if need be.
// Main thread.
void whenStarted(QObject* owner, std::function<void()> ready);
bool started();

// What the worker runs to start the library: asks it what it decodes, which
// loads its backend and starts it, and builds no object tied to a thread.
void startLibrary();

// Tests: forgets any start and makes `starter` (on the worker) what starts
// the library from now on; empty: startLibrary. Waiters not yet called are dropped.
void resetForTesting(std::function<void()> starter);

} // namespace MediaBackend
