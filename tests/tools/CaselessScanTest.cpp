#include "tools/CaselessScan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Fed {
    bool found;
    bool nonAscii;
};

Fed feedAll(const std::string& needle, const std::vector<std::string>& pieces)
{
    CaselessScan scan(needle);
    for (const std::string& piece : pieces)
        scan.feed(piece.data(), piece.size());
    return {scan.found(), scan.sawNonAscii()};
}

TEST(CaselessScan, FindsEitherCaseInOnePieceOrAcrossPieces)
{
    struct Case {
        std::string needle;
        std::vector<std::string> pieces;
        bool found;
    };
    const std::string longText = std::string(100, 'x') + "NeedleWord" + std::string(37, 'y');
    const std::vector<Case> cases = {
        {"needleword", {longText}, true},
        {"NEEDLEWORD", {longText}, true},
        {"needlewords", {longText}, false},
        {"needleword", {longText.substr(0, 105), longText.substr(105)}, true},   // cut inside the word
        {"needleword", {longText.substr(0, 100), longText.substr(100)}, true},   // cut just before it
        {"needleword", {longText.substr(0, 109), longText.substr(109)}, true},   // cut before its last letter
        {"needleword", {"nee", "d", "", "le", "wo", "rd"}, true},                 // pieces shorter than the word
        {"needleword", {"needlewor", std::string(40, 'd')}, true},
        {"needleword", {"needlewor", "x", "d"}, false},
        {"a", {"", "bcA"}, true},
        {"_1.", {std::string(50, '_') + "1."}, true},                             // not letters: exact bytes
        {"@", {"`"}, false},                                                      // '`' is '@' | 0x20
        {"[z]", {"{Z}"}, false},
        {"abc", {"ab"}, false},
        {"", {}, true},
        {"word", {std::string(31, ' ') + "WORD"}, true},                          // in the bytes after the last full block
        {"word", {"\xc3\xa9WORD\xc3\xa9"}, true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& piece : c.pieces)
            shown += "[" + piece + "]";
        EXPECT_EQ(feedAll(c.needle, c.pieces).found, c.found) << c.needle << " in " << shown;
    }
}

TEST(CaselessScan, NotesBytesOutsideAsciiWhereverTheyAre)
{
    struct Case {
        std::vector<std::string> pieces;
        bool nonAscii;
    };
    const std::string plain(70, 'a');
    const std::vector<Case> cases = {
        {{plain}, false},
        {{plain + "\xe9"}, true},               // last byte, after the last full block
        {{"\xe9" + plain}, true},               // first byte
        {{plain.substr(0, 33) + "\x80" + plain}, true},
        {{plain, "\xff"}, true},                // a piece shorter than the word
        {{"ab", "c\xc3\xa9"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedAll("needleword", c.pieces).nonAscii, c.nonAscii) << c.pieces.front();
}

// The scan reads each byte about once, however often the word's first letter
// comes back: 4 MB of lower-case text full of "n" and "e" without the word.
TEST(CaselessScan, WorkGrowsLinearlyWithTheText)
{
    const std::string line = "nine men need ten neat needles, and no one knows when the wind ends\n";
    auto visitedFor = [&](size_t bytes, size_t piece) {
        std::string text;
        while (text.size() < bytes)
            text += line;
        CaselessScan scan("needleword");
        for (size_t at = 0; at < text.size(); at += piece)
            scan.feed(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_FALSE(scan.found());
        return std::pair{scan.visited(), text.size()};
    };
    for (size_t piece : {size_t(1) << 20, size_t(4096)}) {
        const auto [small, smallSize] = visitedFor(size_t(1) << 20, piece);
        const auto [large, largeSize] = visitedFor(size_t(4) << 20, piece);
        EXPECT_LE(small, 2 * smallSize) << piece;
        EXPECT_LE(large, 2 * largeSize) << piece;
        EXPECT_LE(double(large) / double(small), 4.2) << piece;
    }
}

} // namespace
