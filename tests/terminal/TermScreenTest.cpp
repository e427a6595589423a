#include "ScreenCases.h"

#include <gtest/gtest.h>

#include <string>

#define ESC "\x1b"

namespace {

void runCase(const ScreenCase& c)
{
    SCOPED_TRACE(c.name);
    TermScreen screen(c.rows, c.cols);
    std::string replies;
    screen.reply = [&](std::string_view r) { replies.append(r); };
    screen.feed(c.input);

    for (int r = 0; r < c.rows; ++r) {
        const std::string expected = size_t(r) < c.rowsText.size() ? c.rowsText[size_t(r)] : std::string();
        EXPECT_EQ(rowText(screen, r), expected) << "row " << r;
    }
    if (c.x >= 0) {
        EXPECT_EQ(screen.x(), c.x);
    }
    if (c.y >= 0) {
        EXPECT_EQ(screen.y(), c.y);
    }
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(screen.state(), TermScreen::State::ground);
    // The grid's shape never changes under output.
    ASSERT_EQ(screen.lines().size(), size_t(c.rows));
    for (const TermScreen::Line& line : screen.lines())
        ASSERT_EQ(line.size(), size_t(c.cols));
    if (c.check)
        c.check(screen);
}

TermScreen screenWithLines(int rows, int cols, int count, const char* prefix = "L")
{
    TermScreen screen(rows, cols);
    for (int i = 0; i < count; ++i)
        screen.feed(std::string(prefix) + std::to_string(i) + "\r\n");
    return screen;
}

} // namespace

TEST(TermScreen, PrintingAndCharacters)
{
    for (const ScreenCase& c : printingCases())
        runCase(c);
}

TEST(TermScreen, ControlSequences)
{
    for (const ScreenCase& c : controlSequenceCases())
        runCase(c);
}

TEST(TermScreen, RenditionModesAndReplies)
{
    for (const ScreenCase& c : renditionAndReplyCases())
        runCase(c);
}

TEST(TermScreen, AlternateScreenResetAndTitles)
{
    for (const ScreenCase& c : screenAndTitleCases())
        runCase(c);
}

TEST(TermScreen, MarkedSequencesAreIgnoredWhole)
{
    for (const ScreenCase& c : markedSequenceCases())
        runCase(c);
}

TEST(TermScreen, EscCanAndSubAbandonSequencesAndStrings)
{
    for (const ScreenCase& c : abandonedSequenceCases())
        runCase(c);
}

TEST(TermScreen, WideCharactersAndJoinedMarks)
{
    for (const ScreenCase& c : wideCharacterCases())
        runCase(c);
}

TEST(TermScreen, APendingWrapSurvivesSequencesThatDoNotMoveTheCursor)
{
    for (const ScreenCase& c : pendingWrapCases())
        runCase(c);
}

TEST(TermScreen, RepliesWithoutCallbackAreDropped)
{
    TermScreen screen(2, 5);
    screen.feed(ESC "[6n" ESC "[c" "x");
    EXPECT_EQ(rowText(screen, 0), "x");
}

TEST(TermScreen, HistoryKeepsTheNewest3000Lines)
{
    // Three rows: after N lines and their line feeds the screen shows the last
    // two and an empty row, and lines 0 .. N-3 have scrolled off.
    const int n = 3105;
    TermScreen screen = screenWithLines(3, 8, n);
    ASSERT_EQ(screen.history().size(), size_t(TermScreen::historyLimit));
    EXPECT_EQ(lineText(screen, screen.history().front()), "L" + std::to_string(n - 3002));
    EXPECT_EQ(lineText(screen, screen.history().back()), "L" + std::to_string(n - 3));
    EXPECT_EQ(rowText(screen, 0), "L" + std::to_string(n - 2));

    screen.clearHistory();
    EXPECT_TRUE(screen.history().empty());
}

TEST(TermScreen, TextJoinsHistoryAndScreen)
{
    TermScreen screen(5, 10);
    screen.feed("abc");
    EXPECT_EQ(screen.text(), QStringLiteral("abc\n\n\n\n"));

    // Trailing white space goes, including a tab's worth of blanks and a
    // no-break space; inner spaces stay.
    TermScreen two(2, 6);
    two.feed("a b\t\r\nx\xc2\xa0\r\n\xc3\xa9t\xc3\xa9");
    ASSERT_EQ(two.history().size(), 1u);
    EXPECT_EQ(two.text(), QStringLiteral("a b\nx\n\u00e9t\u00e9"));
}

TEST(TermScreen, ShrinkMovesTopLinesIntoHistoryAndGrowAddsBlanks)
{
    TermScreen screen(24, 10);
    for (int i = 0; i < 20; ++i)
        screen.feed("r" + std::to_string(i) + "\r\n");
    screen.feed("r20" ESC "[3;20r");  // the region is reset by a resize
    screen.feed(ESC "[21;4H");
    ASSERT_EQ(screen.y(), 20);

    screen.resize(10, 10);
    EXPECT_EQ(screen.rows(), 10);
    EXPECT_EQ(screen.y(), 6);
    EXPECT_EQ(screen.x(), 3);
    EXPECT_EQ(screen.top(), 0);
    EXPECT_EQ(screen.bottom(), 9);
    ASSERT_EQ(screen.history().size(), 14u);
    EXPECT_EQ(lineText(screen, screen.history().back()), "r13");
    EXPECT_EQ(rowText(screen, 0), "r14");
    EXPECT_EQ(rowText(screen, 6), "r20");

    screen.resize(24, 10);
    EXPECT_EQ(screen.history().size(), 14u);
    EXPECT_EQ(rowText(screen, 0), "r14");
    for (int r = 10; r < 24; ++r)
        EXPECT_EQ(rowText(screen, r), "") << r;
    EXPECT_EQ(screen.y(), 6);
}

TEST(TermScreen, ResizeColumnsCutsAndExtendsScreenLinesOnly)
{
    TermScreen screen(2, 6);
    screen.feed(ESC "[44mabcdef\r\nxyz");
    screen.feed(ESC "[S");  // "abcdef" goes to the history at width 6
    screen.resize(2, 3);
    EXPECT_EQ(rowText(screen, 0), "xyz");
    EXPECT_EQ(screen.x(), 2);
    EXPECT_EQ(screen.history().back().size(), 6u);

    screen.resize(2, 5);
    ASSERT_EQ(screen.lines()[0].size(), 5u);
    // New cells are default blanks, not erase blanks of the current colour.
    EXPECT_EQ(screen.lines()[0][4], TermScreen::Cell{});
    EXPECT_EQ(screen.lines()[1][0].a.bg, 4);  // the blank line from the scroll keeps its colour
}

TEST(TermScreen, ResizeIgnoresEmptyAndSameSizes)
{
    TermScreen screen(3, 4);
    screen.feed("ab\r\ncd" ESC "[2;3r");
    for (auto [r, c] : {std::pair{0, 4}, {3, 0}, {-1, 5}, {3, 4}}) {
        screen.resize(r, c);
        EXPECT_EQ(screen.rows(), 3);
        EXPECT_EQ(screen.cols(), 4);
        EXPECT_EQ(screen.top(), 1) << "the region is untouched by an ignored resize";
    }
}

TEST(TermScreen, ResizeKeepsThePendingWrap)
{
    TermScreen screen(2, 4);
    screen.feed("abcd");
    ASSERT_TRUE(screen.wrapPending());
    screen.resize(2, 8);
    EXPECT_TRUE(screen.wrapPending());
    EXPECT_EQ(screen.x(), 3);
    screen.feed("e");
    EXPECT_EQ(rowText(screen, 1), "e");
}

TEST(TermScreen, ResizeOnTheAlternateScreenThenLeave)
{
    TermScreen screen(6, 8);
    for (int i = 0; i < 6; ++i)
        screen.feed("m" + std::to_string(i) + (i < 5 ? "\r\n" : ""));
    screen.feed(ESC "[?1049h" ESC "[6;8Halt");
    screen.resize(3, 4);
    EXPECT_TRUE(screen.history().empty()) << "lines of the alternate screen never reach the history";
    EXPECT_EQ(screen.y(), 2);

    screen.feed(ESC "[?1049l");
    EXPECT_FALSE(screen.onAlternateScreen());
    ASSERT_EQ(screen.lines().size(), 3u);
    for (const TermScreen::Line& line : screen.lines())
        EXPECT_EQ(line.size(), 4u);
    EXPECT_EQ(rowText(screen, 0), "m3");
    EXPECT_EQ(rowText(screen, 2), "m5");
    // The main screen's surplus went to the history; the saved cursor (row 5,
    // column 2) lands on the nearest cell.
    ASSERT_EQ(screen.history().size(), 3u);
    EXPECT_EQ(lineText(screen, screen.history().front()), "m0");
    EXPECT_EQ(screen.x(), 2);
    EXPECT_EQ(screen.y(), 2);

    screen.feed("!");
    EXPECT_EQ(rowText(screen, 2), "m5!");
}

TEST(TermScreen, AlternateScreenWithoutCursorRestoreStaysInside)
{
    TermScreen screen(6, 8);
    screen.feed(ESC "[6;8H" ESC "[?47h");
    screen.resize(3, 3);
    screen.feed(ESC "[?47l");
    EXPECT_EQ(screen.lines().size(), 3u);
    EXPECT_EQ(screen.x(), 2);
    EXPECT_EQ(screen.y(), 2);
}

TEST(TermScreen, SavedCursorIsClampedAfterShrinking)
{
    TermScreen screen(10, 10);
    screen.feed(ESC "[9;9H" ESC "7");
    screen.resize(4, 4);
    screen.feed(ESC "8");
    EXPECT_EQ(screen.x(), 3);
    EXPECT_EQ(screen.y(), 3);
}

TEST(TermScreen, ScrollCountsBeyondTheRegionActAsItsHeight)
{
    // Any count past the region's height leaves the screen and the history
    // exactly as the height does (blank lines in the erase colour included),
    // on the whole screen with its history and inside a region.
    const int rows = 5;
    const std::string maxInt = "9223372036854775807";
    for (const char final : {'S', 'T', 'L', 'M'}) {
        for (const bool region : {false, true}) {
            for (const std::string& n : {std::string("6"), std::string("99999"), std::string("1000000000"), maxInt}) {
                const std::string setup = std::string(region ? ESC "[2;4r" : "") + ESC "[2;1H" ESC "[44m";
                const int height = region ? 3 : rows;
                TermScreen big = screenWithLines(rows, 6, 40, "L");
                TermScreen exact = screenWithLines(rows, 6, 40, "L");
                big.feed(setup + ESC "[" + n + final);
                exact.feed(setup + ESC "[" + std::to_string(height) + final);
                SCOPED_TRACE(std::string(1, final) + " " + n + (region ? " in a region" : ""));
                EXPECT_TRUE(big.history() == exact.history());
                EXPECT_TRUE(big.lines() == exact.lines());
                EXPECT_EQ(big.y(), exact.y());
            }
        }
    }
    // The lines that leave by a large count are the screen's own, once each.
    TermScreen screen = screenWithLines(rows, 6, 5, "L");
    const size_t before = screen.history().size();
    screen.feed(ESC "[99999S");
    ASSERT_EQ(screen.history().size(), before + size_t(rows));
    EXPECT_EQ(lineText(screen, screen.history().back()), "");  // the empty row under the cursor
    EXPECT_EQ(lineText(screen, screen.history()[before]), "L1");
}

TEST(TermScreen, HistoryRingKeepsOrderAcrossManyTurns)
{
    // Far more lines than the ring holds, through single line feeds and
    // whole-screen scrolls: the newest 3,000 in order, each at its own width.
    TermScreen screen(4, 12);
    int next = 0;
    for (int round = 0; round < 9; ++round) {
        for (int i = 0; i < 1001; ++i)
            screen.feed("n" + std::to_string(next++) + "\r\n");
        screen.feed(ESC "[4S");
        if (round == 6)
            screen.resize(4, 14);  // later lines are wider
    }
    const TermHistory& history = screen.history();
    ASSERT_EQ(history.size(), size_t(TermScreen::historyLimit));
    // The newest line is the cursor's empty row, pushed by the last scroll;
    // between the blank rows that whole-screen scrolls leave, the numbered
    // lines run without a gap up to the last one written.
    EXPECT_EQ(lineText(screen, history.back()), "");
    int expected = next - 1;
    int numbered = 0;
    for (size_t at = history.size(); at-- > 0;) {
        const std::string text = lineText(screen, history[at]);
        if (text.empty())
            continue;
        ASSERT_EQ(text, "n" + std::to_string(expected)) << at;
        --expected;
        ++numbered;
    }
    EXPECT_GT(numbered, 2900);
    EXPECT_EQ(history.back().size(), 14u);
    EXPECT_EQ(history.front().size(), 12u);
}

TEST(TermScreen, AlternateScreenKeepsBothGridsAcrossSwitchesAndResizes)
{
    // Many switches with output on both screens: the main screen comes back
    // exactly as it was, the alternate one is blank at every entry, and a
    // resize on either screen is applied to the other one at the next switch.
    TermScreen screen(6, 8);
    screen.feed("main0\r\n" ESC "[31mmain1" ESC "[0m");
    const std::vector<TermScreen::Line> main = screen.lines();
    for (int i = 0; i < 300; ++i) {
        screen.feed(ESC "[?1049h");
        ASSERT_EQ(rowText(screen, 0), "") << i;
        ASSERT_EQ(rowText(screen, 5), "") << i;
        screen.feed("alt" + std::to_string(i) + ESC "[6;1Hbottom");
        screen.feed(ESC "[?1049l");
        ASSERT_TRUE(screen.lines() == main) << i;
    }
    screen.feed(ESC "[?1049h" "x");
    screen.resize(3, 5);
    screen.resize(4, 7);
    screen.feed(ESC "[?1049l");
    ASSERT_EQ(screen.lines().size(), 4u);
    EXPECT_EQ(screen.lines()[0].size(), 7u);
    // The six main lines fitted into four: the top two went to the history.
    ASSERT_EQ(screen.history().size(), 2u);
    EXPECT_EQ(lineText(screen, screen.history()[1]), "main1");

    screen.resize(2, 3);
    screen.feed(ESC "[?1049h");
    ASSERT_EQ(screen.lines().size(), 2u);
    for (const TermScreen::Line& line : screen.lines()) {
        EXPECT_EQ(line.size(), 3u);
        EXPECT_EQ(lineText(screen, line), "");
    }
}

TEST(TermScreen, ShrinkingCutsAWidePairWhole)
{
    TermScreen screen(1, 4);
    screen.feed("ab\xe4\xb8\xad");
    screen.resize(1, 3);
    EXPECT_EQ(rowText(screen, 0), "ab");
    EXPECT_EQ(screen.lines()[0][2], TermScreen::Cell{});
}

namespace {

// The i-th of 26 × 112 × 112 distinct clusters: a letter and two combining marks.
std::u32string cluster(int i)
{
    return {char32_t(U'a' + i % 26), char32_t(0x300 + (i / 26) % 112), char32_t(0x300 + (i / (26 * 112)) % 112)};
}

std::string utf8(const std::u32string& text) { return QString::fromStdU32String(text).toStdString(); }

// `count` clusters, `perLine` to a line, each line ended by CR LF.
std::string clusterLines(int from, int count, int perLine)
{
    std::string out;
    for (int i = from; i < from + count; ++i) {
        out += utf8(cluster(i));
        if ((i - from) % perLine == perLine - 1)
            out += "\r\n";
    }
    return out;
}

} // namespace

TEST(TermScreen, MarksAreKeptAfterMoreThanSixtyFiveThousandDistinctClusters)
{
    constexpr int count = 70'000;
    constexpr int perLine = 40;
    TermScreen busy(24, 80);
    busy.feed(clusterLines(0, count, perLine));

    // Every cluster is still referred to (the history holds them all) and
    // reads back with both of its marks.
    const int lines = count / perLine;
    ASSERT_EQ(busy.history().size(), size_t(lines - 23));
    for (int line = 0; line < lines; ++line) {
        std::u32string expected;
        for (int i = line * perLine; i < (line + 1) * perLine; ++i)
            expected += cluster(i);
        const TermScreen::Line& l =
            line < lines - 23 ? busy.history()[size_t(line)] : busy.lines()[size_t(line - (lines - 23))];
        ASSERT_EQ(lineText(busy, l), utf8(expected)) << "line " << line;
    }
    busy.feed("e\xcc\x81");
    EXPECT_EQ(busy.lineText(busy.lines()[23]).left(2), QStringLiteral("e\u0301"));

    // A fresh screen has all of its room.
    TermScreen fresh(5, 10);
    fresh.feed("e\xcc\x81 o\xcc\x88\xcc\xa3");
    EXPECT_EQ(fresh.lineText(fresh.lines()[0]).left(6), QStringLiteral("e\u0301 o\u0308\u0323"));
}

TEST(TermScreen, ClustersNoCellRefersToAreReclaimed)
{
    // Far more distinct clusters than the screen and its history can show:
    // those gone from every cell make room, so the table stays bounded by
    // the cells while new marks keep their place.
    TermScreen screen(4, 20);
    constexpr int perLine = 10;
    const int cells = (TermScreen::historyLimit + 4) * 20;
    for (int from = 0; from < 300'000; from += 30'000) {
        screen.feed(clusterLines(from, 30'000, perLine));
        EXPECT_LE(screen.clusters().capacity(), std::max(TermClusters::minCapacity, size_t(2 * cells + 2)));
    }
    // The newest lines read back whole.
    std::u32string expected;
    for (int i = 300'000 - 2 * perLine; i < 300'000 - perLine; ++i)
        expected += cluster(i);
    EXPECT_EQ(lineText(screen, screen.lines()[1]), utf8(expected));
    const TermScreen::Line& oldest = screen.history().front();
    std::u32string oldestExpected;
    const int first = 30'000 * 10 / perLine - int(TermScreen::historyLimit) - 3;
    for (int i = first * perLine; i < (first + 1) * perLine; ++i)
        oldestExpected += cluster(i);
    EXPECT_EQ(lineText(screen, oldest), utf8(oldestExpected));
}

TEST(TermScreen, AFeedStopsWhenItsPauseSaysSoAndGoesOnWhereItStopped)
{
    // Letters with two marks each: joining marks is the costly work a feed
    // weighs as it goes.
    const std::string stream = clusterLines(0, 3000, 30);
    TermScreen whole(10, 40);
    EXPECT_EQ(whole.feed(stream), stream.size());

    TermScreen paused(10, 40);
    // Every question but the first of a feed stops it, so each feed ends
    // after a few clusters, in the middle of a character or not.
    paused.pause = [](size_t taken) { return taken > 0; };
    std::string_view rest = stream;
    int feeds = 0;
    while (!rest.empty()) {
        const size_t taken = paused.feed(rest);
        ASSERT_LE(taken, rest.size());
        rest.remove_prefix(taken);
        ++feeds;
    }
    EXPECT_GE(feeds, 3000 / 16);
    EXPECT_EQ(paused.text(), whole.text());
    EXPECT_EQ(paused.x(), whole.x());
    EXPECT_EQ(paused.y(), whole.y());
}
