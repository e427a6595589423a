// The escape-sequence interpreter of TermScreen: bytes from the program turned
// into operations on the grid, answers through `reply`.
#include "terminal/TermScreen.h"

#include "terminal/CsiParams.h"

#include <algorithm>
#include <charconv>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

static_assert(TermScreen::paramsLimit == CsiParams::maxCharacters);

namespace {

// a + n, never beyond limit (a <= limit, n >= 0): counts from the program may
// be as large as the 64-bit range allows.
int64_t addUpTo(int64_t a, int64_t n, int64_t limit)
{
    return n >= limit - a ? limit : a + n;
}

// Colours are stored in 32 bits. The view reads only the sign, the direct-colour
// bit and the low 24 bits or min(index, 255), so a value beyond that range is
// stored as one that draws the same.
int32_t storedColour(int64_t v)
{
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return int32_t(v);
    if (v < 0)
        return -1;
    return (v & 0x1000000) ? int32_t(0x1000000 | (v & 0xFFFFFF)) : 255;
}

// The end of the run of printable ASCII bytes (0x20 to 0x7F) that starts at p,
// sixteen bytes at a time: as signed bytes, everything else is below 0x20.
const uint8_t* printableEnd(const uint8_t* p, const uint8_t* end)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int stop = _mm_movemask_epi8(_mm_cmplt_epi8(v, space));
        if (stop != 0)
            return p + __builtin_ctz(unsigned(stop));
        p += 16;
    }
#endif
    while (p != end && uint8_t(*p - 0x20) < 0x60)
        ++p;
    return p;
}

// Whether a control sequence leaves a pending wrap as it is: scrolling the
// region and switching screens do not move the cursor, so the next character
// still begins the next line (as in xterm and libvterm). Every other sequence
// ends the wrap.
bool keepsWrap(uint8_t final, bool isPrivate, const CsiParams& v)
{
    if (!isPrivate)
        return final == 'S' || final == 'T';
    if (final != 'h' && final != 'l')
        return false;
    for (int i = 0; i < v.count; ++i)
        if (v[i] != 47 && v[i] != 1047 && v[i] != 1049)
            return false;
    return true;
}

} // namespace

size_t TermScreen::feed(std::string_view bytes)
{
    const auto* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* p = begin;
    const auto* const end = p + bytes.size();
    while (p != end) {
        if (work_ - pausedAt_ >= workPerPause) {
            pausedAt_ = work_;
            if (pause && pause(size_t(p - begin)))
                return size_t(p - begin);
        }
        if (state_ == State::csi) {
            // Parameters are collected without a trip through the dispatch.
            while (p != end && *p < 0x40 && *p >= 0x20 && paramsLength_ < paramsLimit)
                params_[paramsLength_++] = char(*p++);
            if (p != end)
                csiByte(*p++);
            continue;
        }
        if (state_ != State::ground || utf8_.pending()) {
            byte(*p++);
            continue;
        }
        // Printable ASCII (DEL included) goes to the grid a run at a time.
        const uint8_t* q = printableEnd(p, end);
        if (q != p) {
            putAscii(p, size_t(q - p));
            p = q;
            continue;
        }
        const uint8_t b = *p++;
        if (b < 0x20)
            control(b);
        else
            groundByte(b);
    }
    return bytes.size();
}

void TermScreen::byte(uint8_t b)
{
    switch (state_) {
    case State::ground:
        groundByte(b);
        break;
    case State::esc:
        escByte(b);
        break;
    case State::csi:
        csiByte(b);
        break;
    case State::osc:
        oscByte(b);
        break;
    case State::oscEscape:
        // ESC "\" ends the command; any other byte abandons it and is read
        // as the escape that the ESC began.
        if (b == '\\') {
            endOSC();
        } else {
            oscUtf8_.reset();
            escByte(b);
        }
        break;
    case State::string:
    case State::stringEscape:
        stringByte(b);
        break;
    case State::charset:
        // The designated set is swallowed; an ESC still begins a new escape.
        state_ = b == 0x1B ? State::esc : State::ground;
        break;
    }
}

void TermScreen::groundByte(uint8_t b)
{
    if (b >= 0x80 || utf8_.pending()) {
        char32_t ch;
        switch (utf8_.push(b, ch)) {
        case Utf8Decoder::Step::pending:
            return;
        case Utf8Decoder::Step::done:
            put(ch);
            return;
        case Utf8Decoder::Step::broken:
            // The sequence was cut short: show that, then let the byte act.
            put(ch);
            if (b >= 0x80) {
                if (utf8_.push(b, ch) == Utf8Decoder::Step::done)
                    put(ch);
                return;
            }
            break;
        }
    }
    if (b < 0x20)
        control(b);
    else
        put(b);
}

void TermScreen::control(uint8_t b)
{
    switch (b) {
    case 0x08:
        if (x_ > 0)
            --x_;
        wrapPending_ = false;
        break;
    case 0x09:
        x_ = std::min((x_ / 8) * 8 + 8, cols_ - 1);
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        index();
        wrapPending_ = false;
        break;
    case 0x0D:
        x_ = 0;
        wrapPending_ = false;
        break;
    case 0x1B:
        state_ = State::esc;
        break;
    default:
        break;
    }
}

void TermScreen::escByte(uint8_t b)
{
    state_ = State::ground;
    switch (b) {
    case 0x1B:
        state_ = State::esc;  // the escape so far is abandoned for the new one
        break;
    case 'P':
    case 'X':
    case '^':
    case '_':
        state_ = State::string;
        break;
    case '(':
    case ')':
    case '*':
    case '+':
        state_ = State::charset;
        break;
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        index();
        break;
    case 'E':
        x_ = 0;
        index();
        break;
    case 'M':
        reverseIndex();
        break;
    case '[':
        state_ = State::csi;
        paramsLength_ = 0;
        break;
    case ']':
        state_ = State::osc;
        oscText_.clear();
        oscUtf8_.reset();
        break;
    case 'c':
        reset();
        break;
    default:
        break;
    }
}

// An ESC abandons the sequence and begins a new escape, CAN and SUB abandon
// it (as in the DEC parser): a sequence cut off at the end of one program's
// output never swallows the next one's.
void TermScreen::csiByte(uint8_t b)
{
    if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
        csi(b);
    } else if (b == 0x1B) {
        state_ = State::esc;
    } else if (b == 0x18 || b == 0x1A) {
        state_ = State::ground;
    } else if (paramsLength_ < paramsLimit) {
        params_[paramsLength_++] = char(b);
    } else {
        state_ = State::ground;  // too long: abandoned, this byte dropped
    }
}

// Titles are UTF-8. A 0x9C byte ends the command only when it does not
// continue a character: it is the last byte of "Ü" (C3 9C), for one.
void TermScreen::oscByte(uint8_t b)
{
    char32_t ch;
    if (oscUtf8_.pending()) {
        const Utf8Decoder::Step step = oscUtf8_.push(b, ch);
        if (step == Utf8Decoder::Step::pending)
            return;
        oscAppend(ch);
        if (step == Utf8Decoder::Step::done)
            return;
    }
    if (b == 0x07 || b == 0x9C) {
        endOSC();
    } else if (b == 0x1B) {
        state_ = State::oscEscape;
    } else if (b == 0x18 || b == 0x1A) {
        oscUtf8_.reset();
        state_ = State::ground;
    } else if (oscUtf8_.push(b, ch) == Utf8Decoder::Step::done) {
        oscAppend(ch);
    }
}

// Device control strings and the other strings the interpreter has no use for
// are skipped whole up to their terminator ESC "\\", so their text is never
// printed. CAN and SUB abandon them; an ESC followed by anything else begins a
// new escape.
void TermScreen::stringByte(uint8_t b)
{
    if (state_ == State::stringEscape) {
        state_ = State::ground;
        if (b != '\\')
            escByte(b);
    } else if (b == 0x1B) {
        state_ = State::stringEscape;
    } else if (b == 0x18 || b == 0x1A) {
        state_ = State::ground;
    }
}

void TermScreen::oscAppend(char32_t ch)
{
    if (oscText_.size() < size_t(oscLimit))
        oscText_.push_back(ch);
}

void TermScreen::endOSC()
{
    if (oscUtf8_.pending()) {
        oscUtf8_.reset();
        oscAppend(Utf8Decoder::replacement);
    }
    state_ = State::ground;
    if (oscText_.size() >= 2 && (oscText_[0] == U'0' || oscText_[0] == U'2') && oscText_[1] == U';') {
        // A title is one line of text: C0 and C1 controls are dropped, as
        // xterm drops them, so a line feed never reaches a label.
        std::u32string text = oscText_.substr(2);
        std::erase_if(text, [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
        title_ = QString::fromUcs4(text.data(), qsizetype(text.size()));
    }
}

void TermScreen::answer(std::string_view text)
{
    if (reply)
        reply(text);
}

// A leading "<", "=", ">" or "?" marks a private sequence, and intermediate
// bytes (0x20 to 0x2F, but for the signs of a number) name other functions
// than the plain final byte. Of those only the private modes ("?" with "h" and
// "l") and the device-attribute queries are implemented; every other marked
// sequence is ignored as a whole, so a query or a key-mode setting never acts as
// the plain sequence with the same final byte (a "?4m" is no underline).
void TermScreen::csi(uint8_t final)
{
    const char* text = params_;
    size_t length = paramsLength_;
    char lead = 0;
    if (length > 0 && text[0] >= '<' && text[0] <= '?') {
        lead = text[0];
        ++text;
        --length;
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if ((c >= 0x20 && c <= 0x2F && c != '+' && c != '-') || (c >= '<' && c <= '?'))
            return;
    }
    if (lead != 0 && lead != '?')
        return;  // secondary and tertiary device attributes get no answer either
    const bool isPrivate = lead == '?';
    if (isPrivate && final != 'h' && final != 'l')
        return;
    const CsiParams v = CsiParams::parse(text, length);
    const int count = v.count;
    if (!keepsWrap(final, isPrivate, v))
        wrapPending_ = false;

    const int64_t p0 = v[0];
    const int64_t n = std::max<int64_t>(1, p0);
    const int64_t lastCol = cols_ - 1;
    const int64_t lastRow = rows_ - 1;

    switch (final) {
    case 'A':
        y_ = int(std::max<int64_t>(y_ - n, y_ >= top_ ? top_ : 0));
        break;
    case 'B':
    case 'e':
        y_ = int(addUpTo(y_, n, y_ <= bottom_ ? bottom_ : lastRow));
        break;
    case 'C':
    case 'a':
        x_ = int(addUpTo(x_, n, lastCol));
        break;
    case 'D':
        x_ = int(std::max<int64_t>(x_ - n, 0));
        break;
    case 'E':
        x_ = 0;
        y_ = y_ >= bottom_ ? bottom_ : int(addUpTo(y_, n, bottom_));
        break;
    case 'F':
        x_ = 0;
        y_ = int(std::max<int64_t>(y_ - n, top_));
        break;
    case 'G':
    case '`':
        x_ = int(std::min(std::max<int64_t>(p0, 1) - 1, lastCol));
        break;
    case 'd':
        y_ = int(std::min(std::max<int64_t>(p0, 1) - 1, lastRow));
        break;
    case 'H':
    case 'f':
        y_ = int(std::min(std::max<int64_t>(p0, 1) - 1, lastRow));
        x_ = count < 2 ? 0 : int(std::min(std::max<int64_t>(v[1], 1) - 1, lastCol));
        break;
    case 'J':
        // Whole lines are blanked by marking them (TermLine): one step per line.
        if (p0 == 0) {
            clearLineFrom(y_, x_);
            for (int r = y_ + 1; r < rows_; ++r)
                eraseRow(r);
        } else if (p0 == 1) {
            for (int r = 0; r < y_; ++r)
                eraseRow(r);
            clearLineTo(y_, x_);
        } else {
            for (int r = 0; r < rows_; ++r)
                eraseRow(r);
            if (p0 == 3)
                history_.clear();
        }
        break;
    case 'K':
        if (p0 == 0)
            clearLineFrom(y_, x_);
        else if (p0 == 1)
            clearLineTo(y_, x_);
        else
            eraseRow(y_);
        break;
    case 'L':
    case 'M':
        if (y_ >= top_ && y_ <= bottom_) {
            const int k = int(std::min<int64_t>(n, bottom_ - y_ + 1));
            inOrder();
            const auto first = lines_.begin() + y_;
            const auto last = lines_.begin() + bottom_ + 1;
            const int32_t blank = attr_.bg;
            if (final == 'L') {
                rotateLines(first, last - k, last);
                for (auto it = first; it != first + k; ++it)
                    it->blankLater(cols_, blank);
            } else {
                rotateLines(first, first + k, last);
                for (auto it = last - k; it != last; ++it)
                    it->blankLater(cols_, blank);
            }
        }
        break;
    case 'P': {
        const int k = int(std::min<int64_t>(n, cols_ - x_));
        Line& line = row(y_);
        splitPairs(line, x_, x_ + k);
        std::copy(line.begin() + x_ + k, line.end(), line.begin() + x_);
        std::fill(line.end() - k, line.end(), eraseBlank());
        break;
    }
    case '@': {
        const int k = int(std::min<int64_t>(n, cols_ - x_));
        Line& line = row(y_);
        splitPairs(line, x_, x_);                // a pair the insertion cuts in two
        splitPairs(line, cols_ - k, cols_);      // a pair whose right half is pushed off
        std::copy_backward(line.begin() + x_, line.end() - k, line.end());
        std::fill(line.begin() + x_, line.begin() + x_ + k, eraseBlank());
        break;
    }
    case 'X': {
        const int end = int(addUpTo(x_, n, cols_));
        Line& line = row(y_);
        splitPairs(line, x_, end);
        std::fill(line.begin() + x_, line.begin() + end, eraseBlank());
        break;
    }
    case 'S':
        scrollUp(n);
        break;
    case 'T':
        scrollDown(n);
        break;
    case 'r': {
        const int64_t v1 = count >= 2 && v[1] > 0 ? v[1] : rows_;
        const int64_t t = std::max<int64_t>(p0, 1) - 1;
        const int64_t b = std::min(v1 - 1, lastRow);
        if (b <= t) {
            top_ = 0;
            bottom_ = rows_ - 1;
        } else {
            top_ = int(t);
            bottom_ = int(b);
        }
        x_ = 0;
        y_ = 0;
        break;
    }
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursorPosition();
        break;
    case 'm':
        sgr(v.values, count);
        break;
    case 'n':
        if (p0 == 6) {
            std::string status = "\x1b[";
            char digits[24];
            status.append(digits, std::to_chars(digits, digits + sizeof digits, y_ + 1).ptr);
            status += ';';
            status.append(digits, std::to_chars(digits, digits + sizeof digits, x_ + 1).ptr);
            status += 'R';
            answer(status);
        } else if (p0 == 5) {
            answer("\x1b[0n");
        }
        break;
    case 'c':
        answer("\x1b[?1;2c");
        break;
    case 'h':
    case 'l':
        if (isPrivate)
            for (int i = 0; i < count; ++i)
                setPrivateMode(v[i], final == 'h');
        break;
    default:
        break;
    }
}

void TermScreen::setPrivateMode(int64_t mode, bool on)
{
    switch (mode) {
    case 1:
        appCursor_ = on;
        break;
    case 7:
        autowrap_ = on;
        break;
    case 25:
        cursorVisible_ = on;
        break;
    case 2004:
        bracketedPaste_ = on;
        break;
    case 47:
    case 1047:
        if (on)
            enterAlternate();
        else
            leaveAlternate();
        break;
    case 1049:
        if (on && !onAlternate_) {
            // The saved cursor keeps a pending wrap for the way back; the
            // fresh screen starts without one.
            saveCursor();
            enterAlternate();
            wrapPending_ = false;
        } else if (!on && onAlternate_) {
            leaveAlternate();
            restoreCursor();
        }
        break;
    default:
        break;
    }
}

void TermScreen::sgr(const int64_t* v, int count)
{
    for (int i = 0; i < count; ++i) {
        const int64_t code = v[i];
        switch (code) {
        case 0:
            attr_ = Attr{};
            break;
        case 1:
            attr_.bold = true;
            break;
        case 4:
            attr_.underline = true;
            break;
        case 7:
            attr_.inverse = true;
            break;
        case 22:
            attr_.bold = false;
            break;
        case 24:
            attr_.underline = false;
            break;
        case 27:
            attr_.inverse = false;
            break;
        case 39:
            attr_.fg = -1;
            break;
        case 49:
            attr_.bg = -1;
            break;
        case 38:
        case 48: {
            int32_t colour = -1;
            const int more = count - 1 - i;
            if (more >= 2 && v[i + 1] == 5) {
                colour = storedColour(v[i + 2]);
                i += 2;
            } else if (more >= 4 && v[i + 1] == 2) {
                colour = int32_t(0x1000000 + (v[i + 2] & 0xFF) * 65536 + (v[i + 3] & 0xFF) * 256 + (v[i + 4] & 0xFF));
                i += 4;
            }
            (code == 38 ? attr_.fg : attr_.bg) = colour;
            break;
        }
        default:
            if (code >= 30 && code <= 37)
                attr_.fg = int32_t(code - 30);
            else if (code >= 40 && code <= 47)
                attr_.bg = int32_t(code - 40);
            else if (code >= 90 && code <= 97)
                attr_.fg = int32_t(code - 82);
            else if (code >= 100 && code <= 107)
                attr_.bg = int32_t(code - 92);
            break;
        }
    }
}

void TermScreen::reset()
{
    attr_ = Attr{};
    top_ = 0;
    bottom_ = rows_ - 1;
    x_ = 0;
    y_ = 0;
    // Each line is marked blank: a fill on first use, no allocation.
    for (Line& line : lines_)
        line.blankLater(cols_, -1);
    cursorVisible_ = true;
    appCursor_ = false;
    autowrap_ = true;
    wrapPending_ = false;
}
