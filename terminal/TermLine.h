#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The cells of the terminal grid and of its scroll-back.

// Colours: negative is the default colour, 0..255 a palette index,
// 0x1000000 + 0xRRGGBB a direct colour.
struct TermAttr {
    int32_t fg = -1;
    int32_t bg = -1;
    bool bold = false;
    bool underline = false;
    bool inverse = false;
    bool operator==(const TermAttr&) const = default;
};

// One cell: a character (a code point, or a grapheme cluster from
// its screen's TermClusters when marks were joined to it) and its attribute. A wide
// character takes two cells: the character, then a `wideTail` cell that only
// holds the right half's place (with the same attribute).
struct TermCell {
    static constexpr char32_t wideTail = 0x110000;

    char32_t ch = U' ';
    TermAttr a;
    bool operator==(const TermCell&) const = default;
};
static_assert(sizeof(TermCell) == 16 && offsetof(TermCell, ch) == 0,
              "a cell is stored with one 16-byte move, its character in the low 4 bytes");

// Stores `count` copies of `cell` from `out` on, a whole cell per store.
inline void fillCells(TermCell* out, size_t count, const TermCell& cell)
{
#if defined(__SSE2__)
    __m128i v;
    std::memcpy(&v, &cell, sizeof v);
    for (size_t i = 0; i < count; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
#else
    for (size_t i = 0; i < count; ++i)
        out[i] = cell;
#endif
}

// A line of cells. Blanking a whole line (scrolling, erasing the display,
// switching screens, a full reset) only marks it: the cells are filled when the
// line is next read or written, so those operations cost one step per line
// whatever its width, and a line blanked again before anyone looked at it costs
// nothing more. Writing fills only as far as it writes (`settleTo`), so a short
// line of output never pays for the rest of a wide line until it is read. A
// settled line compares as its cells.
struct TermLine : std::vector<TermCell> {
    using std::vector<TermCell>::vector;

    // Blank cells have no character but a space and no attribute but their
    // background: the default one, or the erase colour.
    void blankLater(int width, int32_t bg)
    {
        pendingWidth_ = width;
        settled_ = 0;
        pendingBg_ = bg;
    }
    // Cells [from, width) become blanks of `bg`, marked like a whole line;
    // the cells before `from` stay as they are.
    void blankFrom(int from, int width, int32_t bg)
    {
        settleTo(from);
        if (pendingWidth_ == 0 && size() != size_t(width))
            resize(size_t(width));
        pendingWidth_ = width;
        settled_ = from;
        pendingBg_ = bg;
    }
    bool pending() const { return pendingWidth_ != 0; }
    // True when every cell from `x` on is still a marked blank, so cells written
    // there need no filling first.
    bool markedBlankFrom(int x) const { return pendingWidth_ != 0 && settled_ <= x && size() == size_t(pendingWidth_); }
    // After the caller wrote cells [settledTo, end) of a line that was blank
    // from there on: they are real now.
    void wrote(int end)
    {
        if (pendingWidth_ == 0)
            return;
        settled_ = end;
        if (settled_ >= pendingWidth_)
            pendingWidth_ = 0;
    }
    // Cells the line has, or will have once settled.
    int width() const { return pendingWidth_ != 0 ? pendingWidth_ : int(size()); }
    void settle() { settleTo(pendingWidth_); }
    // Makes cells [0, end) real; the rest may stay marked.
    void settleTo(int end)
    {
        if (pendingWidth_ == 0 || end <= settled_)
            return;
        const TermCell blank{U' ', TermAttr{-1, pendingBg_}};
        if (size() != size_t(pendingWidth_)) {
            assign(size_t(pendingWidth_), blank);
            pendingWidth_ = 0;
            return;
        }
        fillCells(data() + settled_, size_t(end - settled_), blank);
        settled_ = end;
        if (settled_ >= pendingWidth_)
            pendingWidth_ = 0;
    }

private:
    int pendingWidth_ = 0;  // 0: nothing pending
    int settled_ = 0;       // cells before this one are real while pending
    int32_t pendingBg_ = -1;
};
