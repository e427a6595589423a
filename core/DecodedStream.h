#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// A compressed archive file decoded here, handed to libarchive's archive
// reader block by block: the reader checks its stop between blocks of decoded
// output, which a small compressed input can make enormous.
class DecodedStream {
public:
    virtual ~DecodedStream() = default;

    // The next decoded bytes, at `*block`: their count; 0 at the end of the
    // stream, once its own checks held; -1 when the stream is damaged or cut
    // (message(), errorCode()), and for every call after that.
    virtual ssize_t read(const void** block) = 0;
    // The failure's text.
    virtual const std::string& message() const = 0;
    // errno of a failed read of the file, else 0.
    virtual int errorCode() const = 0;
    // Whether the stream failed (read() answered -1).
    virtual bool failed() const = 0;
    // What failed: the file could not be read, the stream ends before its
    // end, its bytes cannot be decoded, or a check it stores did not match.
    enum class Damage { none, readError, truncated, undecodable, check };
    virtual Damage damage() const = 0;
    // Whether it failed on a checksum or a length it stores: the bytes handed
    // out since verified() may be wrong.
    bool checksumFailed() const { return damage() == Damage::check; }
    // Decoded bytes handed out up to the last point the stream's own checks
    // covered.
    virtual int64_t verified() const = 0;
};
