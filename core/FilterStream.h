#pragma once

#include "core/DecodedStream.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct archive;

// A compressed file decoded through libarchive's own filters (bzip2, xz, zstd,
// lz4, lzip, compress, and gzip when the faster inflater refuses it), handed
// out as one plain stream, one filter block at a time. Reads the file from its
// current offset through `fd`, which stays the caller's.
class FilterStream : public DecodedStream {
public:
    using ReadFile = ssize_t (*)(int fd, void* buffer, size_t size);
    using StopAsked = std::function<bool()>;

    // The file decoded, when libarchive finds a compression filter at its
    // start; else null, with the file offset back at 0. `stopAsked` is checked
    // before every block of the file read.
    static std::unique_ptr<FilterStream> open(int fd, ReadFile readFile, StopAsked stopAsked);
    ~FilterStream() override;
    FilterStream(const FilterStream&) = delete;
    FilterStream& operator=(const FilterStream&) = delete;

    ssize_t read(const void** block) override;
    // libarchive's text.
    const std::string& message() const override { return message_; }
    int errorCode() const override { return errorCode_; }
    bool failed() const override { return failed_; }
    // Read from libarchive's text, the one thing its filters say of a failure.
    Damage damage() const override { return damage_; }
    bool checksumFailed() const override { return damage_ == Damage::check; }
    // libarchive's filters do not say which bytes a check covered: none is
    // known right before the stream's end.
    int64_t verified() const override { return 0; }

private:
    FilterStream(int fd, ReadFile readFile, StopAsked stopAsked);
    static ssize_t readBlock(archive* a, void* data, const void** block);

    archive* handle_ = nullptr;
    int fd_;
    ReadFile readFile_;
    StopAsked stopAsked_;
    std::vector<char> buffer_;
    bool failed_ = false;
    bool finished_ = false;
    Damage damage_ = Damage::none;
    std::string message_;
    int errorCode_ = 0;
};
