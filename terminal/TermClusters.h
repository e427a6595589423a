#pragma once

#include <QString>

// Grapheme clusters of the terminal grid: a character followed by the marks
// joined to it (combining accents, zero-width joiners, variation selectors).
// A cell holds one 32-bit value, so a cluster is stored once, process-wide, and
// cells hold its code, a value above the Unicode range. The table is bounded:
// a cluster keeps at most `maxLength` code points and there are at most
// `capacity` distinct clusters; a mark beyond either limit is dropped, so
// hostile output costs bounded memory. Safe to use from any thread.
namespace TermClusters {

constexpr char32_t first = 0x200000;
constexpr int capacity = 1 << 16;
constexpr int maxLength = 16;

inline bool isCluster(char32_t ch) { return ch >= first && ch < first + char32_t(capacity); }

// The cell value of `base` (a character or a cluster) with `mark` joined to it;
// `base` itself when a limit is reached.
char32_t join(char32_t base, char32_t mark);

// Appends the characters of a cell value to `out` (nothing for a wide tail).
void append(char32_t ch, QString& out);

} // namespace TermClusters
