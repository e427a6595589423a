#pragma once

#include "platform/CancelToken.h"

#include "core/Timestamp.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// Groups of regular files with identical contents under one or more folders:
// same size first, then the SHA-256 of the first 64 KiB, then for larger files
// the SHA-256 of the whole file. Runs on the caller's thread; changes nothing.
namespace Duplicates {

struct File {
    std::string path;
    int64_t size = 0;
    // What the walk found under that path, so that a later step can check the
    // path still names this very file, unchanged.
    uint64_t dev = 0;
    uint64_t ino = 0;
    Timestamp mtime;
    // The length of the root folder the walk came from, at the start of `path`:
    // below it, folders are reached one name at a time, links refused.
    size_t rootLength = 0;
};
using Group = std::vector<File>;

inline constexpr int64_t partialLength = 65'536;

// Groups largest size first, paths within a group in byte order. Hidden items
// are included, links never followed, empty files never grouped, a file reached
// twice (nested roots, hard links) listed once under the path met first.
// `progress` gets "Scanning: N" every 500 kept files of a root and
// "Comparing: i / n" before each size group. Files are read relative to their
// folders (reached from the root, links refused, at any depth) after a probe
// that opens nothing: a file that cannot be read whole, is no longer the one
// the walk met, or whose size changed since, joins no group. An empty list
// when the token was set at any point.
std::vector<Group> find(const std::vector<std::string>& roots, const CancelTokenPtr& token,
                        const std::function<void(const QString&)>& progress);

// The SHA-256 of the first `limit` bytes (the whole file when negative) as 64
// lowercase hexadecimal digits; nothing when the file cannot be read whole, is
// not `expectedSize` bytes long (when that is not negative), or the token is set.
std::optional<std::string> hash(const std::string& path, int64_t limit, int64_t expectedSize,
                                const CancelTokenPtr& token);
// The same for `name` in the folder `dirFd` holds; nothing too when it is not
// the file `expected` describes (device and inode), when that is given.
std::optional<std::string> hashAt(int dirFd, const char* name, const struct stat* expected, int64_t limit,
                                  int64_t expectedSize, const CancelTokenPtr& token);

} // namespace Duplicates
