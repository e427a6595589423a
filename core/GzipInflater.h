#pragma once

#include "core/DecodedStream.h"
#include "core/LayerInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct inflate_state;

// Inflates a gzip stream (one member or several in a row) with ISA-L's inflater,
// about twice as fast as zlib's, checking every member's CRC and length, so
// that libarchive reads the stream inside (a tar) as if it were stored plain.
// Reads a file from its current offset through `fd`, which stays the caller's,
// or the output of another layer.
class GzipInflater : public DecodedStream {
public:
    // Whether the file begins with a gzip header for deflated data (read with
    // pread at offset 0, the file offset left alone).
    static bool recognises(int fd);

    // `readFile` reads the file (read(2), or a test's replacement).
    using ReadFile = ssize_t (*)(int fd, void* buffer, size_t size);
    GzipInflater(int fd, ReadFile readFile);
    explicit GzipInflater(LayerInput input);
    ~GzipInflater() override;
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    ssize_t read(const void** block) override;
    // The failure's text, in the interface language.
    const std::string& message() const override { return message_; }
    int errorCode() const override { return errorCode_; }
    bool failed() const override { return failed_; }
    Damage damage() const override { return damage_; }
    // Up to the end of the last gzip member whose checksum and length checked out.
    int64_t verified() const override { return verified_; }

private:
    bool fill();
    enum class After { another, end, cut, inputFailed };
    After nextMember();

    LayerInput input_;
    std::unique_ptr<inflate_state> state_;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    bool inputEnded_ = false;
    bool inputFailed_ = false;
    Damage inputDamage_ = Damage::none; // the input's failure, as its layer said it
    bool finished_ = false;
    bool failed_ = false;
    Damage damage_ = Damage::none;
    // A failure said on the next read, once the bytes verified before it are handed out.
    bool pending_ = false;
    Damage pendingDamage_ = Damage::none;
    int64_t handedOut_ = 0; // inflated bytes handed out by read()
    int64_t verified_ = 0;
    std::string message_;
    int errorCode_ = 0;
};
