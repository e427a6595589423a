// Throughput of the terminal screen model against libvterm on the same output
// streams, fed in the 64 KiB chunks the pseudo-terminal delivers, both keeping a
// scroll-back of 3,000 lines:
// - 64 MiB of what a busy terminal shows (plain and coloured lines, full screen
//   updates by cursor addressing, scrolling regions, line and character
//   editing) on a 40 x 120 screen: the speed ratio, target >= 10x;
// - the sequences whose cost is not one cell per byte (switches to the
//   alternate screen and back, full resets, erasing the display, scrolling by
//   huge counts) beside plain text, on 66 x 220 and 200 x 500 screens: the cost
//   per KiB of each, and ours against our own plain text.
// After every run both emulators' final screens are compared row by row, so the
// two did the same work. Both tools are run pair by pair, the order swapped at
// each pair; prints medians and the minimum and median of the pairs' ratios.
#include "terminal/TermScreen.h"

#include "bench/BenchKit.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// screenUpdate, scrollRegion and editing draw their coordinates from this size, so the mixed
// stream fits a 40 x 120 screen.
constexpr int feedRows = 40;
constexpr int feedCols = 120;
constexpr size_t streamSize = size_t(64) << 20;
// A cut at this size can fall inside an escape sequence or a UTF-8 character, so both emulators
// have to carry their parser state from one chunk to the next.
constexpr size_t chunkSize = 65536;

// A xorshift generator: the same seed gives the same numbers, so runs of the benchmark feed
// identical bytes. The seed must not be 0, because shifts and xors of 0 stay 0.
class Random {
public:
    explicit Random(uint64_t seed) : s_(seed) {}
    uint64_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // Gives 0 to n - 1. n must be above 0, since it is the divisor.
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t s_;
};

const char* const words[] = {
    "src",      "build",    "terminal", "include", "main.cpp",  "warning:", "error", "-Wall",  "const",  "return",
    "std::vector", "make[2]:", "Entering", "directory", "/usr/lib", "README.md", "total", "drwxr-xr-x", "root", "4096",
    "Dec",      "16",       "12:41",    "git",      "commit",   "origin/main", "test", "passed", "ms",    "[100%]",
};
// Characters of two and three bytes in UTF-8; the Japanese ones also take two columns, so bytes,
// characters and columns all differ here.
const char* const accented[] = {"déjà", "über", "naïve", "façade", "Größe", "señor", "—", "→", "日本語", "✓"};

// Appends no separator, which is left to the callers. About one word in twenty comes from the
// accented list.
void word(std::string& s, Random& r)
{
    if (r.below(20) == 0)
        s += accented[r.below(int(std::size(accented)))];
    else
        s += words[r.below(int(std::size(words)))];
}

void number(std::string& s, int v) { s += std::to_string(v); }

void plainLine(std::string& s, Random& r)
{
    const int length = 10 + r.below(150);  // some lines wrap
    const size_t start = s.size();
    // s holds the whole stream so far, so the length is counted from start. It is counted in
    // bytes, and the last word may run past it.
    while (s.size() - start < size_t(length)) {
        word(s, r);
        s += r.below(10) == 0 ? '\t' : ' ';
    }
    // No tty driver sits between the stream and the emulators to turn a line feed into both
    // characters, so the carriage return is written here.
    s += "\r\n";
}

void colouredLine(std::string& s, Random& r)
{
    const int n = 3 + r.below(10);
    for (int i = 0; i < n; ++i) {
        switch (r.below(4)) {
        // Bold with one of the eight basic foreground colours: a 5 from below(8) completes the
        // sequence to ESC[01;35m.
        case 0:
            s += "\x1b[01;3";
            number(s, r.below(8));
            s += 'm';
            break;
        case 1:
            s += "\x1b[38;5;";
            number(s, r.below(256));
            s += 'm';
            break;
        case 2:
            s += "\x1b[48;2;";
            number(s, r.below(256));
            s += ';';
            number(s, r.below(256));
            s += ';';
            number(s, r.below(256));
            s += 'm';
            break;
        default:
            s += "\x1b[4;7m";
            break;
        }
        word(s, r);
        // Resets before the blank, so that neither the blank nor the next word inherits the
        // attributes.
        s += "\x1b[0m ";
    }
    s += "\r\n";
}

void screenUpdate(std::string& s, Random& r)
{
    if (r.below(20) == 0)
        s += "\x1b[H\x1b[2J";
    const int n = 2 + r.below(8);
    for (int i = 0; i < n; ++i) {
        s += "\x1b[";
        // Cursor addresses start at 1, hence 1 + below(40) for rows 1 to 40.
        number(s, 1 + r.below(feedRows));
        s += ';';
        number(s, 1 + r.below(feedCols));
        s += 'H';
        if (r.below(2))
            s += "\x1b[1;32m";
        // Counts down to 0 inclusive, so a draw of 0 to 5 writes one to six words.
        for (int w = r.below(6); w >= 0; --w) {
            word(s, r);
            s += ' ';
        }
        // The attributes are reset before the rest of the line is erased, so the erased cells get
        // the default ones.
        s += "\x1b[m\x1b[K";
    }
    // Leaves the cursor on the bottom row, where the line feeds of the following pieces scroll the
    // screen.
    s += "\x1b[";
    number(s, feedRows);
    s += ";1H";
}

void scrollRegion(std::string& s, Random& r)
{
    const int top = 1 + r.below(feedRows / 2);
    // Keeps the region at least three rows high and above the last row: top 1 gives a bottom of 3
    // to 39, top 20 one of 22 to 39. The argument of below stays at 18 or more.
    const int bottom = top + 2 + r.below(feedRows - top - 2);
    s += "\x1b[";
    number(s, top);
    s += ';';
    number(s, bottom);
    s += "r\x1b[";
    // From the region's bottom row the line feeds below scroll the region alone, not the whole
    // screen.
    number(s, bottom);
    s += ";1H";
    for (int i = 3 + r.below(12); i > 0; --i) {
        word(s, r);
        s += ' ';
        word(s, r);
        s += "\r\n";
    }
    s += "\x1b[";
    number(s, top);
    // At the region's top row a reverse index scrolls the region down; two of them are followed by
    // inserting two lines and deleting one.
    s += ";1H\x1bM\x1bM\x1b[2L\x1b[1M";
    // ESC[r without numbers gives the region back its full height and homes the cursor. Without it
    // the pieces that follow would keep scrolling inside this region, and without the move after
    // it they would start at the top.
    s += "\x1b[r\x1b[";
    number(s, feedRows);
    s += ";1H";
}

void editing(std::string& s, Random& r)
{
    // The literal is split because a hex escape takes in all hex digits that follow, so the 7
    // would become part of \x1b. ESC 7 saves the cursor, which ESC 8 restores below.
    s += "\x1b" "7\x1b[?25l\x1b[";
    number(s, 1 + r.below(feedRows));
    s += ";5H";
    word(s, r);
    // Deletes three characters, inserts two blanks, erases five cells and steps back two columns,
    // so the next word overwrites part of the result.
    s += "\x1b[3P\x1b[2@\x1b[5X\b\b";
    word(s, r);
    s += "\x1b" "8\x1b[?25h\x1b[2A\x1b[10C\x1b[1B";
}

std::string mixedStream()
{
    std::string s;
    // The slack takes the last piece, which may run past the size, without moving 64 MiB to a
    // larger buffer.
    s.reserve(streamSize + 4096);
    Random r(0x5eed1234abcdULL);
    while (s.size() < streamSize) {
        // The shares are of pieces, not bytes: 50 plain lines, 20 coloured lines, 15 screen
        // updates, 10 scrolling regions and 5 edits in 100.
        const int pick = r.below(100);
        if (pick < 50)
            plainLine(s, r);
        else if (pick < 70)
            colouredLine(s, r);
        else if (pick < 85)
            screenUpdate(s, r);
        else if (pick < 95)
            scrollRegion(s, r);
        else
            editing(s, r);
    }
    // Cuts to the exact size, possibly in the middle of a sequence or character; both emulators
    // get the same cut.
    s.resize(streamSize);
    return s;
}

// libvterm hands lines leaving the top to the embedder; keep 3,000 of them, as
// the screen model does.
struct VtermHistory {
    // Oldest line at the front, newest at the back.
    std::deque<std::vector<VTermScreenCell>> lines;
};

// The cells are libvterm's own and are copied before the call returns. The result 1 tells libvterm
// that the line was taken.
int pushLine(int count, const VTermScreenCell* cells, void* user)
{
    auto* history = static_cast<VtermHistory*>(user);
    std::vector<VTermScreenCell> line;
    // Once full, the oldest line's vector is moved out and refilled, so its storage is reused
    // instead of being allocated anew.
    if (history->lines.size() >= 3000) {
        line = std::move(history->lines.front());
        history->lines.pop_front();
    }
    line.assign(cells, cells + count);
    history->lines.push_back(std::move(line));
    return 1;
}

using Rows = std::vector<std::string>;

std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Writes one code point as one to four bytes. For example U+00E9 gives 0xC0 | 3 and 0x80 | 0x29,
// the bytes C3 A9.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The final screen as text, one string per row, trailing blanks removed.
Rows tarveloRun(const std::string& stream, int rows, int cols)
{
    TermScreen screen(rows, cols);
    for (size_t at = 0; at < stream.size(); at += chunkSize)
        screen.feed(std::string_view(stream).substr(at, chunkSize));
    Rows out;
    for (const TermScreen::Line& line : screen.lines())
        out.push_back(trimmed(screen.lineText(line).toStdString()));
    return out;
}

// The counterpart of tarveloRun: it builds the terminal, feeds it, reads the screen and frees it,
// so the timings of both cover the same stages.
Rows vtermRun(const std::string& stream, int rows, int cols)
{
    VTerm* vt = vterm_new(rows, cols);
    // Without this libvterm would not decode the bytes from 0x80 up as UTF-8, and the accented
    // words would differ.
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VtermHistory history;
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    // libvterm keeps both pointers, so callbacks and history must outlive the feeding. The
    // callbacks left null by the empty braces are not called.
    vterm_screen_set_callbacks(screen, &callbacks, &history);
    // The alternate screen has to be enabled explicitly; otherwise the ?1049 switches would draw
    // on the main screen.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // The last chunk may be short. string_view::substr clamps by itself in tarveloRun, but a raw
    // pointer needs the min.
    for (size_t at = 0; at < stream.size(); at += chunkSize)
        vterm_input_write(vt, stream.data() + at, std::min(chunkSize, stream.size() - at));
    Rows out;
    VTermScreenCell cell;
    for (int r = 0; r < rows; ++r) {
        std::string row;
        for (int c = 0; c < cols; ++c) {
            if (!vterm_screen_get_cell(screen, VTermPos{r, c}, &cell))
                continue;
            if (cell.chars[0] == uint32_t(-1))
                continue;  // the right half of a wide character
            // A cell without a character still fills its column, so it becomes a blank; those at
            // the row's end are trimmed below.
            if (cell.chars[0] == 0) {
                row += ' ';
                continue;
            }
            // A cell can hold a base character followed by combining ones, ended by 0 unless the
            // array is full.
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
                appendUtf8(row, cell.chars[k]);
            if (cell.width == 2)
                ++c;
        }
        out.push_back(trimmed(row));
    }
    vterm_free(vt);
    return out;
}

// "equal" or where the two screens first differ.
std::string compareScreens(const Rows& ours, const Rows& theirs)
{
    for (size_t r = 0; r < ours.size() && r < theirs.size(); ++r) {
        if (ours[r] == theirs[r])
            continue;
        // Finds the first differing byte. If one row is the beginning of the other, this is the
        // shorter row's length.
        size_t at = 0;
        while (at < ours[r].size() && at < theirs[r].size() && ours[r][at] == theirs[r][at])
            ++at;
        // Starts the excerpt up to 20 bytes before the difference: byte 33 shows 50 bytes from 13,
        // byte 5 shows them from 0. from is at most at, so substr stays within both rows.
        const size_t from = at > 20 ? at - 20 : 0;
        return "DIFFER at row " + std::to_string(r) + ", byte " + std::to_string(at) + ": \"" + ours[r].substr(from, 50)
               + "\" vs \"" + theirs[r].substr(from, 50) + "\"";
    }
    if (ours.size() != theirs.size())
        return "DIFFER in height";
    return "equal, row by row (" + std::to_string(ours.size()) + " rows)";
}

std::string fixed(double v, int decimals)
{
    // to_chars writes no terminating zero, so the string is built from the buffer's start to the
    // returned end. 12.34 with one decimal gives 12.3.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr);
}

using namespace BenchKit;

struct Figures {
    double ours = 0;    // median seconds
    double theirs = 0;
    // The ratios are libvterm's time divided by ours, so a value above 1 means that TermScreen was
    // faster.
    double lowRatio = 0;
    double medianRatio = 0;
    std::string screens;
};

// pairs must be at least 1, since the medians and the lowest ratio need a value; main passes 5 or
// more.
Figures comparePairs(const std::string& stream, int rows, int cols, int pairs)
{
    std::vector<double> ours, theirs, ratios;
    Rows ourScreen, theirScreen;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        inTurn(
            pair,
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                ourScreen = tarveloRun(stream, rows, cols);
                a = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                theirScreen = vtermRun(stream, rows, cols);
                b = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            });
        ours.push_back(a);
        theirs.push_back(b);
        // Divides within the pair, so a slowdown of the machine that hits both runs largely
        // cancels out: 2 s against 0.2 s counts as 10, and so does 4 s against 0.4 s.
        ratios.push_back(b / a);
    }
    // Compares the screens of the last pair; the earlier ones have been overwritten.
    return Figures{median(ours), median(theirs), lowest(ratios), median(ratios), compareScreens(ourScreen, theirScreen)};
}

// Adds whole pieces until size is reached and doesn't cut the last one, so the result may be a
// little longer. piece gets a running number and must append something, or the loop would not end.
std::string repeated(size_t size, const std::function<void(std::string&, int)>& piece)
{
    std::string s;
    for (int i = 0; s.size() < size; ++i)
        piece(s, i);
    return s;
}

std::string plainText(size_t size)
{
    Random r(77);
    return repeated(size, [&](std::string& s, int) { plainLine(s, r); });
}

} // namespace

int main(int argc, char** argv)
{
    // An argument below 5, or one that isn't a number and so reads as 0, still gives 5 pairs.
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;

    const std::string mixed = mixedStream();
    const Figures feed = comparePairs(mixed, feedRows, feedCols, pairs);
    const double mib = double(mixed.size()) / double(1 << 20);
    std::cout << "terminal feed, " << (streamSize >> 20) << " MiB mixed stream, " << feedRows << "x" << feedCols
              << " screen, " << pairs << " pairs\n"
              << "  TermScreen.feed  " << fixed(mib / feed.ours, 1) << " MiB/s  (" << fixed(feed.ours, 4) << " s)\n"
              << "  libvterm         " << fixed(mib / feed.theirs, 1) << " MiB/s  (" << fixed(feed.theirs, 4)
              << " s)\n"
              << "  speed ratio      min " << fixed(feed.lowRatio, 2) << "x, median " << fixed(feed.medianRatio, 2)
              << "x  (target >= 10x)\n"
              << "  final screens    " << feed.screens << "\n"
              << std::endl;

    // Costly sequences beside plain text, each stream long enough to time and
    // short enough for libvterm, whose cost per sequence grows with the screen.
    struct Stream {
        const char* name;
        std::string bytes;
    };
    // 65,536 bytes, about one chunk, against 4 MiB of plain text; dividing by the size makes the
    // costs comparable.
    const size_t costlySize = 64 << 10;
    const std::vector<Stream> streams = {
        {"plain text", plainText(size_t(4) << 20)},
        {"alternate screen switches (CSI ?1049h/l)", repeated(costlySize, [](std::string& s, int i) {
             s += "\x1b[?1049halt " + std::to_string(i) + "\x1b[?1049l";
         })},
        {"full resets (ESC c)", repeated(costlySize, [](std::string& s, int i) {
             // Split for the same reason as in editing: c is a hex digit too. ESC c is the reset,
             // and the r is the first letter of the text after it.
             s += "\x1b" "cr" + std::to_string(i);
         })},
        {"erase display (CSI 2J)", repeated(costlySize, [](std::string& s, int i) {
             s += "\x1b[H\x1b[2J" + std::to_string(i) + "\r\n";
         })},
        {"huge scroll counts (CSI 99999S)", repeated(costlySize, [](std::string& s, int i) {
             // The count is far above the rows of either screen, so an emulator that scrolled line
             // by line would pay for 99,999 steps.
             s += "line " + std::to_string(i) + "\x1b[99999S";
         })},
    };
    for (const auto& [rows, cols] : {std::pair{66, 220}, std::pair{200, 500}}) {
        std::cout << "cost per KiB, " << rows << "x" << cols << " screen, " << pairs << " pairs\n";
        double plainPerKiB = 0;
        for (const Stream& st : streams) {
            const Figures f = comparePairs(st.bytes, rows, cols, pairs);
            const double kib = double(st.bytes.size()) / 1024.0;
            // Microseconds per KiB: 0.04 s for 4,096 KiB is 40,000 / 4,096, about 9.8.
            const double oursUs = f.ours * 1e6 / kib;
            const double theirsUs = f.theirs * 1e6 / kib;
            // 0 stands for not yet set, so the first stream becomes the base of the comparison.
            // Plain text therefore has to stay first in the list.
            if (plainPerKiB == 0)
                plainPerKiB = oursUs;
            std::cout << "  " << st.name << ", " << (st.bytes.size() >> 10) << " KiB\n"
                      << "    TermScreen.feed " << fixed(oursUs, 2) << " us/KiB (" << fixed(oursUs / plainPerKiB, 1)
                      << "x plain text), libvterm " << fixed(theirsUs, 2) << " us/KiB; ratio min "
                      << fixed(f.lowRatio, 2) << "x, median " << fixed(f.medianRatio, 2) << "x\n"
                      << "    final screens " << f.screens << "\n";
        }
        std::cout << std::endl;
    }
    return 0;
}
