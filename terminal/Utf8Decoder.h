#pragma once

#include <cstdint>

// Strict, resumable UTF-8 decoding one byte at a time, for terminal output that
// arrives in chunks of any size. A malformed sequence yields one U+FFFD and the
// byte that broke it is handed back, so a line feed or an ESC after a stray byte
// still acts (the "maximal subpart" rule that terminals and browsers follow).
class Utf8Decoder {
public:
    static constexpr char32_t replacement = 0xFFFD;

    enum class Step : uint8_t {
        pending,  // the byte was taken; the character is not complete yet
        done,     // the byte was taken; `out` holds a character (U+FFFD for an invalid byte)
        broken,   // the byte was NOT taken: `out` is U+FFFD for the cut-off sequence,
                  // and the caller must process the byte again from a clean state
    };

    bool pending() const { return need_ != 0; }

    // True when b would continue the character being assembled.
    bool continues(uint8_t b) const { return need_ != 0 && b >= lo_ && b <= hi_; }

    void reset() { need_ = 0; }

    Step push(uint8_t b, char32_t& out)
    {
        if (need_ == 0)
            return start(b, out);
        if (b < lo_ || b > hi_) {
            need_ = 0;
            out = replacement;
            return Step::broken;
        }
        cp_ = (cp_ << 6) | (b & 0x3F);
        lo_ = 0x80;
        hi_ = 0xBF;
        if (--need_ != 0)
            return Step::pending;
        out = cp_;
        return Step::done;
    }

private:
    Step start(uint8_t b, char32_t& out)
    {
        // The second byte's range excludes overlong forms, surrogates and
        // code points above U+10FFFF, so they are malformed from that byte on.
        lo_ = 0x80;
        hi_ = 0xBF;
        if (b < 0x80) {
            out = b;
            return Step::done;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            need_ = 1;
            cp_ = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 2;
            cp_ = b & 0x0F;
            if (b == 0xE0)
                lo_ = 0xA0;
            else if (b == 0xED)
                hi_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need_ = 3;
            cp_ = b & 0x07;
            if (b == 0xF0)
                lo_ = 0x90;
            else if (b == 0xF4)
                hi_ = 0x8F;
        } else {
            out = replacement;  // a stray continuation byte, C0, C1 or F5..FF
            return Step::done;
        }
        return Step::pending;
    }

    char32_t cp_ = 0;
    uint8_t need_ = 0;
    uint8_t lo_ = 0x80;
    uint8_t hi_ = 0xBF;
};
