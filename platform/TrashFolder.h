#pragma once

#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace Platform {

// One trash folder in the freedesktop layout: "files" holds the trashed items and
// "info" one NAME.trashinfo per item, recording where it came from. Everything
// works on the path's bytes, so a name that is not valid UTF-8 is trashed as it
// stands and its recorded path restores to the same bytes. The information file
// claims the trash name first (O_EXCL); the item then moves with a rename that
// never replaces, so two trashings at once never share a name.
class TrashFolder {
public:
    // `topdir` empty: the information file records the item's absolute path (the
    // home trash). Otherwise the path is recorded relative to `topdir`, the mount
    // point of the volume that holds this trash.
    explicit TrashFolder(std::string folder, std::string topdir = {});
    // A trash already checked and held open as `held`: everything inside it is
    // reached from that descriptor, never through `folder` again.
    TrashFolder(UniqueFd held, std::string folder, std::string topdir);

    const std::string& folder() const { return folder_; }

    // Moves the item (an absolute path) into "files", making "files" and "info"
    // (0700) when missing. 0 on success, else the errno; on failure the item is
    // where it was and no information file is left behind. An item on another
    // volume than the trash is refused with EXDEV: there the move would be a copy.
    int put(const std::string& path) const;
    // Moves the entry `name` of the folder held open as `parent`, which must
    // still be the item `item` (its lstat), recording `recorded` (absolute for
    // the home trash, else relative to `topdir`). 0, Trash::kReplaced when the
    // entry was swapped for another item meanwhile (put back),
    // Trash::kReplacedLeftInTrash when that other item could not be put back
    // (`left` says why and where it is), or the errno.
    int putAt(int parent, const std::string& name, const std::string& recorded, const struct stat& item,
              Trash::LeftInTrash* left = nullptr) const;

    // The name the item takes inside the trash for the n-th try: the name, then
    // "name (2).ext", ..., its base shortened (never inside a UTF-8 sequence)
    // so that "NAME.trashinfo" still fits in a file name.
    static std::string trashName(const std::string& name, uint64_t n);

    // The user's home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    // Always absolute; empty when no home folder is known.
    static std::string homeFolder();

    // The trash of the volume mounted at `topdir`: "$topdir/.Trash/$uid" when
    // "$topdir/.Trash" is a sticky folder and not a link (made when missing), else
    // "$topdir/.Trash-$uid", made 0700 when missing. 0 and `folder` set, or the errno.
    static int ofVolume(const std::string& topdir, std::string& folder);
    // The same from the mount point held open as `top` (O_PATH will do): the
    // trash is checked through descriptors, never following a link, and handed
    // back open as `held`.
    static int ofVolume(int top, const std::string& topdir, std::string& folder, UniqueFd& held);

private:
    // The trash folder's descriptor: the held one, else the folder opened by its
    // path (made when missing) into `opened`. -1 with errno on failure.
    int open(UniqueFd& opened) const;

    std::string folder_;
    std::string topdir_;
    UniqueFd held_;
};

} // namespace Platform
