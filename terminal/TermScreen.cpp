#include "terminal/TermScreen.h"

#include "terminal/CsiParams.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <iterator>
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

void appendCodePoint(QString& out, char32_t ch)
{
    if (QChar::requiresSurrogates(ch)) {
        out.append(QChar(QChar::highSurrogate(ch)));
        out.append(QChar(QChar::lowSurrogate(ch)));
    } else {
        out.append(QChar(char16_t(ch)));
    }
}

} // namespace

TermScreen::TermScreen(int rows, int cols)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), lines_(size_t(rows_), Line(size_t(cols_))),
      bottom_(rows_ - 1)
{
}

// ---------------------------------------------------------------- grid

void TermScreen::put(char32_t ch)
{
    if (wrapPending_) {
        if (autowrap_) {
            x_ = 0;
            index();
        }
        wrapPending_ = false;
    }
    lines_[size_t(y_)][size_t(x_)] = Cell{ch, attr_};
    if (x_ + 1 == cols_)
        wrapPending_ = true;
    else
        ++x_;
}

// The same as put() for each byte, with one bounds decision per run instead of
// one per character: this loop carries nearly all of a busy terminal's output.
void TermScreen::putAscii(const uint8_t* text, size_t count)
{
    Cell cell{U' ', attr_};
    while (count != 0) {
        if (wrapPending_) {
            if (autowrap_) {
                x_ = 0;
                index();
            }
            wrapPending_ = false;
        }
        Cell* row = lines_[size_t(y_)].data() + x_;
        const size_t room = size_t(cols_ - x_);
        const size_t n = std::min(count, room);
        for (size_t i = 0; i < n; ++i) {
            cell.ch = text[i];
            row[i] = cell;
        }
        text += n;
        count -= n;
        if (n < room) {
            x_ += int(n);
            return;
        }
        x_ = cols_ - 1;
        wrapPending_ = true;
        if (!autowrap_ && count != 0) {
            // Without autowrap every further character lands in the last column.
            cell.ch = text[count - 1];
            row[n - 1] = cell;
            return;
        }
    }
}

void TermScreen::index()
{
    if (y_ == bottom_)
        scrollUp(1);
    else if (y_ < rows_ - 1)
        ++y_;
}

void TermScreen::reverseIndex()
{
    if (y_ == top_)
        scrollDown(1);
    else if (y_ > 0)
        --y_;
}

void TermScreen::scrollUp(int64_t count)
{
    if (count <= 0)
        return;
    const Cell blank = eraseBlank();
    const auto first = lines_.begin() + top_;
    const auto last = lines_.begin() + bottom_ + 1;
    if (top_ != 0 || altSaved_) {
        const int n = int(std::min<int64_t>(count, bottom_ - top_ + 1));
        std::rotate(first, first + n, last);
        for (auto it = last - n; it != last; ++it)
            it->assign(size_t(cols_), blank);
        return;
    }
    // The region's top lines leave through the history in order, followed by the
    // blank lines that scroll up behind them; only the newest historyLimit lines
    // are kept, so the work is bounded by the screen and the history, whatever
    // the count. Lines pushed out of the history lend their storage to new ones.
    const int64_t height = bottom_ - top_ + 1;
    const int64_t leaving = std::min(count, height);
    const int64_t blanks = std::min<int64_t>(count - leaving, historyLimit);
    std::vector<Line> spare;
    const auto trim = [&] {
        while (history_.size() > size_t(historyLimit)) {
            spare.push_back(std::move(history_.front()));
            history_.pop_front();
        }
    };
    const auto blankLine = [&] {
        Line line;
        if (!spare.empty()) {
            line = std::move(spare.back());
            spare.pop_back();
        }
        line.assign(size_t(cols_), blank);
        return line;
    };
    if (blanks >= historyLimit) {
        // The history ends all blank: nothing that leaves now, nor before, stays.
        for (auto it = first; it != first + leaving; ++it)
            spare.push_back(std::move(*it));
        while (!history_.empty()) {
            spare.push_back(std::move(history_.front()));
            history_.pop_front();
        }
    } else {
        for (auto it = first; it != first + leaving; ++it) {
            history_.push_back(std::move(*it));
            trim();
        }
    }
    for (int64_t i = 0; i < blanks; ++i) {
        history_.push_back(blankLine());
        trim();
    }
    std::rotate(first, first + leaving, last);
    for (auto it = last - leaving; it != last; ++it)
        *it = blankLine();
}

void TermScreen::scrollDown(int64_t count)
{
    if (count <= 0)
        return;
    const int n = int(std::min<int64_t>(count, bottom_ - top_ + 1));
    const Cell blank = eraseBlank();
    const auto first = lines_.begin() + top_;
    std::rotate(first, lines_.begin() + bottom_ + 1 - n, lines_.begin() + bottom_ + 1);
    for (auto it = first; it != first + n; ++it)
        it->assign(size_t(cols_), blank);
}

void TermScreen::trimHistory()
{
    while (history_.size() > size_t(historyLimit))
        history_.pop_front();
}

void TermScreen::clearLineFrom(int row, int from)
{
    Line& line = lines_[size_t(row)];
    std::fill(line.begin() + from, line.end(), eraseBlank());
}

void TermScreen::clearLineTo(int row, int to)
{
    Line& line = lines_[size_t(row)];
    std::fill(line.begin(), line.begin() + std::min(to, cols_ - 1) + 1, eraseBlank());
}

void TermScreen::eraseRow(int row)
{
    std::fill(lines_[size_t(row)].begin(), lines_[size_t(row)].end(), eraseBlank());
}

// Brings a grid to the current size: lines extended with default blanks or cut,
// surplus lines taken from the top (into the history on the main screen),
// missing lines added at the bottom. Returns how many lines left the top.
int TermScreen::fitLines(std::vector<Line>& grid)
{
    for (Line& line : grid)
        line.resize(size_t(cols_));
    int removed = 0;
    if (grid.size() > size_t(rows_)) {
        removed = int(grid.size()) - rows_;
        if (!altSaved_)
            std::move(grid.begin(), grid.begin() + removed, std::back_inserter(history_));
        grid.erase(grid.begin(), grid.begin() + removed);
    }
    while (grid.size() < size_t(rows_))
        grid.emplace_back(size_t(cols_));
    return removed;
}

void TermScreen::resize(int rows, int cols)
{
    if (rows <= 0 || cols <= 0 || (rows == rows_ && cols == cols_))
        return;
    rows_ = rows;
    cols_ = cols;
    y_ -= fitLines(lines_);
    top_ = 0;
    bottom_ = rows_ - 1;
    x_ = std::min(x_, cols_ - 1);
    y_ = std::min(std::max(y_, 0), rows_ - 1);
    trimHistory();
}

void TermScreen::enterAlternate()
{
    if (altSaved_)
        return;
    altSaved_ = std::move(lines_);
    lines_.assign(size_t(rows_), Line(size_t(cols_), eraseBlank()));
}

void TermScreen::leaveAlternate()
{
    if (!altSaved_)
        return;
    std::vector<Line> main = std::move(*altSaved_);
    altSaved_.reset();
    // The size may have changed meanwhile; the cursor stays where it is.
    fitLines(main);
    lines_ = std::move(main);
    trimHistory();
}

void TermScreen::restoreCursorPosition()
{
    x_ = std::min(saved_.x, cols_ - 1);
    y_ = std::min(saved_.y, rows_ - 1);
}

QString TermScreen::lineText(const Line& line)
{
    QString out;
    out.reserve(qsizetype(line.size()));
    for (const Cell& cell : line)
        appendCodePoint(out, cell.ch);
    return out;
}

QString TermScreen::text() const
{
    QString out;
    bool first = true;
    auto add = [&](const Line& line) {
        if (!first)
            out.append(QLatin1Char('\n'));
        first = false;
        size_t end = line.size();
        while (end > 0 && QChar::isSpace(line[end - 1].ch))
            --end;
        for (size_t i = 0; i < end; ++i)
            appendCodePoint(out, line[i].ch);
    };
    for (const Line& line : history_)
        add(line);
    for (const Line& line : lines_)
        add(line);
    return out;
}

// ---------------------------------------------------------------- interpreter

void TermScreen::feed(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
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
    case State::charset:
        state_ = State::ground;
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
        restoreCursorPosition();
        attr_ = saved_.a;
        wrapPending_ = false;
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

void TermScreen::csiByte(uint8_t b)
{
    if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
        csi(b);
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
        endOSC();
        state_ = State::esc;
    } else if (oscUtf8_.push(b, ch) == Utf8Decoder::Step::done) {
        oscAppend(ch);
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
    if (oscText_.size() >= 2 && (oscText_[0] == U'0' || oscText_[0] == U'2') && oscText_[1] == U';')
        title_ = QString::fromUcs4(oscText_.data() + 2, qsizetype(oscText_.size() - 2));
}

void TermScreen::answer(std::string_view text)
{
    if (reply)
        reply(text);
}

void TermScreen::csi(uint8_t final)
{
    const CsiParams v = CsiParams::parse(params_, paramsLength_);
    const bool isPrivate = v.isPrivate;
    const int count = v.count;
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
            const auto first = lines_.begin() + y_;
            const auto last = lines_.begin() + bottom_ + 1;
            const Cell blank = eraseBlank();
            if (final == 'L') {
                std::rotate(first, last - k, last);
                for (auto it = first; it != first + k; ++it)
                    it->assign(size_t(cols_), blank);
            } else {
                std::rotate(first, first + k, last);
                for (auto it = last - k; it != last; ++it)
                    it->assign(size_t(cols_), blank);
            }
        }
        break;
    case 'P': {
        const int k = int(std::min<int64_t>(n, cols_ - x_));
        Line& line = lines_[size_t(y_)];
        std::copy(line.begin() + x_ + k, line.end(), line.begin() + x_);
        std::fill(line.end() - k, line.end(), eraseBlank());
        break;
    }
    case '@': {
        const int k = int(std::min<int64_t>(n, cols_ - x_));
        Line& line = lines_[size_t(y_)];
        std::copy_backward(line.begin() + x_, line.end() - k, line.end());
        std::fill(line.begin() + x_, line.begin() + x_ + k, eraseBlank());
        break;
    }
    case 'X': {
        Line& line = lines_[size_t(y_)];
        std::fill(line.begin() + x_, line.begin() + addUpTo(x_, n, cols_), eraseBlank());
        break;
    }
    case 'S': {
        // Beyond this count further scrolls only push blank lines through a
        // history that is already all blank: the result is the same.
        const int64_t useful = bottom_ - top_ + 1 + (top_ == 0 && !altSaved_ ? historyLimit : 0);
        scrollUp(std::min(n, useful));
        break;
    }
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
        if (!isPrivate && !(paramsLength_ > 0 && params_[0] == '>'))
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
        if (on && !altSaved_) {
            saveCursor();
            enterAlternate();
        } else if (!on && altSaved_) {
            leaveAlternate();
            restoreCursorPosition();
            attr_ = saved_.a;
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
    for (Line& line : lines_)
        line.assign(size_t(cols_), Cell{});
    cursorVisible_ = true;
    appCursor_ = false;
    autowrap_ = true;
    wrapPending_ = false;
}
