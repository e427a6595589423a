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
    EXPECT_EQ(lineText(screen.history().front()), "L" + std::to_string(n - 3002));
    EXPECT_EQ(lineText(screen.history().back()), "L" + std::to_string(n - 3));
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
    EXPECT_EQ(lineText(screen.history().back()), "r13");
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
    EXPECT_EQ(lineText(screen.history().front()), "m0");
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

TEST(TermScreen, LargeScrollCountsMatchScrollingLineByLine)
{
    // One "CSI n S" must leave the screen and the history exactly as n single
    // scrolls do, blank lines in the erase colour included, whatever n.
    const int rows = 5;
    for (const bool withHistory : {false, true}) {
        for (const int64_t n : {int64_t(1), int64_t(4), int64_t(5), int64_t(6), int64_t(2999), int64_t(3000),
                                int64_t(3004), int64_t(3005), int64_t(3006), int64_t(99999)}) {
            TermScreen big = screenWithLines(rows, 6, withHistory ? 4000 : 3, "L");
            TermScreen steps = screenWithLines(rows, 6, withHistory ? 4000 : 3, "L");
            big.feed("\x1b[44m\x1b[" + std::to_string(n) + "S");
            steps.feed("\x1b[44m");
            for (int64_t i = 0; i < std::min<int64_t>(n, rows + TermScreen::historyLimit); ++i)
                steps.feed("\x1b[S");
            EXPECT_TRUE(big.history() == steps.history()) << n << " " << withHistory;
            EXPECT_TRUE(big.lines() == steps.lines()) << n << " " << withHistory;
            EXPECT_EQ(big.history().size(), steps.history().size()) << n;
        }
    }
    // Within a scrolling region only the region moves, and nothing enters the history.
    TermScreen region = screenWithLines(rows, 6, 3, "R");
    const size_t before = region.history().size();
    region.feed("\x1b[2;4r\x1b[99999S");
    EXPECT_EQ(region.history().size(), before);
    EXPECT_EQ(TermScreen::lineText(region.lines()[0]).trimmed(), QStringLiteral("R0"));
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(TermScreen::lineText(region.lines()[size_t(row)]).trimmed(), QString()) << row;
}
