#pragma once

#include "terminal/TermClusters.h"
#include "terminal/TermHistory.h"
#include "terminal/TermLine.h"
#include "terminal/Utf8Decoder.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The state of one terminal: a grid of cells with a cursor, the attribute for
// new characters, a scroll region, modes, a saved cursor, an alternate screen
// and a bounded scroll-back. `feed` interprets the program's output (a subset
// of xterm's conventions, as announced by TERM=xterm-256color); everything
// outside that subset is ignored. No widget code lives here: the terminal view
// draws `history()` and `lines()` and forwards `reply` to the pseudo-terminal.
//
// Each line is one flat array of cells and scrolling moves whole lines, so the
// common work, printing runs of ASCII, is a tight store loop into one array.
// Characters take the cells the C library's wcwidth gives them (CharWidth):
// a wide character a pair of cells, a combining mark none (it joins the cell
// before it). Lines blanked as a whole are filled when next used (TermLine),
// so erasing the display, switching screens and scrolling by large counts cost
// one step per line.
class TermScreen {
public:
    using Attr = TermAttr;
    using Cell = TermCell;
    using Line = TermLine;

    // oscEscape: an ESC inside a command, which either ends it (ESC "\\") or
    // abandons it for a new escape; string and stringEscape: the same for the
    // strings that are skipped whole (device control, privacy message,
    // application command, start of string).
    enum class State : uint8_t { ground, esc, csi, osc, oscEscape, string, stringEscape, charset };

    struct SavedCursor {
        int x = 0;
        int y = 0;
        Attr a;
        bool wrapPending = false;
    };

    static constexpr int historyLimit = 3000;
    static constexpr int paramsLimit = 64;  // control-sequence parameter characters (CsiParams)
    static constexpr int oscLimit = 512;    // characters kept of an operating-system command

    // Both at least 1.
    TermScreen(int rows, int cols);

    // Interprets the program's output. Chunks may end anywhere, also inside a
    // character or a sequence: the result never depends on how bytes are split.
    // Returns how many bytes were taken: all of them unless `pause` said stop.
    size_t feed(std::string_view bytes);

    // Asked every few costly steps of a feed (marks joined to clusters,
    // clusters made and collected), with the bytes taken so far; true ends the
    // feed there, between two bytes. Output whose cost is not one cell per
    // byte can so be weighed by what it costs, not by its length.
    std::function<bool(size_t taken)> pause;
    static constexpr uint64_t workPerPause = 32;

    // Sizes of zero or less, and the current size, are ignored.
    void resize(int rows, int cols);

    // The history and the screen, one line per row, trailing white space removed.
    QString text() const;
    // The characters of one of this screen's lines (or history lines), as they stand.
    QString lineText(const Line& line) const;
    // The grapheme clusters that this screen's cells name.
    const TermClusters& clusters() const { return clusters_; }

    // Receives the answers to the program's queries (device status and
    // attributes) while the byte that completes the query is processed.
    std::function<void(std::string_view)> reply;

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Every line settled, so they read as their cells.
    const std::vector<Line>& lines() const;
    const TermHistory& history() const { return history_; }
    void clearHistory() { history_.clear(); }
    int x() const { return x_; }
    int y() const { return y_; }
    const Attr& attr() const { return attr_; }
    int top() const { return top_; }
    int bottom() const { return bottom_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool appCursor() const { return appCursor_; }
    bool autowrap() const { return autowrap_; }
    bool bracketedPaste() const { return bracketedPaste_; }
    bool wrapPending() const { return wrapPending_; }
    bool onAlternateScreen() const { return onAlternate_; }
    const SavedCursor& saved() const { return saved_; }
    const QString& title() const { return title_; }
    State state() const { return state_; }

private:
    // Grid operations.
    // The screen's rows are a ring: row y is lines_[first_ + y], wrapping, so
    // scrolling the whole screen moves no line. Operations on part of the
    // screen put the rows in order first (`inOrder`).
    Line& at(int y) const
    {
        const int i = first_ + y;
        return lines_[size_t(i < rows_ ? i : i - rows_)];
    }
    void inOrder() const;
    Line& row(int y)
    {
        Line& line = at(y);
        line.settle();
        return line;
    }
    // Row y with at least its cells [0, end) real, for writing within them.
    Line& rowTo(int y, int end)
    {
        Line& line = at(y);
        line.settleTo(end);
        return line;
    }
    static void rotateLines(std::vector<Line>::iterator first, std::vector<Line>::iterator middle,
                            std::vector<Line>::iterator last);
    void put(char32_t ch);
    void putWide(char32_t ch);
    void join(char32_t mark);
    void collectClusters(bool all);
    void advance(int cells);
    // Cells [from, to) of a line are about to be overwritten, erased or moved:
    // a wide character cut by either edge loses its other half, which becomes a
    // blank of its own attribute, so no half of a pair is ever left alone.
    void splitPairs(Line& line, int from, int to) const
    {
        if (from > 0 && from < cols_ && line[size_t(from)].ch == Cell::wideTail)
            line[size_t(from) - 1].ch = U' ';
        if (to > 0 && to < cols_ && line[size_t(to)].ch == Cell::wideTail)
            line[size_t(to)].ch = U' ';
    }
    void putAscii(const uint8_t* text, size_t count);
    void index();
    void reverseIndex();
    void scrollUp(int64_t count);
    void scrollDown(int64_t count);
    void clearLineFrom(int row, int from);
    void clearLineTo(int row, int to);
    void eraseRow(int row);
    Cell eraseBlank() const { return Cell{U' ', Attr{-1, attr_.bg}}; }
    int fitLines(std::vector<Line>& grid, bool toHistory);
    void enterAlternate();
    void leaveAlternate();
    void saveCursor() { saved_ = SavedCursor{x_, y_, attr_, wrapPending_}; }
    void restoreCursorPosition();
    void restoreCursor();

    // Interpreter.
    void byte(uint8_t b);
    void groundByte(uint8_t b);
    void control(uint8_t b);
    void escByte(uint8_t b);
    void csiByte(uint8_t b);
    void oscByte(uint8_t b);
    void stringByte(uint8_t b);
    void oscAppend(char32_t ch);
    void endOSC();
    void csi(uint8_t final);
    void sgr(const int64_t* values, int count);
    void setPrivateMode(int64_t mode, bool on);
    void answer(std::string_view text);
    void reset();

    int rows_;
    int cols_;
    mutable std::vector<Line> lines_;  // the screen shown; lines settle when read
    mutable int first_ = 0;            // where row 0 is in lines_
    std::vector<Line> other_;          // the screen not shown (main or alternate), kept for reuse
    TermHistory history_{historyLimit};
    int x_ = 0;
    int y_ = 0;
    Attr attr_;
    int top_ = 0;
    int bottom_;
    bool cursorVisible_ = true;
    bool appCursor_ = false;
    bool autowrap_ = true;
    bool bracketedPaste_ = false;
    bool wrapPending_ = false;
    SavedCursor saved_;
    bool onAlternate_ = false;
    QString title_;
    TermClusters clusters_;

    uint64_t work_ = 0;     // costly steps done
    uint64_t pausedAt_ = 0; // work_ when `pause` was last asked
    State state_ = State::ground;
    uint8_t paramsLength_ = 0;
    char params_[paramsLimit];
    std::u32string oscText_;
    Utf8Decoder utf8_;
    Utf8Decoder oscUtf8_;
};
