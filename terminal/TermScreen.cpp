#include "terminal/TermScreen.h"

#include "terminal/CharWidth.h"

#include <QChar>
#include <algorithm>
#include <cstring>

TermScreen::TermScreen(int rows, int cols)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), lines_(size_t(rows_), Line(size_t(cols_))),
      bottom_(rows_ - 1)
{
}

void TermScreen::inOrder() const
{
    if (first_ == 0)
        return;
    std::rotate(lines_.begin(), lines_.begin() + first_, lines_.end());
    first_ = 0;
}

const std::vector<TermScreen::Line>& TermScreen::lines() const
{
    inOrder();
    for (Line& line : lines_)
        line.settle();
    return lines_;
}

// ---------------------------------------------------------------- grid

void TermScreen::put(char32_t ch)
{
    const int width = CharWidth::of(ch);
    if (width == 0) {
        join(ch);
        return;
    }
    if (wrapPending_) {
        if (autowrap_) {
            x_ = 0;
            index();
        }
        wrapPending_ = false;
    }
    if (width == 2 && cols_ >= 2) {
        putWide(ch);
        return;
    }
    Line& line = rowTo(y_, std::min(cols_, x_ + 2));
    splitPairs(line, x_, x_ + 1);
    line[size_t(x_)] = Cell{ch, attr_};
    advance(1);
}

void TermScreen::putWide(char32_t ch)
{
    if (x_ == cols_ - 1) {
        // Only half of it would fit: the character goes whole to the start of
        // the next line, or without autowrap into the last two columns.
        if (autowrap_) {
            x_ = 0;
            index();
        } else {
            x_ = cols_ - 2;
        }
    }
    Line& line = rowTo(y_, std::min(cols_, x_ + 3));
    splitPairs(line, x_, x_ + 2);
    line[size_t(x_)] = Cell{ch, attr_};
    line[size_t(x_) + 1] = Cell{Cell::wideTail, attr_};
    advance(2);
}

// A character of width 0 belongs to the one written before it: the cell left
// of the cursor, or the cursor's own cell while a wrap is pending. At the start
// of a line there is none, and the mark is dropped.
void TermScreen::join(char32_t mark)
{
    int col = wrapPending_ ? x_ : x_ - 1;
    if (col < 0)
        return;
    Line& line = rowTo(y_, col + 1);
    if (line[size_t(col)].ch == Cell::wideTail && col > 0)
        --col;
    Cell& cell = line[size_t(col)];
    char32_t joined;
    ++work_;
    TermClusters::Joined result = clusters_.join(cell.ch, mark, joined);
    if (result == TermClusters::Joined::full) {
        collectClusters(true);
        result = clusters_.join(cell.ch, mark, joined);
    }
    cell.ch = joined;
    if (result == TermClusters::Joined::made) {
        ++work_;
        collectClusters(false);
    }
}

// A step of the cluster table's collection (or all of it): the table marks
// what the screens and the history name.
void TermScreen::collectClusters(bool all)
{
    clusters_.collect(
        [this](const auto& visit) {
            for (const Line& line : lines_)
                visit(line);
            for (const Line& line : other_)
                visit(line);
        },
        [this] { return history_.storedCount(); }, [this](size_t i) -> const Line& { return history_.stored(i); },
        all);
}

// The cursor moves past `cells` written cells; at the last column it stays
// there with a wrap pending.
void TermScreen::advance(int cells)
{
    if (x_ + cells >= cols_) {
        x_ = cols_ - 1;
        wrapPending_ = true;
    } else {
        x_ += cells;
    }
}

// Cells of `cell`'s attribute holding the characters text[0..n), one 16-byte
// store each: the character is or-ed into the cell's other 12 bytes.
static void storeAscii(TermScreen::Cell* out, const uint8_t* text, size_t n, TermScreen::Cell cell)
{
#if defined(__SSE2__)
    cell.ch = 0;
    __m128i rest;
    std::memcpy(&rest, &cell, sizeof rest);
    for (size_t i = 0; i < n; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(rest, _mm_cvtsi32_si128(text[i])));
#else
    for (size_t i = 0; i < n; ++i) {
        cell.ch = text[i];
        out[i] = cell;
    }
#endif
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
        const size_t room = size_t(cols_ - x_);
        const size_t n = std::min(count, room);
        Line& line = at(y_);
        Cell* cells;
        if (line.markedBlankFrom(x_)) {
            // Written into the blank part of a line (new output on a fresh
            // line): only the cells before the run need filling, and no pair
            // can be cut.
            line.settleTo(x_);
            cells = line.data() + x_;
            storeAscii(cells, text, n, cell);
            line.wrote(x_ + int(n));
        } else {
            line.settleTo(std::min(cols_, x_ + int(n) + 1));
            splitPairs(line, x_, x_ + int(n));
            cells = line.data() + x_;
            storeAscii(cells, text, n, cell);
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
            cells[n - 1] = cell;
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

// Scrolling by more than the region's height gives the same screen as by its
// height, so the count is clamped: any count costs at most one step per line
// of the region. Lines leaving the top of the whole main screen go to the
// history; their places are taken by blank lines made of the storage the
// history gives back.
void TermScreen::scrollUp(int64_t count)
{
    if (count <= 0)
        return;
    const int n = int(std::min<int64_t>(count, bottom_ - top_ + 1));
    const int32_t blank = attr_.bg;
    const bool keep = top_ == 0 && !onAlternate_;
    if (top_ == 0 && bottom_ == rows_ - 1) {
        // The whole screen: its top rows leave, blanked, and become the bottom
        // rows by turning the ring.
        for (int y = 0; y < n; ++y) {
            Line& line = at(y);
            if (keep)
                history_.push(line);
            line.blankLater(cols_, blank);
        }
        first_ = (first_ + n) % rows_;
        return;
    }
    inOrder();
    const auto first = lines_.begin() + top_;
    for (auto it = first; it != first + n; ++it) {
        if (keep)
            history_.push(*it);
        it->blankLater(cols_, blank);
    }
    rotateLines(first, first + n, lines_.begin() + bottom_ + 1);
}

void TermScreen::scrollDown(int64_t count)
{
    if (count <= 0)
        return;
    const int n = int(std::min<int64_t>(count, bottom_ - top_ + 1));
    const int32_t blank = attr_.bg;
    if (top_ == 0 && bottom_ == rows_ - 1) {
        first_ = (first_ + rows_ - n) % rows_;
        for (int y = 0; y < n; ++y)
            at(y).blankLater(cols_, blank);
        return;
    }
    inOrder();
    const auto first = lines_.begin() + top_;
    const auto last = lines_.begin() + bottom_ + 1;
    rotateLines(first, last - n, last);
    for (auto it = first; it != first + n; ++it)
        it->blankLater(cols_, blank);
}

// std::rotate, with the common shift by one line (a line feed at the bottom,
// a reverse index at the top) done as one pass of moves instead of swaps.
void TermScreen::rotateLines(std::vector<Line>::iterator first, std::vector<Line>::iterator middle,
                             std::vector<Line>::iterator last)
{
    if (first == middle || middle == last)
        return;
    if (middle - first == 1) {
        Line moved = std::move(*first);
        std::move(middle, last, first);
        *(last - 1) = std::move(moved);
    } else if (last - middle == 1) {
        Line moved = std::move(*middle);
        std::move_backward(first, middle, last);
        *first = std::move(moved);
    } else {
        std::rotate(first, middle, last);
    }
}

void TermScreen::clearLineFrom(int y, int from)
{
    if (from == 0) {
        eraseRow(y);
        return;
    }
    Line& line = rowTo(y, from + 1);
    splitPairs(line, from, cols_);
    line.blankFrom(from, cols_, attr_.bg);
}

void TermScreen::clearLineTo(int y, int to)
{
    const int end = std::min(to, cols_ - 1) + 1;
    if (end == cols_) {
        eraseRow(y);
        return;
    }
    Line& line = row(y);
    splitPairs(line, 0, end);
    std::fill(line.begin(), line.begin() + end, eraseBlank());
}

void TermScreen::eraseRow(int y)
{
    at(y).blankLater(cols_, attr_.bg);
}

// Brings a grid to the current size: lines extended with default blanks or cut,
// surplus lines taken from the top (into the history when asked), missing
// lines added at the bottom. Lines already of the size are not touched, so a
// grid of the right size costs one look per line. Returns how many lines left
// the top.
int TermScreen::fitLines(std::vector<Line>& grid, bool toHistory)
{
    for (Line& line : grid) {
        if (line.width() == cols_)
            continue;
        line.settle();
        if (line.size() > size_t(cols_) && line[size_t(cols_)].ch == Cell::wideTail)
            line[size_t(cols_) - 1].ch = U' ';  // the pair's right half is cut off
        line.resize(size_t(cols_));
    }
    int removed = 0;
    if (grid.size() > size_t(rows_)) {
        removed = int(grid.size()) - rows_;
        if (toHistory)
            for (auto it = grid.begin(); it != grid.begin() + removed; ++it)
                history_.push(*it);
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
    inOrder();
    y_ -= fitLines(lines_, !onAlternate_);
    top_ = 0;
    bottom_ = rows_ - 1;
    x_ = std::min(x_, cols_ - 1);
    y_ = std::min(std::max(y_, 0), rows_ - 1);
}

// Both grids are kept: entering blanks the alternate one in place, one step
// per line, so switching back and forth costs no allocation and no cell work.
void TermScreen::enterAlternate()
{
    if (onAlternate_)
        return;
    onAlternate_ = true;
    inOrder();
    std::swap(lines_, other_);
    lines_.resize(size_t(rows_));
    const int32_t blank = attr_.bg;
    for (Line& line : lines_)
        line.blankLater(cols_, blank);
}

void TermScreen::leaveAlternate()
{
    if (!onAlternate_)
        return;
    onAlternate_ = false;
    inOrder();
    std::swap(lines_, other_);
    // The size may have changed meanwhile; the cursor stays where it is.
    fitLines(lines_, true);
}

void TermScreen::restoreCursorPosition()
{
    x_ = std::min(saved_.x, cols_ - 1);
    y_ = std::min(saved_.y, rows_ - 1);
}

// Position, attribute and a wrap that was pending: a program that saved the
// cursor after filling a line goes on at the start of the next one.
void TermScreen::restoreCursor()
{
    restoreCursorPosition();
    attr_ = saved_.a;
    wrapPending_ = saved_.wrapPending;
}

QString TermScreen::lineText(const Line& line) const
{
    QString out;
    out.reserve(qsizetype(line.size()));
    for (const Cell& cell : line)
        clusters_.append(cell.ch, out);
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
        const qsizetype start = out.size();
        for (const Cell& cell : line)
            clusters_.append(cell.ch, out);
        qsizetype end = out.size();
        while (end > start && out.at(end - 1).isSpace())
            --end;
        out.truncate(end);
    };
    for (const Line& line : history_)
        add(line);
    for (const Line& line : lines())
        add(line);
    return out;
}
