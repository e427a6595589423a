#pragma once

#include "core/SysError.h"
#include "core/TreeRemove.h"
#include "platform/CancelToken.h"
#include "platform/Trash.h"

#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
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
    // within a folder before the next entry, once `cancel` is set; an item
    // stopped part way goes back under its own name. Whatever could not go
    // back (the name was taken meanwhile) is named with the name it has now.
    static QStringList run(const std::string& folder, const std::vector<Item>& items, bool permanent,
                           const CancelToken& cancel, Progress& progress);

    // The text for an item that is no longer the one listed.
    static SysError replacedError();
    // The text for an item found replaced only once it was in the Trash, and
    // left there (Trash::kReplacedLeftInTrash).
    static QString replacedLeftInTrash(const Platform::Trash::LeftInTrash& left);

    // The start of the private name an item takes while it is deleted for
    // good ("tarvelo-deleting-XXXXXXXX-NAME", beside it in its folder): what a
    // kill or a power cut leaves of it stays in sight under that name.
    static constexpr const char* kAsidePrefix = "tarvelo-deleting-";

    // Test seam: called with the item's private path once it was taken aside.
    static inline std::function<void(const std::string& path)> asideTaken;

private:
    struct Removal {
        TreeRemove::Result result;
        bool replaced = false; // another item was under the name: left as it is
        // What was taken aside and could not be put back under its name: the
        // private name it keeps, and why.
        std::string leftAs;
        int putBackError = 0;
    };
    // The texts of a line whose item stays under its private name because it
    // could not be put back.
    static QString notPutBack(const std::string& name, int error, const std::string& now);
    static QString replacedNotPutBack(int error, const std::string& now);
    // Deletes for good the entry `name` of the folder held as `folder`, which
    // must be the item `listed` (its lstat). The item is first taken aside under
    // a private name of the same folder and checked there (where the file
    // system cannot take that name, a full volume or an overlay's lower layer,
    // it stays under its own name, as rm leaves it); it is opened without
    // following links and emptied through that descriptor, and its name goes
    // only while it still holds that item. Anything else met under the name,
    // and a folder that could not be emptied, is put back. TreeRemove's seam
    // sees the item's path before it is taken aside and, for a folder, before
    // its final removal, as for every entry removed inside it.
    static Removal removeForGood(int folder, const std::string& name, const std::string& path,
                                 const struct stat& listed, const TreeRemove::Options& options);
};
