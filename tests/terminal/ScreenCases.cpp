/*
 * Tables of terminal behaviour: a case gives a screen size in rows and columns, the bytes to feed,
 * then the expected row texts, cursor column, cursor row and reply, with an optional check for
 * what plain text can't show, such as attributes, history, modes or the title. Small helpers build
 * the expected attributes and wrap comparisons as such checks, and others turn cells back into
 * trimmed text. Each table is a function-local static, built on the first call and returned by
 * reference, so what its checks capture must outlive that call. One last function copies the
 * tables, in a fixed order, into a single list.
 */
#include "ScreenCases.h"

#include <gtest/gtest.h>

// A macro and not a constant, so that it joins with the string literals beside it at compile time.
// Keeping it a literal of its own also ends the hex escape: written together, "\x1bc" would read
// the c as a third hex digit, while ESC "c" stays two characters.
#define ESC "\x1b"

using Attr = TermScreen::Attr;

namespace {

// Row and column count from 0 and are not checked, so a case must ask only for cells inside its
// own screen. The column counts cells, not characters: after one wide character at column 0 the
// next character is at column 2. The reference points into the screen and is good only while the
// screen stays unchanged.
const TermScreen::Cell& cell(const TermScreen& s, int row, int col)
{
    return s.lines()[size_t(row)][size_t(col)];
}

// Colours are held as one number: -1 is the default colour, palette colours are their index (31
// gives 1, 91 gives 9), and a direct colour is its RGB value with 0x1000000 added, which keeps it
// apart from the palette. The flags stay as a default Attr has them.
Attr fgBg(int fg, int bg)
{
    Attr a;
    a.fg = fg;
    a.bg = bg;
    return a;
}

// Leaving out the colours means default colours, so flags(true, false, false) equals what ESC [1m
// gives on a fresh screen, and a case that also set a colour has to name it.
Attr flags(bool bold, bool underline, bool inverse, int fg = -1, int bg = -1)
{
    Attr a = fgBg(fg, bg);
    a.bold = bold;
    a.underline = underline;
    a.inverse = inverse;
    return a;
}

// Compares the attribute that the next printed character would take, not that of a cell already on
// the screen; use cell() for those. The expected value is captured by copy because the check runs
// after this call has returned.
std::function<void(const TermScreen&)> attrIs(Attr expected)
{
    return [expected](const TermScreen& s) { EXPECT_EQ(s.attr(), expected); };
}

// The parameter is a reference, often to a temporary, but the capture copies the string, so the
// stored check does not depend on the caller's object.
std::function<void(const TermScreen&)> titleIs(const QString& expected)
{
    return [expected](const TermScreen& s) { EXPECT_EQ(s.title(), expected); };
}

// Lines a, b, c, d, e on a 5-row screen, cursor at the end of e.
const std::string fiveLines = "a\r\nb\r\nc\r\nd\r\ne";

} // namespace

// Drops the spaces at the end so that a case can write "ab" for a five-column row. The price is
// that a printed space at the end looks the same as a blank cell; cases that care compare the cell
// itself. A wide character's second cell adds nothing to the text.
std::string lineText(const TermScreen& screen, const TermScreen::Line& line)
{
    std::string out = screen.lineText(line).toStdString();
    // The emptiness test comes first because a blank row is stripped down to nothing, and back()
    // on an empty string is undefined. Looking at single bytes is enough in UTF-8: 0x20 never
    // occurs inside a multi-byte character.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The row counts from 0 at the top of the visible screen and is not checked; lines that have
// scrolled off are reached through history() and lineText() instead.
std::string rowText(const TermScreen& screen, int row)
{
    return lineText(screen, screen.lines()[size_t(row)]);
}

// Many of these turn on the pending wrap: filling the last column leaves the cursor there, and
// only the next character moves to a new line. So "abcde" on five columns ends at column 4,
// "abcdef" puts f on row 1, and CR LF after a full line makes no empty row. With autowrap off,
// "abcdef" from column 2 puts a and b in columns 2 and 3, then c, d, e and f all land on column 4,
// leaving "  abf".
const std::vector<ScreenCase>& printingCases()
{
    // Text with a NUL in it needs the std::string constructor with a length, here 7, or it would
    // stop at the NUL. For malformed UTF-8, a sequence that began well and was cut off is one
    // U+FFFD (E2 82 then Z), but bytes that can't continue each get their own: ED can't be
    // followed by A0, so ED A0 80 gives three. The row of bad forms thus fills 2 + 1 + 3 + 1 + 2 =
    // 9 cells.
    static const std::vector<ScreenCase> cases = {
        {"self-test sequence T1", 5, 10, "abc\r\n" ESC "[31mX" ESC "[3;5HY" ESC "[1;2H" ESC "[K", {"a", "X", "    Y"},
         1, 0, "",
         [](const TermScreen& s) {
             // The X was printed after ESC [31m, and 31 means palette colour 1.
             EXPECT_EQ(cell(s, 1, 0).a, fgBg(1, -1));
             EXPECT_EQ(cell(s, 0, 0).a, Attr{});
             // Red is still the current foreground when ESC [K erases from column 1, yet the blank
             // cell has the default one: erasing takes over the background only.
             EXPECT_EQ(cell(s, 0, 1), (TermScreen::Cell{U' ', fgBg(-1, -1)}));
         }},
        {"line feed keeps the column", 3, 5, "ab\nc", {"ab", "  c"}, 3, 1, ""},
        {"BEL is ignored, DEL takes a cell", 1, 5, "a\ab\x7f", {"ab\x7f"}, 3, 0, ""},
        {"other C0 controls are ignored", 1, 5, std::string("a\0\x0e\x0f\x18\x1a" "b", 7), {"ab"}, 2, 0, ""},
        {"carriage return", 1, 5, "abc\rX", {"Xbc"}, 1, 0, ""},
        {"backspace stops at column 0", 1, 5, "a\b\bX", {"X"}, 1, 0, ""},
        {"backspace clears the pending wrap", 1, 5, "abcde\bX", {"abcXe"}, 4, 0, ""},
        {"tab to the next multiple of 8", 1, 20, "a\tb", {"a       b"}, 9, 0, ""},
        {"tab stops at the last column", 1, 10, "\t\tA", {"         A"}, 9, 0, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.wrapPending()); }},
        {"last column sets the pending wrap", 2, 5, "abcde", {"abcde"}, 4, 0, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.wrapPending()); }},
        {"pending wrap continues on the next line", 2, 5, "abcdef", {"abcde", "f"}, 1, 1, ""},
        {"CR LF after a full line makes no empty line", 3, 5, "abcde\r\nf", {"abcde", "f"}, 1, 1, ""},
        {"wrap on the bottom row scrolls", 2, 3, "abcdefg", {"def", "g"}, 1, 1, "",
         [](const TermScreen& s) {
             // The g finds a pending wrap on the bottom row, so the screen scrolls and "abc"
             // leaves at the top. ASSERT stops the check here if nothing was kept, before the next
             // line indexes the history.
             ASSERT_EQ(s.history().size(), 1u);
             EXPECT_EQ(lineText(s, s.history()[0]), "abc");
         }},
        {"autowrap off overwrites the last column", 1, 5, ESC "[?7l" ESC "[3Gabcdef", {"  abf"}, 4, 0, "",
         [](const TermScreen& s) { EXPECT_FALSE(s.autowrap()); }},
        {"autowrap back on", 2, 3, ESC "[?7l" ESC "[?7habcd", {"abc", "d"}, 1, 1, ""},
        {"two-byte, three-byte and four-byte characters", 1, 10, "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80x",
         {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80x"}, 6, 0, "",
         [](const TermScreen& s) {
             // The widths add up to the expected cursor: 1 for é, 2 each for the ideograph and the
             // emoji, and 1 for x make column 6.
             EXPECT_EQ(cell(s, 0, 0).ch, U'\u00e9');
             EXPECT_EQ(cell(s, 0, 1).ch, U'\u4e2d');  // wide: two cells
             // The right half holds the wideTail mark in place of a character, so column numbers
             // stay equal to cell indexes.
             EXPECT_EQ(cell(s, 0, 2).ch, TermScreen::Cell::wideTail);
             EXPECT_EQ(cell(s, 0, 3).ch, U'\U0001F600');
             EXPECT_EQ(cell(s, 0, 4).ch, TermScreen::Cell::wideTail);
             EXPECT_EQ(cell(s, 0, 5).ch, U'x');
         }},
        {"a wide character fills a two-column line", 2, 2, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
         {"\xe6\x96\x87", "\xe5\xad\x97"}, 1, 1, "",
         [](const TermScreen& s) { EXPECT_EQ(s.history().size(), 1u); }},
        {"a combining mark joins the cell before it", 1, 5, "e\xcc\x81x", {"e\xcc\x81x"}, 2, 0, "",
         [](const TermScreen& s) {
             // The one cell gives back two code points, and the x in column 1 shows that the mark
             // took no cell of its own.
             EXPECT_EQ(s.lineText({cell(s, 0, 0)}), QStringLiteral("e\u0301"));
             EXPECT_EQ(cell(s, 0, 1).ch, U'x');
         }},
        {"C1 characters encoded in UTF-8 are printed", 1, 5, "\xc2\x85", {"\xc2\x85"}, 1, 0, ""},
        // A stray byte shows one U+FFFD and swallows nothing after it.
        {"stray byte before CR LF", 2, 5, "\xe9\r\nx", {"\xef\xbf\xbd", "x"}, 1, 1, ""},
        {"stray byte before ESC", 1, 5, "\xe9" ESC "[31mX", {"\xef\xbf\xbdX"}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 1).a.fg, 1); }},
        {"cut-off sequence is one replacement", 1, 5, "\xe2\x82Z", {"\xef\xbf\xbdZ"}, 2, 0, ""},
        {"cut-off sequence followed by a new character", 1, 5, "\xe2\xc3\xa9", {"\xef\xbf\xbd\xc3\xa9"}, 2, 0, ""},
        {"lone continuation bytes", 1, 5, "\x80\xbf", {"\xef\xbf\xbd\xef\xbf\xbd"}, 2, 0, ""},
        {"overlong, surrogate and out-of-range forms", 1, 12, "\xc0\xaf|\xed\xa0\x80|\xf4\x90",
         {"\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd"}, 9, 0, ""},
        {"invalid lead bytes", 1, 5, "\xff\xf5x", {"\xef\xbf\xbd\xef\xbf\xbdx"}, 3, 0, ""},
    };
    return cases;
}

// Covers cursor moves, erasing, inserting, deleting, scrolling and the limits of the parser. With
// the region ESC [3;6r (rows 2 to 5 counted from 0), moving up from inside stops at row 2 and
// moving down at row 5, while a cursor already past that edge runs on to the edge of the screen.
// Next line and previous line differ: from row 7, ESC [E goes back up to row 5. A sequence keeps
// 64 parameter characters; a 65th abandons it, and the final m is then printed as text.
const std::vector<ScreenCase>& controlSequenceCases()
{
    // 2^63 - 1, the largest signed 64-bit number. Code that added such a count to the cursor
    // position before limiting it would overflow, so every kind of count has to be capped first.
    const std::string maxInt = "9223372036854775807";
    // Sequences count rows and columns from 1 with the row first, while the expected cursor counts
    // from 0 with the column first: ESC [5;10H is written 9, 4. A missing or zero field counts as
    // 1. A number too large for 64 bits reads as 0, so that ESC [B moves one row, while the
    // largest number that fits runs to the last row.
    static const std::vector<ScreenCase> cases = {
        {"position", 24, 80, ESC "[5;10H", {}, 9, 4, ""},
        {"position with empty and zero fields", 24, 80, ESC "[5;5H" ESC "[;H", {}, 0, 0, ""},
        {"position 0;0", 24, 80, ESC "[5;5H" ESC "[0;0H", {}, 0, 0, ""},
        {"position with one field", 24, 80, ESC "[5;5H" ESC "[3H", {}, 0, 2, ""},
        {"f is position too", 24, 80, ESC "[2;3f", {}, 2, 1, ""},
        {"position clamps to the screen", 5, 10, ESC "[" + maxInt + ";" + maxInt + "H", {}, 9, 4, ""},
        {"a private sequence other than a mode is ignored", 24, 80, ESC "[11;1H" ESC "[?5A", {}, 0, 10, ""},
        {"down by the largest count", 24, 80, ESC "[" + maxInt + "B", {}, 0, 23, ""},
        {"a count beyond the 64-bit range reads as 0", 24, 80, ESC "[99999999999999999999B", {}, 0, 1, ""},
        {"the smallest 64-bit value reads as a number", 24, 80, ESC "[5;5H" ESC "[-9223372036854775808A", {}, 4, 3,
         ""},
        {"signs and junk in fields", 24, 80, ESC "[+3;1:2H", {}, 0, 2, ""},
        {"forward clamps", 5, 10, ESC "[" + maxInt + "C", {}, 9, 0, ""},
        {"a is forward", 5, 10, ESC "[3a", {}, 3, 0, ""},
        {"back", 5, 10, ESC "[1;6H" ESC "[2D" ESC "[99D", {}, 0, 0, ""},
        {"back by 2", 5, 10, ESC "[1;6H" ESC "[2D", {}, 3, 0, ""},
        {"up stops at the region's top", 10, 10, ESC "[3;6r" ESC "[4;1H" ESC "[9A", {}, 0, 2, ""},
        {"up above the region goes to row 0", 10, 10, ESC "[3;6r" ESC "[2;1H" ESC "[9A", {}, 0, 0, ""},
        {"down stops at the region's bottom", 10, 10, ESC "[3;6r" ESC "[4;1H" ESC "[9B", {}, 0, 5, ""},
        {"down below the region goes to the last row", 10, 10, ESC "[3;6r" ESC "[8;1H" ESC "[9e", {}, 0, 9, ""},
        {"next line moves up to the region's bottom", 10, 10, ESC "[3;6r" ESC "[8;4H" ESC "[E", {}, 0, 5, ""},
        {"next line", 10, 10, ESC "[2;4H" ESC "[2E", {}, 0, 3, ""},
        {"previous line moves down to the region's top", 10, 10, ESC "[3;6r" ESC "[1;4H" ESC "[F", {}, 0, 2, ""},
        {"column", 5, 10, ESC "[5G", {}, 4, 0, ""},
        {"column 0 and beyond", 5, 10, ESC "[5G" ESC "[0G" "a" ESC "[99`b", {"a        b"}, 9, 0, ""},
        {"row counts from the screen's top", 10, 10, ESC "[5;8r" ESC "[3d", {}, 0, 2, ""},
        {"erase below", 3, 4, "abcd\r\nefgh\r\nijkl" ESC "[2;2H" ESC "[J", {"abcd", "e"}, 1, 1, ""},
        {"erase above", 3, 4, "abcd\r\nefgh\r\nijkl" ESC "[2;2H" ESC "[1J", {"", "  gh", "ijkl"}, 1, 1, ""},
        {"erase all with the current background", 3, 4, "abcd" ESC "[1;44m" ESC "[2;3H" ESC "[2J", {}, 2, 1, "",
         [](const TermScreen& s) {
             // Both the rows that had text and the empty ones are checked. Bold was on as well as
             // the blue background (44 gives 4), but the blanks carry only the background.
             for (const TermScreen::Line& line : s.lines())
                 for (const TermScreen::Cell& c : line)
                     EXPECT_EQ(c, (TermScreen::Cell{U' ', fgBg(-1, 4)}));
         }},
        {"erase all keeps the history", 2, 3, "a\r\nb\r\nc" ESC "[2J", {}, 1, 1, "",
         [](const TermScreen& s) { EXPECT_EQ(s.history().size(), 1u); }},
        {"erase all and the history", 2, 3, "a\r\nb\r\nc" ESC "[3J", {}, 1, 1, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"erase line to the end", 1, 6, "abcdef" ESC "[3G" ESC "[K", {"ab"}, 2, 0, ""},
        {"erase line to the cursor", 1, 6, "abcdef" ESC "[3G" ESC "[1K", {"   def"}, 2, 0, ""},
        {"erase whole line", 2, 6, "abcdef\r\nx" ESC "[1;3H" ESC "[2K", {"", "x"}, 2, 0, ""},
        {"insert line in the region", 5, 3, fiveLines + ESC "[2;4r" ESC "[3;1H" ESC "[L", {"a", "b", "", "c", "e"}, 0,
         2, ""},
        {"insert lines, count capped", 5, 3, fiveLines + ESC "[2;4r" ESC "[3;1H" ESC "[" + maxInt + "L",
         {"a", "b", "", "", "e"}, 0, 2, ""},
        {"delete line in the region", 5, 3, fiveLines + ESC "[2;4r" ESC "[2;1H" ESC "[M", {"a", "c", "d", "", "e"}, 0,
         1, ""},
        {"delete lines, count capped", 5, 3, fiveLines + ESC "[2;4r" ESC "[2;1H" ESC "[99M", {"a", "", "", "", "e"},
         0, 1, ""},
        {"insert line outside the region does nothing", 5, 3, fiveLines + ESC "[2;4r" ESC "[5;1H" ESC "[L",
         {"a", "b", "c", "d", "e"}, 0, 4, ""},
        {"inserted lines take the current background", 2, 3, "ab" ESC "[42m" ESC "[L", {"", "ab"}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 2).a, fgBg(-1, 2)); }},
        {"delete characters", 1, 6, "abcdef" ESC "[2G" ESC "[2P", {"adef"}, 1, 0, ""},
        {"delete characters, count capped", 1, 6, "abcdef" ESC "[2G" ESC "[" + maxInt + "P", {"a"}, 1, 0, ""},
        {"insert characters", 1, 6, "abcdef" ESC "[2G" ESC "[2@", {"a  bcd"}, 1, 0, ""},
        {"insert characters, count capped", 1, 6, "abcdef" ESC "[2G" ESC "[" + maxInt + "@", {"a"}, 1, 0, ""},
        {"erase characters", 1, 6, "abcdef" ESC "[2G" ESC "[2X", {"a  def"}, 1, 0, ""},
        {"erase characters, count capped", 1, 6, "abcdef" ESC "[2G" ESC "[" + maxInt + "X", {"a"}, 1, 0, ""},
        {"scroll up into the history", 4, 3, "a\r\nb\r\nc\r\nd" ESC "[S", {"b", "c", "d"}, 1, 3, "",
         [](const TermScreen& s) {
             // A scroll of the whole screen sends its top line to the history and leaves the
             // cursor where it was, at column 1 of row 3. The same sequence inside a region that
             // starts lower down, in the next case, keeps nothing.
             ASSERT_EQ(s.history().size(), 1u);
             EXPECT_EQ(lineText(s, s.history()[0]), "a");
         }},
        {"scroll up inside a region keeps no history", 4, 3, "a\r\nb\r\nc\r\nd" ESC "[2;3r" ESC "[S",
         {"a", "c", "", "d"}, 0, 0, "", [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"scroll up a thousand million lines", 4, 3, "a\r\nb\r\nc\r\nd" ESC "[1000000000S", {}, 1, 3, "",
         [](const TermScreen& s) {
             // As far as the screen's height: the four lines leave, nothing more.
             ASSERT_EQ(s.history().size(), 4u);
             // The history runs from oldest to newest, so a comes first and d last. The count of a
             // thousand million is cut to the four rows there are; without that limit, blank lines
             // would follow them.
             EXPECT_EQ(lineText(s, s.history()[0]), "a");
             EXPECT_EQ(lineText(s, s.history()[3]), "d");
         }},
        {"scroll down", 4, 3, "a\r\nb\r\nc\r\nd" ESC "[T", {"", "a", "b", "c"}, 1, 3, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"scroll down by the largest count", 4, 3, "a\r\nb\r\nc\r\nd" ESC "[" + maxInt + "T", {}, 1, 3, ""},
        {"scroll region homes the cursor", 5, 5, ESC "[3;3H" ESC "[2;4r", {}, 0, 0, "",
         [](const TermScreen& s) {
             // ESC [2;4r names rows from 1; top() and bottom() count from 0 and both belong to the
             // region, hence 1 and 3. Setting a region also sends the cursor from row 2, column 2
             // to the home position.
             EXPECT_EQ(s.top(), 1);
             EXPECT_EQ(s.bottom(), 3);
         }},
        {"empty scroll region is the whole screen", 5, 5, ESC "[2;4r" ESC "[3;3H" ESC "[r", {}, 0, 0, "",
         [](const TermScreen& s) {
             // The earlier region 2;4 makes this meaningful: an ignored ESC [r would leave 1 and 3
             // here.
             EXPECT_EQ(s.top(), 0);
             EXPECT_EQ(s.bottom(), 4);
         }},
        {"bottom above top gives the whole screen", 5, 5, ESC "[2;4r" ESC "[5;3r", {}, 0, 0, "",
         [](const TermScreen& s) {
             // A reversed pair is not simply ignored: the earlier region 2;4 is dropped as well.
             EXPECT_EQ(s.top(), 0);
             EXPECT_EQ(s.bottom(), 4);
         }},
        {"scroll region with bottom 0 runs to the last row", 5, 5, ESC "[2;0r", {}, 0, 0, "",
         [](const TermScreen& s) {
             // A bottom of 0 counts as not given and means the last row, 4, while the top is still
             // taken from the sequence.
             EXPECT_EQ(s.top(), 1);
             EXPECT_EQ(s.bottom(), 4);
         }},
        {"line feed below the region does not scroll", 5, 3, ESC "[1;3r" ESC "[5;1Ha\n\nb", {"", "", "", "", "ab"}, 2,
         4, "", [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"lines leaving a region below the top never reach the history", 3, 3,
         ESC "[2;3r" ESC "[3;1Ha\nb\nc\n", {"", "  c"}, 3 - 1, 2, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"whole-screen scrolls between region edits", 4, 3,
         "a\r\nb\r\nc\r\nd\r\ne" ESC "[2;3r" ESC "[2;1H" ESC "[M" ESC "[r" ESC "[4;1H\nf" ESC "[H" ESC "Mg",
         {"g", "d", "", "e"}, 1, 0, "",
         [](const TermScreen& s) {
             // Printing e scrolls a into the history, leaving b, c, d, e. Deleting row 1 in the
             // region drops c without keeping it: b, d, blank, e. With the region lifted, the line
             // feed on the last row sends b to the history and f lands on the new bottom row.
             // Reverse index at the top then pushes f off the bottom, and g fills the fresh first
             // row. Only a and b left by a whole-screen scroll.
             ASSERT_EQ(s.history().size(), 2u);
             EXPECT_EQ(lineText(s, s.history()[0]), "a");
             EXPECT_EQ(lineText(s, s.history()[1]), "b");
         }},
        {"index, next line, reverse index", 3, 3, "a" ESC "Db" ESC "Ec", {"a", " b", "c"}, 1, 2, ""},
        {"reverse index at the top scrolls down", 3, 3, "x\r\ny" ESC "[H" ESC "Ma", {"a", "x", "y"}, 1, 0, ""},
        {"save and restore the cursor with s and u", 5, 5, ESC "[31m" ESC "[2;3H" ESC "[s" ESC "[0m" ESC "[H" ESC "[u",
         {}, 2, 1, "", attrIs(Attr{})},
        {"save and restore the cursor with 7 and 8", 5, 5,
         ESC "[31m" ESC "[2;3H" ESC "7" ESC "[0m" ESC "[H" ESC "8", {}, 2, 1, "", attrIs(fgBg(1, -1))},
        {"a control sequence clears the pending wrap", 2, 3, "abc" ESC "[mx", {"abx"}, 2, 0, ""},
        {"ESC inside a sequence abandons it for a new one", 5, 5, ESC "[3;3H" ESC "[1" ESC "[A", {}, 2, 1, ""},
        {"65 parameter characters abandon the sequence", 2, 5, ESC "[" + std::string(65, '1') + "m", {"m"}, 1, 0, "",
         attrIs(Attr{})},
        {"64 parameter characters are kept", 2, 5, ESC "[" + std::string(63, '0') + "1m", {}, 0, 0, "",
         attrIs(flags(true, false, false))},
        {"parameter bytes from 0x80 read as text", 2, 5, ESC "[\xc3\xa9" "5G", {}, 0, 0, ""},
        {"character-set designation is swallowed", 1, 5, ESC "(Bx" ESC ")0" ESC "*A" ESC "+Bq", {"xq"}, 2, 0, ""},
        {"unknown escapes are ignored, a second ESC begins a new one", 1, 5, ESC "\\x" ESC ESC "y" ESC "Zz", {"xz"},
         2, 0, ""},
        {"unknown final bytes are ignored", 1, 5, "ab" ESC "[5y" ESC "[?5~c", {"abc"}, 3, 0, ""},
    };
    return cases;
}

// Covers colours and flags, the replies to queries, and modes. A reply counts from 1 with the row
// first, so a cursor at column 6 of row 2 is reported as ESC [3;7R. Replies to several queries in
// one input are expected one after the other, as the two device attribute answers show.
const std::vector<ScreenCase>& renditionAndReplyCases()
{
    // A direct colour packs three values cut to 8 bits: 255;128;0 gives 0x1FF8000, and 256;-1;511
    // becomes 00, FF, FF, so 0x100FFFF. With too few values, as in 31;38;2;1;2, the 38 only resets
    // the foreground and the rest are read as separate codes: 2 does nothing and 1 turns bold on.
    // A palette index of 300 is stored as it is, but one beyond 32 bits becomes 255.
    static const std::vector<ScreenCase> cases = {
        {"bold, underline, inverse", 1, 5, ESC "[1;4;7m", {}, 0, 0, "", attrIs(flags(true, true, true))},
        {"and off again", 1, 5, ESC "[1;4;7;22;24;27m", {}, 0, 0, "", attrIs(Attr{})},
        {"basic colours", 1, 5, ESC "[32;45m", {}, 0, 0, "", attrIs(fgBg(2, 5))},
        {"default colours", 1, 5, ESC "[32;45;39;49m", {}, 0, 0, "", attrIs(Attr{})},
        {"bright colours", 1, 5, ESC "[91;102m", {}, 0, 0, "", attrIs(fgBg(9, 10))},
        {"palette colour stored unchecked", 1, 5, ESC "[38;5;300;48;5;17m", {}, 0, 0, "", attrIs(fgBg(300, 17))},
        {"direct colour", 1, 5, ESC "[38;2;255;128;0m", {}, 0, 0, "", attrIs(fgBg(0x1FF8000, -1))},
        {"direct colour keeps the low 8 bits", 1, 5, ESC "[48;2;256;-1;511m", {}, 0, 0, "",
         attrIs(fgBg(-1, 0x100FFFF))},
        {"too few values: default colour, then codes of their own", 1, 5, ESC "[31;38;2;1;2m", {}, 0, 0, "",
         attrIs(flags(true, false, false))},
        {"38;5 without a value", 1, 5, ESC "[31;38;5m", {}, 0, 0, "", attrIs(Attr{})},
        {"palette values beyond 32 bits draw as the last entry", 1, 5, ESC "[38;5;9999999999m", {}, 0, 0, "",
         attrIs(fgBg(255, -1))},
        {"a key-mode setting mid-line keeps the colours", 1, 5, ESC "[31m" ESC "[>4;2m", {}, 0, 0, "",
         attrIs(fgBg(1, -1))},
        {"bare m resets", 1, 5, ESC "[1;31m" ESC "[m", {}, 0, 0, "", attrIs(Attr{})},
        {"unknown codes are ignored", 1, 5, ESC "[2;3;5;8;9;21;23;25;31m", {}, 0, 0, "", attrIs(fgBg(1, -1))},
        {"characters take the current attribute", 1, 5, ESC "[1;33;44mab" ESC "[0mc", {"abc"}, 3, 0, "",
         [](const TermScreen& s) {
             // An attribute belongs to the cell it was printed in: the later ESC [0m changes c but
             // not b.
             EXPECT_EQ(cell(s, 0, 1).a, flags(true, false, false, 3, 4));
             EXPECT_EQ(cell(s, 0, 2).a, Attr{});
         }},
        {"cursor position report at home", 5, 10, ESC "[6n", {}, 0, 0, ESC "[1;1R"},
        {"cursor position report", 5, 10, ESC "[3;7H" ESC "[6n", {}, 6, 2, ESC "[3;7R"},
        {"a private position report gets no answer", 5, 10, ESC "[?6n", {}, 0, 0, ""},
        {"status report", 5, 10, ESC "[5n" ESC "[7n", {}, 0, 0, ESC "[0n"},
        {"device attributes", 5, 10, ESC "[c" ESC "[0c", {}, 0, 0, ESC "[?1;2c" ESC "[?1;2c"},
        {"secondary and private attributes get no answer", 5, 10, ESC "[>c" ESC "[?c" ESC "[>0c" ESC "[=c", {}, 0,
         0, ""},
        {"application cursor keys", 1, 5, ESC "[?1h", {}, 0, 0, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.appCursor()); }},
        {"several modes at once", 1, 5, ESC "[?1;2004h" ESC "[?25;7l", {}, 0, 0, "",
         [](const TermScreen& s) {
             // One sequence may set several modes: 1 is cursor keys, 2004 bracketed paste, 25 the
             // visible cursor and 7 autowrap. The last two start on, so they are tested by
             // switching them off.
             EXPECT_TRUE(s.appCursor());
             EXPECT_TRUE(s.bracketedPaste());
             EXPECT_FALSE(s.cursorVisible());
             EXPECT_FALSE(s.autowrap());
         }},
        {"modes off", 1, 5, ESC "[?1;2004h" ESC "[?1;2004l" ESC "[?25l" ESC "[?25h", {}, 0, 0, "",
         [](const TermScreen& s) {
             // Every mode here ends with the value it started with, so this catches a mode that
             // can't be switched back; that the first switch works is shown by the case before.
             EXPECT_FALSE(s.appCursor());
             EXPECT_FALSE(s.bracketedPaste());
             EXPECT_TRUE(s.cursorVisible());
         }},
        {"non-private modes do nothing", 1, 5, ESC "[1h" ESC "[25l" ESC "[2004h", {}, 0, 0, "",
         [](const TermScreen& s) {
             // Without the question mark these are other modes, so the starting values hold. The
             // visible cursor is the telling one of the second sequence: a parser that ignored the
             // missing mark would hide it.
             EXPECT_FALSE(s.appCursor());
             EXPECT_TRUE(s.cursorVisible());
             EXPECT_FALSE(s.bracketedPaste());
         }},
    };
    return cases;
}

// Covers the alternate screen, full reset and titles. Only 1049 saves and restores the cursor:
// after "ab", printing XY on the screen entered with 47 leaves the cursor at column 4 back on the
// main one. Of the commands tried, 0 and 2 set the title while 1 and 7 leave it alone. The byte
// 0x9C ends a title only when it stands alone; as the second byte of Ü (C3 9C) it is part of the
// text.
const std::vector<ScreenCase>& screenAndTitleCases()
{
    static const std::vector<ScreenCase> cases = {
        {"self-test sequences T1 then T2", 5, 10,
         "abc\r\n" ESC "[31mX" ESC "[3;5HY" ESC "[1;2H" ESC "[K" ESC "[?1049h" ESC "[2J" ESC "[HZ" ESC "[?1049l",
         {"a", "X", "    Y"}, 1, 0, "",
         [](const TermScreen& s) {
             // The erase and the Z happened on the alternate screen, so the main one shows the T1
             // result again, with the cursor at 1, 0 and red still current.
             EXPECT_FALSE(s.onAlternateScreen());
             EXPECT_EQ(s.attr(), fgBg(1, -1));
         }},
        {"entering the alternate screen", 3, 5, "abc" ESC "[44m" ESC "[?1049h", {}, 3, 0, "",
         [](const TermScreen& s) {
             // The cursor is saved on entry, at column 3 after "abc", but it is not moved: it
             // stays at column 3 on the new screen. The blanks take the background set just before
             // the switch.
             EXPECT_TRUE(s.onAlternateScreen());
             EXPECT_EQ(cell(s, 0, 0), (TermScreen::Cell{U' ', fgBg(-1, 4)}));
             EXPECT_EQ(s.saved().x, 3);
         }},
        {"entering twice keeps the first saved cursor", 3, 5,
         "ab" ESC "[?1049h" ESC "[3;4H" ESC "[?1049h" ESC "[?1049l", {"ab"}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_FALSE(s.onAlternateScreen()); }},
        {"re-entering finds the alternate screen blank in the current background", 3, 5,
         "ab" ESC "[?1049h" "xyz\r\nuvw" ESC "[?1049l" ESC "[44m" ESC "[?1049h", {}, 2, 0, "",
         [](const TermScreen& s) {
             // Nothing of "xyz" and "uvw" from the first visit may show, and the blanks have the
             // background current at the second entry, not at the first.
             for (const TermScreen::Line& line : s.lines())
                 for (const TermScreen::Cell& c : line)
                     EXPECT_EQ(c, (TermScreen::Cell{U' ', fgBg(-1, 4)}));
         }},
        {"leaving when not there does nothing", 3, 5, "ab" ESC "[?1049l", {"ab"}, 2, 0, ""},
        {"47 neither saves nor restores the cursor", 3, 5, "ab" ESC "[?47hXY" ESC "[?47l", {"ab"}, 4, 0, ""},
        {"1047 likewise", 3, 5, "ab" ESC "[?1047hZ" ESC "[?1047l", {"ab"}, 3, 0, ""},
        {"the alternate screen keeps no history", 2, 3, ESC "[?1049ha\r\nb\r\nc", {"b", "c"}, 1, 1, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"full reset", 3, 5, ESC "[?2004h" ESC "[?1h" ESC "[?25l" ESC "[?7l" ESC "[2;3r" ESC "[1;31mab" ESC "c", {}, 0,
         0, "",
         [](const TermScreen& s) {
             // Bracketed paste is the one mode here that a full reset leaves on; the input moves
             // each of the others away from its default first. The region was rows 1 to 2 of
             // three, so its bottom was 2 already and top() is what proves the region was lifted.
             EXPECT_TRUE(s.bracketedPaste());
             EXPECT_FALSE(s.appCursor());
             EXPECT_TRUE(s.cursorVisible());
             EXPECT_TRUE(s.autowrap());
             EXPECT_EQ(s.attr(), Attr{});
             EXPECT_EQ(s.top(), 0);
             EXPECT_EQ(s.bottom(), 2);
         }},
        {"full reset keeps the history", 2, 3, "a\r\nb\r\nc" ESC "c", {}, 0, 0, "",
         [](const TermScreen& s) { EXPECT_EQ(s.history().size(), 1u); }},
        {"full reset on the alternate screen keeps the main one", 2, 5, "ab" ESC "[?1049hxy" ESC "c" ESC "[?1049l",
         {"ab"}, 2, 0, ""},
        {"title ended by BEL", 1, 5, ESC "]0;hello\a", {}, 0, 0, "", titleIs(QStringLiteral("hello"))},
        {"title ended by ESC backslash", 1, 5, ESC "]2;world" ESC "\\", {}, 0, 0, "", titleIs(QStringLiteral("world"))},
        {"title keeps no C0 or C1 control", 1, 5, ESC "]0;A\nB\r\tC\xc2\x85" "D\x7f\xc2\x9b" "E\a", {}, 0, 0, "",
         titleIs(QStringLiteral("ABCDE"))},
        {"other commands leave the title", 1, 5, ESC "]0;a\a" ESC "]1;b\a" ESC "]7;file:///tmp\a", {}, 0, 0, "",
         titleIs(QStringLiteral("a"))},
        {"long titles keep 510 characters", 1, 5, ESC "]0;" + std::string(600, 'a') + "\a", {}, 0, 0, "",
         titleIs(QString(510, QLatin1Char('a')))},
        {"titles are UTF-8", 1, 5, ESC "]0;Caf\xc3\xa9 \xe2\x98\x95\a", {}, 0, 0, "",
         titleIs(QStringLiteral("Caf\u00e9 \u2615"))},
        {"long non-ASCII titles keep 510 characters", 1, 5, ESC "]0;" + [] {
             // Built in place by a lambda called at once. Each é is two bytes, so 600 of them make
             // 1200 bytes; the expected 510 characters show that the limit counts characters. A
             // limit of 510 bytes would leave 255 and could cut one in half.
             std::string s;
             for (int i = 0; i < 600; ++i)
                 s += "\xc3\xa9";
             return s;
         }() + "\a", {}, 0, 0, "", titleIs(QString(510, QChar(0xE9)))},
        {"0x9C inside a character does not end the title", 1, 5, ESC "]0;\xc3\x9c \xe2\x9c\x93\a", {}, 0, 0, "",
         titleIs(QStringLiteral("\u00dc \u2713"))},
        {"a lone 0x9C ends the title", 1, 5, ESC "]0;ab\x9cX", {"X"}, 1, 0, "", titleIs(QStringLiteral("ab"))},
        {"malformed bytes in a title", 1, 5, ESC "]0;a\xff" "b\xc3\a", {}, 0, 0, "",
         titleIs(QStringLiteral("a\ufffdb\ufffd"))},
        {"OSC text is not printed", 1, 5, ESC "]0;abc\r\n\a" "d", {"d"}, 1, 0, ""},
    };
    return cases;
}

// A prefix (?, >, =, <) or an intermediate byte such as a space makes a sequence a different
// function, even when its last letter is a known one. It must then do nothing at all, not even end
// a pending wrap: "abcde" ESC [?5m f puts f on the next line, while a plain ESC [m would let it
// overwrite the last column.
const std::vector<ScreenCase>& markedSequenceCases()
{
    static const std::vector<ScreenCase> cases = {
        {"?4m is a key-mode query, not an underline", 1, 5, ESC "[?4mab", {"ab"}, 2, 0, "",
         [](const TermScreen& s) {
             // A parser that dropped the question mark would read ESC [4m and underline everything
             // after it, so both the current attribute and the printed cell are checked.
             EXPECT_EQ(s.attr(), Attr{});
             EXPECT_EQ(cell(s, 0, 0).a, Attr{});
         }},
        {"the sequences vim sends in insert mode", 1, 5,
         ESC "[1;31m" ESC "[?4m" ESC "[>4;2m" ESC "[>4;m" ESC "[?1004h" "ab", {"ab"}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 1).a, flags(true, false, false, 1)); }},
        {"every private prefix with a plain final is ignored", 24, 80,
         ESC "[5;5H" ESC "[>1;1H" ESC "[=1;1H" ESC "[<1;1H" ESC "[?1;1H" ESC "[?2J" ESC "[>3S", {}, 4, 4, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.history().empty()); }},
        {"a marker after the first character voids the sequence", 24, 80, ESC "[5;5H" ESC "[1?2H" ESC "[1;2>H",
         {}, 4, 4, ""},
        {"intermediate bytes name other functions", 1, 6,
         "abcdef" ESC "[2G" ESC "[2 @" ESC "[1 P" ESC "[4 q" ESC "[!p" ESC "[1$}" ESC "[2\"q" ESC "[1#m", {"abcdef"}, 1,
         0, "", attrIs(Attr{})},
        {"an intermediate before the parameters voids them too", 24, 80, ESC "[5;5H" ESC "[ 1;1H", {}, 4, 4, ""},
        {"signs are still numbers", 24, 80, ESC "[5;5H" ESC "[+2;-3H", {}, 0, 1, ""},
        {"an ignored sequence keeps the pending wrap", 2, 5, "abcde" ESC "[?5mf", {"abcde", "f"}, 1, 1, ""},
        {"private modes read the prefix", 1, 5, ESC "[?25l" ESC "[?2004h", {}, 0, 0, "",
         [](const TermScreen& s) {
             // The counterpart of the ignored cases: with h and l the question mark is what gives
             // the number its meaning, so these two must take effect.
             EXPECT_FALSE(s.cursorVisible());
             EXPECT_TRUE(s.bracketedPaste());
         }},
        {"a prefixed mode other than ? does nothing", 1, 5, ESC "[>25l" ESC "[=1h" ESC "[?1 h", {}, 0, 0, "",
         [](const TermScreen& s) {
             // Each of the three would change a mode if its extra byte were overlooked: the first
             // would hide the cursor, the other two would switch the cursor keys.
             EXPECT_TRUE(s.cursorVisible());
             EXPECT_FALSE(s.appCursor());
         }},
    };
    return cases;
}

// Covers sequences that break off. ESC begins a new sequence wherever it comes, so after "ab" and
// a cut-off ESC [12; the query is still answered, with ESC [1;3R. CAN (0x18) and SUB (0x1A) drop
// what was begun and print nothing, and the bytes after them are text again: ESC [31, CAN, m shows
// an m and leaves the colour alone.
const std::vector<ScreenCase>& abandonedSequenceCases()
{
    static const std::vector<ScreenCase> cases = {
        {"output cut off after ESC [ does not swallow the next query", 5, 10, "ab" ESC "[" ESC "[6n", {"ab"}, 2, 0,
         ESC "[1;3R"},
        {"cut off inside the parameters", 5, 10, "ab" ESC "[12;" ESC "[6n", {"ab"}, 2, 0, ESC "[1;3R"},
        {"a lone ESC before a query", 5, 10, "ab" ESC ESC "[6n", {"ab"}, 2, 0, ESC "[1;3R"},
        {"a cut-off character-set designation", 5, 10, ESC "(" ESC "[6n", {}, 0, 0, ESC "[1;1R"},
        {"CAN abandons a sequence", 1, 5, ESC "[31\x18m", {"m"}, 1, 0, "", attrIs(Attr{})},
        {"SUB abandons a sequence", 2, 5, "ab" ESC "[2\x1aJ", {"abJ"}, 3, 0, ""},
        {"CAN and SUB abandon an escape", 1, 5, ESC "\x18" "c" ESC "\x1a" "7", {"c7"}, 2, 0, ""},
        {"ESC inside a command abandons it", 1, 5, ESC "]0;abc" ESC "[31mX", {"X"}, 1, 0, "",
         [](const TermScreen& s) {
             // Inside a command ESC is ambiguous until the next byte: a backslash completes the
             // title, anything else throws it away. Here the bracket starts a colour sequence, so
             // no title is set and the X comes out red.
             EXPECT_EQ(s.title(), QString());
             EXPECT_EQ(cell(s, 0, 0).a.fg, 1);
         }},
        {"a command cut off before a query", 5, 10, ESC "]2;title" ESC "[6n", {}, 0, 0, ESC "[1;1R",
         titleIs(QString())},
        {"CAN abandons a command", 1, 5, ESC "]0;abc\x18" "d", {"d"}, 1, 0, "", titleIs(QString())},
        {"ESC backslash still ends a command", 1, 5, ESC "]0;abc" ESC "\\" "d", {"d"}, 1, 0, "",
         titleIs(QStringLiteral("abc"))},
        {"device control strings are skipped whole", 1, 8, ESC "P+q436f" ESC "\\" "x" ESC "_app" ESC "\\" "y", {"xy"}, 2,
         0, ""},
        {"a string cut off before a query", 5, 10, ESC "Pabc" ESC "[6n", {}, 0, 0, ESC "[1;1R"},
        {"SUB abandons a string", 1, 5, ESC "^abc\x1a" "d", {"d"}, 1, 0, ""},
    };
    return cases;
}

// The rule behind these cases is that half a wide character never stays on the screen. Whatever
// overwrites, erases, deletes or pushes out one half turns the other into a blank.
const std::vector<ScreenCase>& wideCharacterCases()
{
    // 中 and 文 are wide (E4 B8 AD, E6 96 87), Ａ fullwidth; U+0301 a combining acute.
    const std::string zhong = "\xe4\xb8\xad";
    const std::string wen = "\xe6\x96\x87";
    // With two wide characters in columns 0 to 3, a third written at column 1 takes columns 1 and
    // 2, so columns 0 and 3 go blank and the cursor is at 3. Deleting column 1 of "a", a wide
    // character and "b" removes the left half, its orphaned right half becomes a space, and the
    // row reads "a b". Marks and the zero-width joiner add no width: two emoji, a joiner and an x
    // end at 2 + 0 + 2 + 1 = 5.
    static const std::vector<ScreenCase> cases = {
        {"a wide character takes two cells", 1, 6, zhong + "x", {zhong + "x"}, 3, 0, "",
         [](const TermScreen& s) {
             // The whole cell is compared, so the right half has to carry the same default
             // attribute as the left, not just the mark.
             EXPECT_EQ(cell(s, 0, 1), (TermScreen::Cell{TermScreen::Cell::wideTail, Attr{}}));
             EXPECT_EQ(cell(s, 0, 2).ch, U'x');
         }},
        {"fullwidth forms are wide", 1, 6, "\xef\xbc\xa1" "B", {"\xef\xbc\xa1" "B"}, 3, 0, ""},
        {"both halves take the attribute", 1, 6, ESC "[44m" + zhong, {zhong}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 1).a.bg, 4); }},
        {"the cursor report counts both cells", 5, 10, zhong + wen + ESC "[6n", {zhong + wen}, 4, 0, ESC "[1;5R"},
        {"a wide character at the last column goes whole to the next line", 2, 5, "abcd" + zhong, {"abcd", zhong}, 2,
         1, "", [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 4).ch, U' '); }},
        {"filling the line exactly leaves the wrap pending", 2, 4, "ab" + zhong, {"ab" + zhong}, 3, 0, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.wrapPending()); }},
        {"without autowrap it takes the last two columns", 1, 5, ESC "[?7labcd" + zhong, {"abc" + zhong}, 4, 0, ""},
        {"overwriting the left half blanks the right", 1, 5, zhong + wen + "\rx", {"x " + wen}, 1, 0, ""},
        {"overwriting the right half blanks the left", 1, 5, zhong + wen + ESC "[2Gy", {" y" + wen}, 2, 0, ""},
        {"a wide character over halves of two others", 1, 5, zhong + wen + ESC "[2G" + zhong, {" " + zhong}, 3, 0,
         "", [](const TermScreen& s) { EXPECT_EQ(cell(s, 0, 3).ch, U' '); }},
        {"a run of ASCII over halves", 1, 6, zhong + wen + zhong + ESC "[2Gabcd", {" abcd"}, 5, 0, ""},
        {"erasing characters from a right half", 1, 5, zhong + wen + ESC "[2G" ESC "[X", {"  " + wen}, 1, 0, ""},
        {"erasing to the end from a right half", 1, 5, zhong + wen + ESC "[4G" ESC "[K", {zhong}, 3, 0, ""},
        {"erasing to the cursor on a left half", 1, 5, zhong + wen + "x" ESC "[3G" ESC "[1K", {"    x"}, 2, 0, ""},
        {"deleting the left half", 1, 5, "a" + zhong + "b" ESC "[2G" ESC "[P", {"a b"}, 1, 0, ""},
        {"deleting up to a left half", 1, 6, "a" + zhong + "b" ESC "[3G" ESC "[P", {"a b"}, 2, 0, ""},
        {"inserting inside a pair", 1, 6, "a" + zhong + "b" ESC "[3G" ESC "[@", {"a   b"}, 2, 0, ""},
        {"inserting pushes a left half off the end", 1, 4, "ab" + zhong + ESC "[1G" ESC "[@", {" ab"}, 0, 0, ""},
        {"backspacing over a wide character as readline does", 1, 5, zhong + "\b\bx", {"x"}, 1, 0, ""},
        {"a combining mark after a wide character", 1, 5, zhong + "\xcc\x81x", {zhong + "\xcc\x81x"}, 3, 0, ""},
        {"a zero-width joiner joins the cell before it", 1, 8,
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x", {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x"}, 5, 0,
         ""},
        {"a mark at a pending wrap joins the last column", 1, 3, "abc\xcc\x81", {"abc\xcc\x81"}, 2, 0, "",
         [](const TermScreen& s) { EXPECT_TRUE(s.wrapPending()); }},
        {"a mark with nothing before it on the line is dropped", 1, 3, "\xcc\x81x", {"x"}, 1, 0, ""},
        {"several marks join one cell", 1, 3, "a\xcc\x81\xcc\xa7" "b", {"a\xcc\x81\xcc\xa7" "b"}, 2, 0, ""},
    };
    return cases;
}

// Row 1 of a 4 x 5 screen filled to its last column, one sequence, then an X:
// where the X lands, as in xterm (libvterm agrees but where noted).
const std::vector<ScreenCase>& pendingWrapCases()
{
    // Leaves the cursor at column 4 of row 1 with the wrap pending, which makes the X a probe. If
    // the wrap survived, X goes to row 2, column 0, and the cursor ends at 1, 2; if it was ended,
    // X lands on column 4 of row 1 and the cursor stays at 4, 1. A scroll moves the text but not
    // the cursor, so after ESC [T the X overwrites the a of the line that moved down to row 2.
    const std::string full = ESC "[2;1Habcde";
    const auto onAlternate = [](bool expected) {
        // Copies the flag, since the check is kept in the static table after both lambdas here are
        // gone.
        return [expected](const TermScreen& s) { EXPECT_EQ(s.onAlternateScreen(), expected); };
    };
    static const std::vector<ScreenCase> cases = {
        {"save and restore at once keep it", 4, 5, full + ESC "7" ESC "8X", {"", "abcde", "X"}, 1, 2, ""},
        // libvterm overwrites the e here: it does not save the wrap.
        {"restore brings back the wrap that was saved", 4, 5, full + ESC "7" ESC "[H" ESC "8X", {"", "abcde", "X"}, 1,
         2, ""},
        {"restore of a cursor saved without one ends it", 4, 5, full + ESC "8X", {"X", "abcde"}, 1, 0, ""},
        {"entering the alternate screen with 47 keeps it", 4, 5, full + ESC "[?47hX", {"", "", "X"}, 1, 2, "",
         onAlternate(true)},
        {"entering the alternate screen with 1047 keeps it", 4, 5, full + ESC "[?1047hX", {"", "", "X"}, 1, 2, "",
         onAlternate(true)},
        {"entering and leaving with 47 keep it", 4, 5, full + ESC "[?47h" ESC "[?47l" "X", {"", "abcde", "X"}, 1, 2,
         "", onAlternate(false)},
        {"entering and leaving with 1047 keep it", 4, 5, full + ESC "[?1047h" ESC "[?1047l" "X", {"", "abcde", "X"},
         1, 2, "", onAlternate(false)},
        // 1049 saves the cursor with its wrap and starts the fresh screen
        // without one (libvterm keeps it there too).
        {"entering with 1049 starts without it", 4, 5, full + ESC "[?1049hX", {"", "    X"}, 4, 1, "",
         onAlternate(true)},
        {"leaving with 1049 restores it", 4, 5, full + ESC "[?1049h" ESC "[?1049l" "X", {"", "abcde", "X"}, 1, 2, "",
         onAlternate(false)},
        {"scrolling up keeps it", 4, 5, full + ESC "[SX", {"abcde", "", "X"}, 1, 2, ""},
        {"scrolling up past the line keeps it", 4, 5, full + ESC "[2SX", {"", "", "X"}, 1, 2, ""},
        {"scrolling down keeps it", 4, 5, full + ESC "[TX", {"", "", "Xbcde"}, 1, 2, ""},
        {"scrolling down by two keeps it", 4, 5, full + ESC "[2TX", {"", "", "X", "abcde"}, 1, 2, ""},
        {"a mode other than a screen switch among them ends it", 4, 5, full + ESC "[?1;47hX", {"", "    X"}, 4, 1,
         "", onAlternate(true)},
    };
    return cases;
}

// Returns copies, so a caller may change or filter the list without touching the tables. A new
// table has to be added to the loop below, or its cases are missing from this list.
std::vector<ScreenCase> allScreenCases()
{
    std::vector<ScreenCase> all;
    // The loop goes over the addresses of the tables; listing the tables themselves would copy
    // every vector once more into the temporary list.
    for (const auto* table : {&printingCases(), &controlSequenceCases(), &renditionAndReplyCases(),
                              &screenAndTitleCases(), &markedSequenceCases(), &abandonedSequenceCases(),
                              &wideCharacterCases(), &pendingWrapCases()})
        all.insert(all.end(), table->begin(), table->end());
    return all;
}
