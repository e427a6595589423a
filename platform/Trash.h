#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace Platform::Trash {

// The entry an item must still be when it is trashed: what a listing saw.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
};

// Returned by moveAt when the entry under the name is no longer the item
// expected (another item was put in its place): nothing is moved.
constexpr int kReplaced = -1;
// Returned by moveAt when another item was found under the name only once it
// was in the trash, and it could not be moved back: it stays in the trash,
// which records where it came from.
constexpr int kReplacedLeftInTrash = -2;
// Why that other item could not be moved back, and where in the trash it is.
struct LeftInTrash {
    int error = 0;
    std::string path;
};

// Moves the item `name` of the folder held open as `parent` (any descriptor of
// it, O_PATH will do) to the trash of the volume that holds it: the home trash
// when the item is on the home trash's volume, else the volume's own trash
// under its mount point. The item is renamed out of that very folder, so a
// folder swapped for a link after it was opened sends nothing elsewhere.
// `path` is where the user sees the item; the information file records it (on
// another volume, as the held folder's real path from the mount point). With
// `expected`, the entry must still be that item. 0 on success, kReplaced,
// kReplacedLeftInTrash (with `left` filled), or the errno with the item left
// in place. A file system without RENAME_NOREPLACE (FUSE mounts) gets a fresh
// check right before a plain rename. Blocking file calls: run it on a worker
// thread; it needs no display.
int moveAt(int parent, const std::string& name, const std::string& path, const Identity* expected = nullptr,
           LeftInTrash* left = nullptr);

// The same for a path: its folder is opened once (links in it followed, as the
// user gave them), then moveAt.
int move(const std::string& path);

// The mount point of the file system that holds `folder` (a real path, no links).
std::string mountPointOf(const std::string& folder);

// Test seam: called on the calling thread after the item was checked and just
// before it is renamed into the trash.
inline std::function<void(const std::string& path)> beforeRename;
// Test seam: called on the calling thread just after the rename into the trash,
// before the entry moved is checked to be the item.
inline std::function<void(const std::string& path)> afterRename;
// Test seam: called on the calling thread with a trash folder's path once it
// was checked, before anything inside it is made or opened.
inline std::function<void(const std::string& folder)> trashChecked;

} // namespace Platform::Trash
