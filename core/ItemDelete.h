#pragma once

#include "core/SysError.h"
#include "platform/CancelToken.h"

#include <QStringList>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Deletes for good, or moves to the Trash, chosen items of one folder. The
// folder is opened once and every item is removed or trashed relative to that
// descriptor, after checking it is still the entry the listing saw: a folder
// swapped for a link part way sends nothing elsewhere, and an item replaced
// since it was listed stays and is named. Blocking: run it off the main thread.
class ItemDelete {
public:
    struct Item {
        std::string name;
        uint64_t ino = 0; // the inode the listing saw; 0 when not known
    };
    struct Progress {
        std::atomic<int64_t> items{0};   // items dealt with, done or not
        std::atomic<int64_t> entries{0}; // files and folders deleted for good, inside folders too
    };

    // One line per item not done: its name (or the path below the folder where
    // the deletion stopped), " : " and why. Stops before the next item, and
    // within a folder before the next entry, once `cancel` is set.
    static QStringList run(const std::string& folder, const std::vector<Item>& items, bool permanent,
                           const CancelToken& cancel, Progress& progress);

    // The text for an item that is no longer the one listed.
    static SysError replacedError();
};
