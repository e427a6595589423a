// Output reaches the screen in chunks that may end anywhere, inside a
// character or a sequence: every split of every fixture must give exactly the
// screen that the whole fixture gives in one piece.
#include "ScreenCases.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Everything the screen exposes, and the answers it gave.
struct Snapshot {
    std::vector<TermScreen::Line> lines;
    std::vector<TermScreen::Line> history;
    int x, y, top, bottom;
    TermScreen::Attr attr;
    bool cursorVisible, appCursor, autowrap, bracketedPaste, wrapPending, alternate;
    int savedX, savedY;
    TermScreen::Attr savedAttr;
    bool savedWrapPending;
    QString title;
    TermScreen::State state;
    std::string replies;
    std::vector<std::string> rowTexts;  // the rows with their clusters spelt out

    bool operator==(const Snapshot&) const = default;
};

struct Recorder {
    TermScreen screen;
    std::string replies;

    Recorder(int rows, int cols) : screen(rows, cols)
    {
        screen.reply = [this](std::string_view r) { replies.append(r); };
    }

    Snapshot snapshot() const
    {
        const TermScreen& s = screen;
        const std::vector<TermScreen::Line> history(s.history().begin(), s.history().end());
        return Snapshot{s.lines(),         history,         s.x(),          s.y(),
                        s.top(),           s.bottom(),      s.attr(),       s.cursorVisible(),
                        s.appCursor(),     s.autowrap(),    s.bracketedPaste(), s.wrapPending(),
                        s.onAlternateScreen(), s.saved().x, s.saved().y,    s.saved().a, s.saved().wrapPending,
                        s.title(),         s.state(),       replies,        rowTexts()};
    }
    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> out;
        for (const TermScreen::Line& line : screen.lines())
            out.push_back(lineText(screen, line));
        return out;
    }
};

Snapshot whole(const ScreenCase& c)
{
    Recorder r(c.rows, c.cols);
    r.screen.feed(c.input);
    return r.snapshot();
}

// Describes the first difference, so a failure names what went wrong.
std::string difference(const Snapshot& a, const Snapshot& b)
{
    for (size_t row = 0; row < a.lines.size() && row < b.lines.size(); ++row)
        if (a.lines[row] != b.lines[row])
            return "row " + std::to_string(row) + ": \"" + a.rowTexts[row] + "\" vs \"" + b.rowTexts[row] + "\"";
    if (a.history != b.history)
        return "history";
    if (a.x != b.x || a.y != b.y)
        return "cursor";
    if (!(a.attr == b.attr))
        return "attribute";
    if (a.replies != b.replies)
        return "replies";
    if (a.title != b.title)
        return "title";
    if (a.rowTexts != b.rowTexts)
        return "the text of a row's clusters";
    return "modes, margins or state";
}

} // namespace

TEST(TermScreenChunking, EverySplitPointGivesTheSameScreen)
{
    for (const ScreenCase& c : allScreenCases()) {
        SCOPED_TRACE(c.name);
        const Snapshot expected = whole(c);
        for (size_t at = 1; at < c.input.size(); ++at) {
            Recorder r(c.rows, c.cols);
            r.screen.feed(std::string_view(c.input).substr(0, at));
            r.screen.feed(std::string_view(c.input).substr(at));
            const Snapshot got = r.snapshot();
            EXPECT_TRUE(got == expected) << "split at byte " << at << ": " << difference(got, expected);
        }
    }
}

TEST(TermScreenChunking, ByteByByteGivesTheSameScreen)
{
    for (const ScreenCase& c : allScreenCases()) {
        SCOPED_TRACE(c.name);
        Recorder r(c.rows, c.cols);
        for (char b : c.input)
            r.screen.feed(std::string_view(&b, 1));
        const Snapshot got = r.snapshot();
        EXPECT_TRUE(got == whole(c)) << difference(got, whole(c));
    }
}

// All fixtures run together on one screen, so each starts in whatever state
// the one before left (inside the alternate screen, a region, a colour...),
// cut at random places.
TEST(TermScreenChunking, RandomChunksOfAllFixturesInARow)
{
    std::string stream;
    for (const ScreenCase& c : allScreenCases())
        stream += c.input;
    stream += stream;

    Recorder one(7, 11);
    one.screen.feed(stream);
    const Snapshot expected = one.snapshot();

    std::mt19937 random(20261216);
    for (int round = 0; round < 20; ++round) {
        Recorder r(7, 11);
        std::uniform_int_distribution<size_t> size(1, round < 10 ? 7 : 300);
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(size(random), stream.size() - at);
            r.screen.feed(std::string_view(stream).substr(at, n));
            at += n;
        }
        const Snapshot got = r.snapshot();
        EXPECT_TRUE(got == expected) << "round " << round << ": " << difference(got, expected);
    }
}
