#pragma once

#include <string>

// The private extraction folders: "Tarvelo-archives" inside the per-user private
// temporary root, one fresh UUID folder (0700) per extraction. Every running
// instance holds a shared lock on the root's lock file (an open file description
// lock, on a descriptor kept for that alone), so the clean-up at start only
// empties the root when no running instance, this one included, may still use a
// folder in it.
class ArchiveTemp {
public:
    // The extraction root, created (0700) when missing. A link or a foreign
    // folder in its place is removed first, never followed. Throws SysError.
    static std::string root();
    // A new empty folder (0700) inside the root. Throws SysError.
    static std::string newFolder();
    // Removes every folder of the root unless a running instance holds the lock,
    // then holds it for this instance.
    static void clean();

    static constexpr const char* folderName = "Tarvelo-archives";
    static constexpr const char* lockName = ".lock";

private:
    // Holds the shared lock on the root for this process; returns its descriptor.
    static int holdLock(const std::string& root);
};
