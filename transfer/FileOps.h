#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The file calls of a transfer, each behind one seam. A test installs a hook that
// sees every call (to check the order: fsync before rename) and can make any one
// fail with an errno at block N (EIO, ENOSPC, EACCES...), without a broken disk.
// The functions behave like the system calls: -1 (or false) and errno on failure.
namespace FileOps {

enum class Call {
    openSource, // open of the file to copy
    openPart,   // creation of the part file
    clone,      // FICLONE
    copyRange,  // copy_file_range, once per block
    read,       // once per block
    write,      // once per block
    fsync,
    rename,     // any rename, replacing or not
    unlink,
    symlink,
    readlink,
    mkdir,
    metadata,   // owner, mode, times and extended attributes of a copy
    syncfs,     // flush of the whole destination file system
    chmod,      // mode, attributes and date of a finished folder
    openUnnamed, // creation of an unnamed file (O_TMPFILE) in the destination's folder
    link,       // a name given to an open file: an unnamed copy, or a hard link to an earlier copy
};

const char* callName(Call call);

// Returned by a hook for `write`: the call reports 0 bytes written.
constexpr int kZeroWrite = -1;

// Called before each call with its path and block index (0-based; -1 when the call
// is not per block). Returns 0 to let the call happen, an errno to fail with.
using Hook = std::function<int(Call call, const std::string& path, int64_t block)>;
void setHook(Hook hook); // an empty hook removes it

// The calls below work on a name inside a folder the caller holds open
// (`dir`, AT_FDCWD for a path of its own), never on a whole path that a link in
// one of its folders could redirect; `path` is the item's full path, for the
// hook and for messages.

// Opens the file to copy for reading, never following a link, and fills `st`
// with its status. The type is read first, which opens nothing: a FIFO,
// socket, device or folder found under the name (swapped in since the scan)
// gives kNotRegular (errno 0) without being opened; one put there in the
// instant between that look and the open is opened without blocking, found
// out and closed unread.
constexpr int kNotRegular = -2;
int openSource(int dir, const std::string& name, const std::string& path, struct stat& st);
int openPart(int dir, const std::string& name, const std::string& path, mode_t mode);
// An unnamed file in the folder `dir` holds open (O_TMPFILE): nothing appears in
// the folder until link() names it, and a crash leaves nothing behind. EOPNOTSUPP
// (or EISDIR, EINVAL on older kernels) where the file system cannot make one.
int openUnnamed(int dir, const std::string& path, mode_t mode);
// True for the errors of openUnnamed that only say the file system cannot make one.
bool unnamedUnsupported(int error);
// Names the file `fd` holds `name` in `dir`, never replacing (EEXIST).
int link(int fd, int dir, const std::string& name, const std::string& path);
int clone(int dstFd, int srcFd, const std::string& path);
ssize_t copyRange(int srcFd, int dstFd, size_t length, const std::string& path, int64_t block);
ssize_t read(int fd, void* buffer, size_t length, const std::string& path, int64_t block);
ssize_t write(int fd, const void* buffer, size_t length, const std::string& path, int64_t block);
int fsync(int fd, const std::string& path);
// Flushes the whole file system that `fd` lives on (data and names).
int syncfs(int fd, const std::string& path);
// Gives the folder `name` in `dir` the extended attributes of the source folder
// `source` holds (-1: none; O_PATH is enough), then its mode and modification
// time. Attributes the file system cannot hold are not an error.
int finishFolder(int dir, const std::string& name, const std::string& path, mode_t mode, const timespec& mtime,
                 int source = -1);
int rename(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& toPath);
// A rename that never replaces: EEXIST when `to` exists. Where the file system
// lacks RENAME_NOREPLACE it checks afresh with fstatat and renames.
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& toPath);
int renameNoReplace(const std::string& from, const std::string& to);
int unlink(int dir, const std::string& name, const std::string& path);
int symlink(const std::string& target, int dir, const std::string& name, const std::string& path);
int mkdir(int dir, const std::string& name, const std::string& path, mode_t mode);
// The link's whole target, whatever its length. Returns false and sets errno on failure.
bool readlink(int dir, const std::string& name, const std::string& path, std::string& target);
bool readlink(const std::string& path, std::string& target);
// Copies owner (when permitted), mode, extended attributes (ACLs among them) and
// times with nanoseconds from the source onto the copy. An owner that cannot be
// kept drops the setuid and setgid bits. Returns false with errno only for an
// injected failure; the system's own refusals here are not errors of the copy.
// `dstStatus` is the copy's status as created: an owner or a mode it already has is not set again.
bool copyMetadata(int srcFd, const struct stat& st, int dstFd, const struct stat& dstStatus, const std::string& path);

} // namespace FileOps
