#pragma once

#include "core/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

// One file or folder of a batch rename. The path, kind and date are fixed; the
// preview writes the new name and the error.
class RenameItem {
public:
    RenameItem(std::string path, bool isDir, Timestamp date)
        : path(std::move(path)), isDir(isDir), date(date)
    {
    }

    std::string path; // absolute path, bytes
    bool isDir = false;
    Timestamp date; // the date "[D]" writes

    std::string newName;              // last component only, bytes; empty before the first preview
    std::optional<std::string> error; // "regex", "name", "counter", "duplicate" or "exists"

    // The directory entry's device and inode (lstat), so that a target found on
    // disk is recognised as this item or another item of the batch. Read by the
    // first preview that needs it when the caller did not fill it.
    bool identityKnown = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
};
