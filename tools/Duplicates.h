#pragma once

#include "platform/CancelToken.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Groups of regular files with identical contents under one or more folders:
// same size first, then the SHA-256 of the first 64 KiB, then for larger files
// the SHA-256 of the whole file. Runs on the caller's thread; changes nothing.
namespace Duplicates {

struct File {
    std::string path;
    int64_t size = 0;
};
using Group = std::vector<File>;

inline constexpr int64_t partialLength = 65'536;

// Groups largest size first, paths within a group in byte order. Hidden items
// are included, links never followed, empty files never grouped, a file reached
// twice (nested roots, hard links) listed once under the path met first.
// `progress` gets "Scanning: N" every 500 kept files of a root and
// "Comparing: i / n" before each size group. A file that cannot be read whole,
// or whose size changed since the walk, joins no group. An empty list when the
// token was set at any point.
std::vector<Group> find(const std::vector<std::string>& roots, const CancelTokenPtr& token,
                        const std::function<void(const QString&)>& progress);

// The SHA-256 of the first `limit` bytes (the whole file when negative) as 64
// lowercase hexadecimal digits; nothing when the file cannot be read whole, is
// not `expectedSize` bytes long (when that is not negative), or the token is set.
std::optional<std::string> hash(const std::string& path, int64_t limit, int64_t expectedSize,
                                const CancelTokenPtr& token);

} // namespace Duplicates
