#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Looks for an ASCII word in raw bytes, ignoring the case of ASCII letters, in
// one pass: the text may come in pieces (the chunks of a file read), and a
// match that straddles two pieces is found. Each position is looked at once,
// both letter cases at the same time, so the work grows with the text's length
// whatever letters it holds. It also notes whether any byte was outside ASCII,
// where a Unicode-aware comparison may still find what the bytes did not.
class CaselessScan {
public:
    // `needle`: ASCII bytes, any case; an empty needle is found at once.
    explicit CaselessScan(const std::string& needle);

    // Scans the next piece of the text; true once the needle has been found
    // (later pieces are then not looked at).
    bool feed(const char* data, size_t size);
    bool found() const { return found_; }
    // Whether a byte above 0x7f was among the bytes scanned so far.
    bool sawNonAscii() const { return nonAscii_; }
    // The bytes the scan has read so far, those read again to check a likely
    // match included: the measure of its work.
    uint64_t visited() const { return visited_; }

private:
    const char* find(const char* data, size_t size);
    bool matchesAt(const char* at);

    std::string needle_;   // lower case
    std::string carry_;    // the last needle - 1 bytes of the text so far
    bool found_ = false;
    bool nonAscii_ = false;
    uint64_t visited_ = 0;
};
