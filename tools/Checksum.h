#pragma once

#include "platform/CancelToken.h"
#include "core/Timestamp.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class FileItem;

// MD5 and SHA-256 of a file in one streaming pass, and the process-wide cache of
// sums that the checksum window and the pane's checksum column share.
namespace Checksum {

struct Sums {
    QString md5; // 32 lowercase hexadecimal digits
    QString sha; // 64 lowercase hexadecimal digits
    // Modification date of the file that was read (the link's target for a
    // symbolic link), taken from the open descriptor.
    Timestamp date;
    // Size read from the open descriptor before the first read.
    int64_t size = 0;
    // The file was the same throughout: the descriptor's device, inode, size and
    // modification date after the last read equal those before the first one, and
    // the path still leads to that file. Only then may the sums be cached.
    bool stable = false;
};

struct Entry {
    Timestamp date; // modification date of the file itself when it was hashed
    QString md5;
    QString sha;
};

// Chunk size of every read; memory use stays bounded whatever the file size.
inline constexpr int64_t chunkSize = 1'048'576;

// Hashes the regular file at `path`. Nothing when it cannot be opened, is not a
// regular file (a FIFO or a device never blocks the caller), a read fails, or the
// token is found set before a read. `progress` gets the bytes read so far after
// each chunk, on the caller's thread; `opened` gets the size of what was opened,
// once, before the first read.
std::optional<Sums> compute(const std::string& path, const CancelTokenPtr& token = {},
                            const std::function<void(int64_t)>& progress = {},
                            const std::function<void(int64_t)>& opened = {});

// A pasted sum reduced to its lowercase hexadecimal digits.
QString normalize(const QString& text);
// "MD5" or "SHA-256" when `expected` equals one of the sums (MD5 first).
std::optional<QString> matches(const QString& expected, const Sums& sums);

// The sum of the kind named by "ChecksumKind" for the item, while the cache
// holds it for the file's current modification date.
std::optional<QString> cached(const FileItem& item);
// The one way into the cache: replaces the entry of `path`.
void store(const std::string& path, Timestamp date, const QString& md5, const QString& sha);
// The raw entry of `path` (tests and the checksum window).
std::optional<Entry> entry(const std::string& path);

} // namespace Checksum
