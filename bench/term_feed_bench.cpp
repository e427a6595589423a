// Throughput of the terminal screen model against libvterm on the same output
// stream: 64 MiB of what a busy terminal shows (plain and coloured lines, full
// screen updates by cursor addressing, scrolling regions, line and character
// editing), fed in the 64 KiB chunks the pseudo-terminal delivers. Both keep a
// scroll-back of 3,000 lines. A second stream scrolls a 500-line, 200-column
// screen by huge counts ("CSI 99999 S"). Both tools are run pair by pair, the
// order swapped at each pair; prints the median throughputs and the minimum and
// median of the pairs' ratios.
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
#include <string>
#include <vector>

namespace {

constexpr int feedRows = 40;
constexpr int feedCols = 120;
constexpr size_t streamSize = size_t(64) << 20;
constexpr size_t chunkSize = 65536;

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
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t s_;
};

const char* const words[] = {
    "src",      "build",    "terminal", "include", "main.cpp",  "warning:", "error", "-Wall",  "const",  "return",
    "std::vector", "make[2]:", "Entering", "directory", "/usr/lib", "README.md", "total", "drwxr-xr-x", "root", "4096",
    "Dec",      "16",       "12:41",    "git",      "commit",   "origin/main", "test", "passed", "ms",    "[100%]",
};
const char* const accented[] = {"déjà", "über", "naïve", "façade", "Größe", "señor", "—", "→", "日本語", "✓"};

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
    while (s.size() - start < size_t(length)) {
        word(s, r);
        s += r.below(10) == 0 ? '\t' : ' ';
    }
    s += "\r\n";
}

void colouredLine(std::string& s, Random& r)
{
    const int n = 3 + r.below(10);
    for (int i = 0; i < n; ++i) {
        switch (r.below(4)) {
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
        number(s, 1 + r.below(feedRows));
        s += ';';
        number(s, 1 + r.below(feedCols));
        s += 'H';
        if (r.below(2))
            s += "\x1b[1;32m";
        for (int w = r.below(6); w >= 0; --w) {
            word(s, r);
            s += ' ';
        }
        s += "\x1b[m\x1b[K";
    }
    s += "\x1b[";
    number(s, feedRows);
    s += ";1H";
}

void scrollRegion(std::string& s, Random& r)
{
    const int top = 1 + r.below(feedRows / 2);
    const int bottom = top + 2 + r.below(feedRows - top - 2);
    s += "\x1b[";
    number(s, top);
    s += ';';
    number(s, bottom);
    s += "r\x1b[";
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
    s += ";1H\x1bM\x1bM\x1b[2L\x1b[1M";
    s += "\x1b[r\x1b[";
    number(s, feedRows);
    s += ";1H";
}

void editing(std::string& s, Random& r)
{
    s += "\x1b" "7\x1b[?25l\x1b[";
    number(s, 1 + r.below(feedRows));
    s += ";5H";
    word(s, r);
    s += "\x1b[3P\x1b[2@\x1b[5X\b\b";
    word(s, r);
    s += "\x1b" "8\x1b[?25h\x1b[2A\x1b[10C\x1b[1B";
}

std::string mixedStream()
{
    std::string s;
    s.reserve(streamSize + 4096);
    Random r(0x5eed1234abcdULL);
    while (s.size() < streamSize) {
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
    s.resize(streamSize);
    return s;
}

template <class Feed>
double secondsOf(const std::string& stream, Feed&& feed)
{
    const auto t0 = std::chrono::steady_clock::now();
    feed(stream);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// libvterm hands lines leaving the top to the embedder; keep 3,000 of them, as
// the screen model does.
struct VtermHistory {
    std::deque<std::vector<VTermScreenCell>> lines;
};

int pushLine(int count, const VTermScreenCell* cells, void* user)
{
    auto* history = static_cast<VtermHistory*>(user);
    std::vector<VTermScreenCell> line;
    if (history->lines.size() >= 3000) {
        line = std::move(history->lines.front());
        history->lines.pop_front();
    }
    line.assign(cells, cells + count);
    history->lines.push_back(std::move(line));
    return 1;
}

uint64_t tarveloRun(const std::string& stream, int rows, int cols)
{
    TermScreen screen(rows, cols);
    for (size_t at = 0; at < stream.size(); at += chunkSize)
        screen.feed(std::string_view(stream).substr(at, chunkSize));
    uint64_t sum = uint64_t(screen.x()) + uint64_t(screen.history().size());
    for (const TermScreen::Line& line : screen.lines())
        for (const TermScreen::Cell& cell : line)
            sum = sum * 31 + cell.ch;
    return sum;
}

uint64_t vtermRun(const std::string& stream, int rows, int cols)
{
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VtermHistory history;
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, &history);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < stream.size(); at += chunkSize)
        vterm_input_write(vt, stream.data() + at, std::min(chunkSize, stream.size() - at));
    uint64_t sum = history.lines.size();
    VTermScreenCell cell;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (vterm_screen_get_cell(screen, VTermPos{r, c}, &cell))
                sum = sum * 31 + cell.chars[0];
    vterm_free(vt);
    return sum;
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr);
}

} // namespace

namespace {

using namespace BenchKit;

// Runs both tools on the stream pair by pair and prints the figures.
void comparePairs(const std::string& title, const std::string& stream, int rows, int cols, int pairs, double target)
{
    uint64_t sink = 0;
    std::vector<double> ours, theirs, ratios;
    const auto runOurs = [&](const std::string& s) { sink += tarveloRun(s, rows, cols); };
    const auto runTheirs = [&](const std::string& s) { sink += vtermRun(s, rows, cols); };
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        inTurn(pair, [&] { a = secondsOf(stream, runOurs); }, [&] { b = secondsOf(stream, runTheirs); });
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(b / a);
    }
    const double mib = double(stream.size()) / double(1 << 20);
    std::cout << title << ", " << rows << "x" << cols << " screen, " << pairs << " pairs\n"
              << "  TermScreen.feed  " << fixed(mib / median(ours), 1) << " MiB/s  (" << fixed(median(ours), 4) << " s)\n"
              << "  libvterm         " << fixed(mib / median(theirs), 1) << " MiB/s  (" << fixed(median(theirs), 4)
              << " s)\n"
              << "  speed ratio      min " << fixed(lowest(ratios), 2) << "x, median "
              << fixed(median(ratios), 2) << "x  ("
              << (target > 0 ? "target " + fixed(target, 1) + "x" : std::string("no target: the cost is bounded by the screen and the history"))
              << ")\n"
              << "  checksum " << sink % 1000 << std::endl;
}

std::string hugeScrolls()
{
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += "line " + std::to_string(i) + "\x1b[99999S";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    comparePairs("terminal feed, " + std::to_string(streamSize >> 20) + " MiB mixed stream", mixedStream(), feedRows,
                 feedCols, pairs, 1.5);
    comparePairs("100 scrolls by 99999 lines (CSI 99999 S)", hugeScrolls(), 500, 200, pairs, 0);
    return 0;
}
