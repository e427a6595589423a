#pragma once

#include "core/SysError.h"
#include "core/Timestamp.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Thin wrappers over the system's file calls and desktop services.
namespace Sys {

// An item's status read with lstat, so a link is never a folder.
struct Stat {
    bool isDir = false;
    bool isLink = false;
    int64_t size = 0;
    Timestamp mtime;
    uint64_t dev = 0;
    uint64_t ino = 0;
    mode_t mode = 0;
    uint64_t links = 1; // hard links to the item
};

std::optional<Stat> stat(const std::string& path);
// The status of what the path names, links followed (stat).
std::optional<Stat> statFollowing(const std::string& path);
// The status of `name` in the folder `dir` holds open, links not followed.
// Relative to a descriptor, so the status read seam below does not see it.
std::optional<Stat> statAt(int dir, const std::string& name);
// True for an existing folder or a link to one.
bool isFolder(const std::string& path);

// Test seam: called on the calling thread before every status read above (a
// test delays the reads under one folder, or notes which thread made them).
// Set it while no other thread reads a status.
inline std::function<void(const std::string& path)> beforeStatusRead;

// `dir` joined with `name`: one "/" between them, the bare name for an empty dir.
std::string join(const std::string& dir, const std::string& name);
// Lexical clean-up of an absolute path: no empty or "." components, ".." drops
// the component before it (never above "/"), no trailing "/".
std::string standardize(const std::string& path);
// The last path component (after the last "/"; "/" itself for the root).
std::string lastComponent(const std::string& path);
// The folder that holds `path` ("/" for items of the root).
std::string parent(const std::string& path);

// The n-th free-name candidate (n = 1 is the name itself, then "name (2)" ...),
// with " - Copy" / " - Copie" after the base when copySuffix is set; the base
// is shortened when the name would no longer fit in 255 bytes.
std::string uniqueCandidate(const std::string& dir, const std::string& name, bool copySuffix, uint64_t n);

// The first candidate that no item occupies now. It creates nothing, so another
// process may take the name before the caller does: callers that create the item
// use createUniqueFile / createUniqueDir, which claim the name atomically.
std::string unique(const std::string& dir, const std::string& name, bool copySuffix);

// Creates an empty regular file (O_EXCL|O_NOFOLLOW) under the first free candidate
// and returns its path and open descriptor. Throws SysError on failures other
// than an existing name.
struct CreatedFile {
    std::string path;
    int fd = -1;
};
CreatedFile createUniqueFile(const std::string& dir, const std::string& name, bool copySuffix, mode_t mode = 0644);
// Creates a folder under the first free candidate; returns its path.
std::string createUniqueDir(const std::string& dir, const std::string& name, bool copySuffix, mode_t mode = 0755);
// The same inside the folder `dir` holds open (openat / mkdirat, never a path
// through links): the file's or folder's name is returned, not its path.
CreatedFile createUniqueFileAt(int dir, const std::string& name, bool copySuffix, mode_t mode = 0644);
std::string createUniqueDirAt(int dir, const std::string& name, bool copySuffix, mode_t mode = 0755);
// Removes the file `name` of the folder `dir` holds when it is still the file
// `made` (the status of one this program created there); false, with nothing
// removed, when another item stands under the name now.
bool removeCreated(int dir, const std::string& name, const struct stat& made);

// Raises the soft limit on open descriptors to the hard one, as desktop programs
// do at start: sessions often start them with 1,024, which a deep tree, many
// watched folders or several transfers can reach. Returns the soft limit now.
uint64_t raiseDescriptorLimit();

// Opens the very file an O_PATH descriptor holds, with `flags`, through
// /proc/self/fd (a descriptor on that folder is kept for the process, which
// spares a path walk through /proc per file). Returns -1 with ENOENT when
// /proc is not mounted; the caller then falls back to the name.
int reopenProbed(int probe, int flags);
// Opens `path` (links followed, as open does) for reading when it is a regular
// file. Returns -1 otherwise, with errno set and, when the item is there but
// is not a regular file (EINVAL then), `notRegular` set. The type is read on an O_PATH
// descriptor first, which opens nothing: a FIFO opened even for an instant
// would release a program waiting to write into it, and opening a device can
// have effects of its own. The file is then opened through that descriptor.
// `st`, when given, receives the file's status. Without `followLinks`, a link
// is refused as any other item that is not a regular file.
int openRegularFile(const std::string& path, bool* notRegular = nullptr, struct stat* st = nullptr,
                    bool followLinks = true);
// Gives the file an open descriptor holds (an unnamed O_TMPFILE file, or a file
// met earlier) the name `name` in the folder `dir` holds open, through
// /proc/self/fd, as linkat does: EEXIST when the name is taken, never replacing.
// Returns -1 with ENOENT when /proc is not mounted.
int linkOpened(int fd, int dir, const std::string& name);
// True when linkOpened can work (/proc is mounted).
bool canLinkOpened();

// Opens a terminal program at the folder (its working directory; never inside a shell line).
void openTerminal(const std::string& folder);
// Shows the items selected in the desktop's file manager.
void reveal(const std::vector<std::string>& paths);

} // namespace Sys
