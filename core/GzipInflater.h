#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct inflate_state;

// Inflates a gzip file (one member or several in a row) with ISA-L's inflater,
// about twice as fast as zlib's, so that libarchive reads the stream inside
// (a tar) as if it were stored plain. Reads the file from its current offset
// through `fd`, which stays the caller's.
class GzipInflater {
public:
    // Whether the file begins with a gzip header for deflated data (read with
    // pread at offset 0, the file offset left alone).
    static bool recognises(int fd);

    // `readFile` reads the file (read(2), or a test's replacement).
    using ReadFile = ssize_t (*)(int fd, void* buffer, size_t size);
    GzipInflater(int fd, ReadFile readFile);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // The next inflated bytes, at `*block`: their count; 0 at the end of the
    // stream; -1 when the stream is damaged or cut (message(), errorCode()),
    // and for every call after that.
    ssize_t read(const void** block);
    // The failure's text, in libarchive's gzip filter's words.
    const std::string& message() const { return message_; }
    // errno of a failed read of the file, else 0.
    int errorCode() const { return errorCode_; }
    // Whether the stream failed (read() answered -1).
    bool failed() const { return failed_; }
    // Whether it failed on a gzip member's checksum or length: the bytes handed
    // out since the last member that checked out may be wrong.
    bool checksumFailed() const { return checksumFailed_; }
    // Inflated bytes handed out up to the end of the last gzip member whose
    // checksum and length checked out.
    int64_t verified() const { return verified_; }

private:
    bool fill();
    bool nextMember();

    int fd_;
    ReadFile readFile_;
    std::unique_ptr<inflate_state> state_;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    bool inputEnded_ = false;
    bool finished_ = false;
    bool failed_ = false;
    bool checksumFailed_ = false;
    int64_t handedOut_ = 0; // inflated bytes handed out by read()
    int64_t verified_ = 0;
    std::string message_;
    int errorCode_ = 0;
};
