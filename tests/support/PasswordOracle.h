#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Where a typed network address holds a password, read without the address
// parser: any text between a colon (or anything a reader may take for one) and
// a later "@" within one segment (segments end at "/" and "\") is a password,
// whatever a URL reader makes of it. The tests and the fuzz target judge the
// parser's outputs by it, so it shares none of the parser's code.
namespace PasswordOracle {

// typed.mid(from, to - from) is a candidate password; it may be empty.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
    bool operator==(const Span&) const = default;
};

// Whether a reader may take the code point `c` for a colon on its own: ":",
// anything whose NFKC form or confusable skeleton holds one, and the look-alikes
// that neither catches (Ethiopic and Mongolian punctuation, the tag colon …).
bool isColonLike(char32_t c);

// Every candidate span of `text` (the first `limit` of them), each colon with
// each later "@" of its segment.
// A colon is also an encoded one in any reading (NFKC-folded and percent-decoded
// up to four times, in any order, "%25253A" included) and a combining mark that
// follows no letter ("." + U+0307). An "@" is "@" or "%40".
std::vector<Span> passwordSpans(const QString& text, size_t limit = SIZE_MAX);
bool holdsPassword(const QString& text);

// "%" and two hex digits as the byte they stand for, anything else as it
// stands; the bytes are then read as UTF-8.
QString decodedOnce(const QString& text);

} // namespace PasswordOracle
