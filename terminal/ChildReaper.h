#pragma once

#include <sys/types.h>

// Collects the exit status of children that were told to end but had not
// ended yet, so none is left as a zombie and nothing blocks waiting for one.
// Each child is waited for by its own pid: waiting for any child would steal
// the children that Qt's process handling owns.
class ChildReaper {
public:
    // Reaps pid now if it has exited, else as soon as it exits (the event loop
    // of the calling thread watches it).
    static void reapWhenExited(pid_t pid);
};
