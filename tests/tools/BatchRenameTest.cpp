/*
 * Checks the batch rename in two halves: the preview, which fills in a new name or an error for
 * each item, and the apply step, which carries those results out on disk. Preview cases are mostly
 * tables of names, a rule and the expected outcome, run against a folder that does not exist. Disk
 * cases build files in a temporary folder, preview them, often install a hook that counts, fails
 * or interrupts renames, then apply and compare the folder's listing and file contents. Contents
 * act as labels: a file's text tells where it came from, whatever it is now called. Hooks capture
 * locals of the running test, so they have to be cleared before those go away.
 */
#include "core/FolderCase.h"
#include "core/Sys.h"
#include "support/Fixtures.h"
#include "support/TestLanguage.h"
#include "tools/BatchRename.h"
#include "transfer/FileOps.h"

#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Error = std::optional<std::string>;

// isDir defaults to false, so a table row can write a plain file as {"a.txt"} and needs the second
// value for folders alone.
struct Named {
    std::string name;
    bool isDir = false;
};

// Fields not set here keep the defaults of RenameRule, and the tables lean on them: "photo-[C]" is
// expected to give "photo-01" and "photo-02", so counting starts at 1 in steps of 1 with two
// digits. Rows that need exact case have to switch ignoreCase off themselves.
RenameRule rule(const char* mask, const char* extMask)
{
    RenameRule r;
    r.mask = QString::fromUtf8(mask);
    r.extMask = QString::fromUtf8(extMask);
    // Set explicitly so that the "ignore case" row, which turns "aA" into "bb", does not hang on
    // the default.
    r.ignoreCase = true;
    return r;
}

// Items in a folder that does not exist: the preview looks at the disk only for
// targets, and finds nothing there.
std::vector<RenameItem> itemsIn(const std::string& folder, const std::vector<Named>& names, Timestamp date = Timestamp::now())
{
    std::vector<RenameItem> items;
    // Paths are joined as plain bytes, so a name with a slash such as "D/a-.txt" puts the item in
    // a subfolder, and bytes that are not UTF-8 reach the preview unchanged.
    for (const Named& n : names)
        items.emplace_back(folder + "/" + n.name, n.isDir, date);
    return items;
}

// One table row. The vectors run parallel: expected needs one entry per name, and errors is either
// empty or just as long, because the loops index both with the item's position.
struct NameCase {
    const char* what;
    std::vector<Named> names;
    RenameRule rule;
    std::vector<std::string> expected;
    std::vector<Error> errors; // empty: none expected
};

// Takes the rule by value, so the change touches a copy and a table row can build its variant in a
// single expression without altering a rule that other rows use.
RenameRule with(RenameRule r, const std::function<void(RenameRule&)>& change)
{
    change(r);
    return r;
}

TEST(BatchRenamePreview, NamesFromMasksCounterFindAndCase)
{
    // The counter's width includes the sign: start -5, step 5 and three digits give "-05", "000",
    // "005". It advances for each item, folders included, so step 10 numbers file, folder, file as
    // 1, 11, 21. A folder has no extension: "photos.2020" stays whole and the extension mask
    // "x[E]y" leaves no trace. Find and replace sees the base name unless wholeName is set, which
    // is why "\\.txt$" changes "a.txt" in one row and leaves it alone in the next.
    const std::vector<NameCase> cases = {
        {"unchanged", {{"a.txt"}, {"b.bin"}}, rule("[N]", "[E]"), {"a.txt", "b.bin"}, {}},
        {"counter", {{"a.txt"}, {"b.bin"}}, rule("photo-[C]", "[E]"), {"photo-01.txt", "photo-02.bin"}, {}},
        {"counter never cut", {{"a"}}, with(rule("[C]", ""), [](RenameRule& r) { r.start = 100; }), {"100"}, {}},
        {"counter padded", {{"a"}}, with(rule("[C]", ""), [](RenameRule& r) { r.start = 7; r.digits = 3; }), {"007"}, {}},
        {"negative counter pads after the sign", {{"a"}, {"b"}, {"c"}},
         with(rule("[C]", ""), [](RenameRule& r) { r.start = -5; r.step = 5; r.digits = 3; }), {"-05", "000", "005"}, {}},
        {"step counts folders too", {{"a.txt"}, {"d", true}, {"b.txt"}},
         with(rule("[C]", "[E]"), [](RenameRule& r) { r.step = 10; r.digits = 1; }), {"1.txt", "11", "21.txt"}, {}},
        {"tokens need an upper-case letter", {{"a.txt"}}, rule("[n][x]", "[E]"), {"[n][x].txt"}, {}},
        {"nested brackets", {{"a.txt"}}, rule("[[N]]", "[E]"), {"[a].txt"}, {}},
        {"unfinished token", {{"a.txt"}}, rule("x[N", "[E]"), {"x[N.txt"}, {}},
        {"a combining mark makes no token", {{"a.txt"}}, rule("[N\u0301]", "[E]"), {"[N\u0301].txt"}, {}},
        {"graphemes before a token", {{"a.txt"}}, rule("e\u0301[N]", "[E]"), {"e\u0301a.txt"}, {}},
        {"folder keeps its dot", {{"photos.2020", true}}, rule("[N]", "x[E]y"), {"photos.2020"}, {}},
        {"empty extension mask", {{"a.txt"}}, rule("[N]", ""), {"a"}, {}},
        {"compound extension", {{"archive.tar.gz"}}, rule("[N]-1", "[E]"), {"archive.tar-1.gz"}, {}},
        {"regex on the whole name", {{"a.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "\\.txt$"; r.replace = ".md"; r.useRegex = true; r.wholeName = true; }),
         {"a.md"}, {}},
        {"regex on the base only", {{"a.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "\\.txt$"; r.replace = ".md"; r.useRegex = true; }), {"a.txt"}, {}},
        {"groups in the template", {{"photo-12.jpg"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "(\\w+)-(\\d+)"; r.replace = "$2-$1"; r.useRegex = true; }),
         {"12-photo.jpg"}, {}},
        {"literal dot", {{"notes.2.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "."; r.replace = "_"; }),
         {"notes_2.txt"}, {}},
        {"literal template keeps $ and backslash", {{"a-b.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "-"; r.replace = "$1\\"; }), {"a$1\\b.txt"}, {}},
        {"ignore case", {{"aA.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "A"; r.replace = "b"; }),
         {"bb.txt"}, {}},
        {"match case", {{"aA.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "A"; r.replace = "b"; r.ignoreCase = false; }), {"ab.txt"}, {}},
        {"upper case reaches the extension", {{"a.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 2; }),
         {"A.TXT"}, {}},
        {"full upper-case mapping", {{"straße.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 2; }),
         {"STRASSE.TXT"}, {}},
        {"lower case", {{"ÉTÉ.TXT"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 1; }), {"été.txt"}, {}},
        {"title case by spaces", {{"hello wORLD.tXt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 3; }),
         {"Hello World.txt"}, {}},
        {"unknown case mode", {{"aB.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 9; }), {"aB.txt"}, {}},
        {"date token", {{"a.txt"}}, rule("[D]", "[E]"), {"2024-03-05.txt"}, {}},
        {"colon is an ordinary character", {{"a.txt"}}, rule("12:30 [N]", "[E]"), {"12:30 a.txt"}, {}},
        {"bytes that are not UTF-8 survive", {{"caf\xe9.txt"}}, rule("[N]-x", "[E]"), {"caf\xe9-x.txt"}, {}},
        {"and survive case mapping", {{"caf\xe9.txt"}}, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 2; }),
         {"CAF\xe9.TXT"}, {}},
        {"and find and replace", {{"caf\xe9-1.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "-"; r.replace = "_"; }), {"caf\xe9_1.txt"}, {}},
    };
    const Timestamp date = Timestamp::fromSeconds(1709640000); // 2024-03-05 12:00 UTC (tests run in UTC)
    for (const NameCase& c : cases) {
        // The fixed date matters to the [D] row alone; the other rows use no date token, so
        // sharing it does no harm.
        std::vector<RenameItem> items = itemsIn("/nonexistent-folder", c.names, date);
        BatchRename::preview(items, c.rule);
        // Must stop the test here, since the loop below indexes the expected names by the item's
        // position.
        ASSERT_EQ(items.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].newName, c.expected[i]) << c.what << " #" << i;
            // Compares whole optionals, so an unexpected error fails the row just as a missing or
            // different one does.
            EXPECT_EQ(items[i].error, c.errors.empty() ? Error() : c.errors[i]) << c.what << " #" << i;
        }
    }
}

TEST(BatchRenamePreview, ErrorsKeepOrLeaveNames)
{
    // Two kinds of outcome are told apart. With "regex" and "counter" the item keeps its old name,
    // as no new one could be formed; with "name" and "duplicate" the refused new name stays
    // visible. A regex error covers the whole batch: "c.txt" is marked too, though the slow name
    // is the other one, whose 60 letters split into "a" and "aa" in over two trillion ways.
    // Counter errors fall on single items: from LLONG_MAX - 1 the first two names still fit, and
    // the third would overflow.
    const std::vector<NameCase> cases = {
        {"bad expression", {{"a.txt"}, {"b.txt"}},
         with(rule("x[N]", "[E]"), [](RenameRule& r) { r.find = "("; r.useRegex = true; }), {"a.txt", "b.txt"},
         {"regex", "regex"}},
        {"template names a missing group", {{"a.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "a"; r.replace = "$3"; r.useRegex = true; }), {"a.txt"},
         {"regex"}},
        {"catastrophic pattern times out", {{std::string(60, 'a') + "b.txt"}, {"c.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "(a|aa)+c"; r.replace = "x"; r.useRegex = true; }),
         {std::string(60, 'a') + "b.txt", "c.txt"}, {"regex", "regex"}},
        {"slash", {{"a.txt"}}, rule("a/b", "[E]"), {"a/b.txt"}, {"name"}},
        {"unchanged names are never refused", {{"12:30 notes.txt"}, {"a\tb"}, {"c"}}, rule("[N]", "[E]"),
         {"12:30 notes.txt", "a\tb", "c"}, {}},
        {"unchanged names beside a renamed one", {{"12:30 notes.txt"}, {"x.txt"}, {"X.TXT"}, {"a.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "^a$"; r.replace = "b"; r.useRegex = true; r.ignoreCase = false; }),
         {"12:30 notes.txt", "x.txt", "X.TXT", "b.txt"}, {}},
        {"empty", {{"a"}}, rule("", ""), {""}, {"name"}},
        {"dot dot", {{"a"}}, rule("..", ""), {".."}, {"name"}},
        {"control character", {{"a"}}, rule("a\tb", ""), {"a\tb"}, {"name"}},
        {"same target twice", {{"a.txt"}, {"b.txt"}}, rule("z", "t"), {"z.t", "z.t"}, {"duplicate", "duplicate"}},
        {"same target in other case", {{"a.txt"}, {"b.txt"}, {"c.txt"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = "[ab]"; r.replace = "X"; r.useRegex = true; r.ignoreCase = false; }),
         {"X.txt", "X.txt", "c.txt"}, {"duplicate", "duplicate", std::nullopt}},
        {"unchanged item takes part", {{"b.txt"}, {"b.txt.old"}},
         with(rule("[N]", "[E]"), [](RenameRule& r) { r.find = ".old"; r.replace = ""; r.wholeName = true; }), {"b.txt", "b.txt"},
         {std::nullopt, "duplicate"}},
        {"counter wider than a name", {{"a"}, {"b"}}, with(rule("[C]", ""), [](RenameRule& r) { r.digits = 256; }),
         {"a", "b"}, {"counter", "counter"}},
        {"huge counter width", {{"a"}}, with(rule("x[C]", ""), [](RenameRule& r) { r.digits = int64_t(1) << 40; }), {"a"},
         {"counter"}},
        {"counter width without a counter token", {{"a"}}, with(rule("[N]x", ""), [](RenameRule& r) { r.digits = 256; }),
         {"ax"}, {}},
        {"counter leaves the 64-bit range", {{"a"}, {"b"}, {"c"}},
         with(rule("n[C]", ""), [](RenameRule& r) { r.start = LLONG_MAX - 1; r.digits = 1; }),
         {"n9223372036854775806", "n9223372036854775807", "c"}, {std::nullopt, std::nullopt, "counter"}},
        {"overflow without a counter token is harmless", {{"a"}, {"b"}},
         with(rule("[N]x", ""), [](RenameRule& r) { r.start = LLONG_MAX; }), {"ax", "bx"}, {}},
    };
    for (const NameCase& c : cases) {
        std::vector<RenameItem> items = itemsIn("/nonexistent-folder", c.names);
        BatchRename::preview(items, c.rule);
        // Both items of a clash are marked when both get new names, but an item that keeps its
        // name is not: "b.txt" stays without an error while "b.txt.old", which would become
        // "b.txt", is the duplicate.
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].newName, c.expected[i]) << c.what << " #" << i;
            EXPECT_EQ(items[i].error, c.errors.empty() ? Error() : c.errors[i]) << c.what << " #" << i;
        }
    }
    // The same new name in two folders is no duplicate.
    std::vector<RenameItem> two{RenameItem("/x1/a.txt", false, {}), RenameItem("/x2/b.txt", false, {})};
    // Both items become "z.txt", one in /x1 and one in /x2, so duplicates have to be looked for
    // within a folder and not across the batch.
    BatchRename::preview(two, rule("z", "[E]"));
    EXPECT_FALSE(two[0].error);
    EXPECT_FALSE(two[1].error);
}

TEST(BatchRenamePreview, CounterWidthReachesTheLongestName)
{
    // The same list is previewed again and again below, which also checks that each preview
    // replaces the name and error left by the one before.
    std::vector<RenameItem> items = itemsIn("/nonexistent-folder", {{"a"}});
    BatchRename::preview(items, with(rule("[C]", ""), [](RenameRule& r) { r.digits = 255; }));
    // The first counter value is 1, so 255 digits mean 254 zeros and a 1: exactly the longest name
    // that passes as valid.
    EXPECT_EQ(items[0].newName, std::string(254, '0') + "1");
    EXPECT_FALSE(items[0].error);
    BatchRename::preview(items, with(rule("x[C]", ""), [](RenameRule& r) { r.digits = 255; }));
    // Here the width itself is within bounds and the finished name is one byte too long, hence
    // "name" and not "counter".
    EXPECT_EQ(items[0].error, Error("name")); // 256 bytes
    // 256 is the first width refused. The two larger ones would need a string of a terabyte or
    // more, so they have to be turned down before any padding is built.
    for (int64_t digits : {int64_t(256), int64_t(1) << 40, INT64_MAX}) {
        BatchRename::preview(items, with(rule("[C]", ""), [&](RenameRule& r) { r.digits = digits; }));
        EXPECT_EQ(items[0].newName, "a") << digits;
        EXPECT_EQ(items[0].error, Error("counter")) << digits;
    }
}

// Whether two names are one is the folder's file system's answer: byte for
// byte where case is kept apart (ext4, btrfs, xfs, tmpfs), folded where it is
// not (FAT, exFAT, NTFS, casefold folders). Each row runs under both rules.
TEST(BatchRenamePreview, CollisionsFollowTheFoldersCaseRule)
{
    // Like NameCase, but with one error list for each case rule. An empty list stands for no error
    // on any item; otherwise it needs one entry per name.
    struct Row {
        const char* what;
        std::vector<Named> names;
        RenameRule rule;
        std::vector<std::string> expected;
        std::vector<Error> keepingCase; // empty: no error
        std::vector<Error> folding;
    };
    // Removes every "-" and "_" from the base name, so "a-.txt" and "a_.txt" both end up as
    // "a.txt" although they start out as different names.
    const RenameRule dropMarks = with(rule("[N]", "[E]"), [](RenameRule& r) {
        r.find = "[-_]";
        r.replace = "";
        r.useRegex = true;
    });
    // Drops ".old" as literal text. wholeName is needed because ".old" is the extension of
    // "B.TXT.old" and a search in the base name would not see it.
    const RenameRule dropOld = with(rule("[N]", "[E]"), [](RenameRule& r) {
        r.find = ".old";
        r.replace = "";
        r.wholeName = true;
    });
    const Error dup("duplicate");
    // Typed as Error so that a row can list it beside dup for the items that are expected to pass.
    const Error none;
    // Names that already stand side by side are never duplicates of each other, even under
    // folding, as neither of them changes. The "Straße" row needs full case folding, where "ß"
    // becomes "ss"; a letter-by-letter comparison would see two names of different length. The row
    // with "D" and "d" shows that folding applies to names inside a folder and does not merge two
    // folders.
    const std::vector<Row> rows = {
        {"unchanged names that differ in case", {{"x.txt"}, {"X.TXT"}, {"c-.txt"}}, dropMarks,
         {"x.txt", "X.TXT", "c.txt"}, {}, {}},
        {"a new name that differs from an unchanged one in case", {{"b.txt"}, {"B.TXT.old"}}, dropOld,
         {"b.txt", "B.TXT"}, {}, {none, dup}},
        {"two new names that differ in case", {{"a-.txt"}, {"A_.txt"}}, dropMarks, {"a.txt", "A.txt"}, {}, {dup, dup}},
        {"full case folding", {{"Straße-.txt"}, {"STRASSE_.txt"}}, dropMarks, {"Straße.txt", "STRASSE.txt"}, {},
         {dup, dup}},
        {"folders that differ in case are two folders", {{"D/a-.txt"}, {"d/a_.txt"}}, dropMarks, {"a.txt", "a.txt"}, {},
         {}},
        {"the same bytes", {{"a-.txt"}, {"a_.txt"}}, dropMarks, {"a.txt", "a.txt"}, {dup, dup}, {dup, dup}},
    };
    for (const bool folds : {false, true}) {
        std::vector<std::string> asked;
        // Answers in place of the disk and notes each folder it is asked about. Inside this loop
        // the name hides the helper function rule(), so masks have to be built before it, as the
        // rows are.
        const BatchRename::FoldsCase rule = [&](const std::string& folder) {
            asked.push_back(folder);
            return folds;
        };
        for (const Row& row : rows) {
            // Rows share one folder path, so without clearing, the second row would look as if it
            // had asked about that folder twice.
            asked.clear();
            std::vector<RenameItem> items = itemsIn("/nonexistent-folder", row.names);
            BatchRename::preview(items, row.rule, rule);
            const std::vector<Error>& errors = folds ? row.folding : row.keepingCase;
            ASSERT_EQ(items.size(), row.expected.size()) << row.what;
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(items[i].newName, row.expected[i]) << row.what << " #" << i;
                EXPECT_EQ(items[i].error, errors.empty() ? Error() : errors[i]) << row.what << " #" << i << " folds " << folds;
            }
            // Each folder is asked once, however many items it holds.
            EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size()) << row.what;
        }
    }
}

TEST(BatchRename, ValidName)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // The limit counts bytes and not characters: "é" takes two, so 254 letters plus "é" make 256
    // and fail, while 127 plus "é" make 129 and pass. The name with a zero byte is built with an
    // explicit length, since a plain literal would end at that byte and test "a" instead. Line
    // breaks outside ASCII (U+0085, U+2028, U+2029) are refused like "\n", but a stray byte such
    // as \xe9 is accepted.
    const std::vector<Case> cases = {
        {std::string(255, 'a'), true}, {std::string(256, 'a'), false}, {std::string(127, 'a') + "é", true},
        {std::string(254, 'a') + "é", false}, {"a:b", true}, {"12:30 notes.txt", true}, {"a/b", false}, {".", false}, {"..", false},
        {"", false}, {"   ", true}, {"...", true}, {std::string("a\0b", 3), false}, {"a\x01", false},
        {"a\x7f", false}, {"a\nb", false}, {"a\rb", false}, {"a\u0085b", false}, {"a\u2028b", false},
        {"a\u2029b", false}, {"tab\there", false}, {"caf\xe9", true}, {"été ☀", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchRename::validName(c.name), c.valid) << c.name;
}

// The disk cases run on each kind of volume this machine has: ext4 (/tmp) and tmpfs.
class BatchRenameDisk : public ::testing::TestWithParam<const char*> {
protected:
    // Owns the folder on disk. googletest builds a new fixture for each test, so every case starts
    // in an empty folder that is removed when the fixture is destroyed.
    std::unique_ptr<QTemporaryDir> dir;
    // The folder's path without a trailing slash; at() adds the slash.
    std::string root;

    void SetUp() override
    {
        dir = std::make_unique<QTemporaryDir>(QString::fromUtf8(GetParam()) + QStringLiteral("/tarvelo-rename-XXXXXX"));
        // A fatal failure in SetUp keeps the test body from running, so no case goes on with a
        // root that was never created.
        ASSERT_TRUE(dir->isValid());
        root = dir->path().toStdString();
    }
    // Runs even when a fatal assertion has left the test early. The hooks hold references to
    // locals of the test body, which are gone by then, so none may stay installed.
    void TearDown() override { FileOps::setHook({}); }

    std::string at(const std::string& name) const { return root + "/" + name; }
    // Returns the full path of the new file. A name may contain a slash, as in "d/a.txt", if the
    // folder already exists.
    std::string make(const std::string& name, const std::string& content)
    {
        writeFile(at(name), content);
        return at(name);
    }
    // "a.txt" and "b.txt", previewed to "n-a.txt" and "n-b.txt".
    std::vector<RenameItem> prefixedPair()
    {
        make("a.txt", "A");
        make("b.txt", "B");
        std::vector<RenameItem> list = items({"a.txt", "b.txt"});
        // "^" matches the empty spot before the first character, so the replacement is inserted
        // there and nothing is removed.
        BatchRename::preview(list, replaceRule("^", "n-"));
        return list;
    }
    // Gives "<missing>" for a file that cannot be opened, so a wrong listing shows up as a
    // readable mismatch and is not confused with an empty file.
    std::string read(const std::string& name) const
    {
        std::string out;
        FILE* f = std::fopen(at(name).c_str(), "rb");
        if (!f)
            return "<missing>";
        char buffer[256];
        size_t n;
        // fread returns 0 at the end of the file as well as on an error, so the loop ends in both
        // cases with what was read so far.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
        return out;
    }
    // "1.txt" and "2.txt", previewed to swap their names.
    std::vector<RenameItem> swappedPair()
    {
        make("1.txt", "one");
        make("2.txt", "two");
        std::vector<RenameItem> list = items({"1.txt", "2.txt"});
        // Counting down from 2 gives "2" to 1.txt and "1" to 2.txt. One digit is needed, as the
        // default width would produce "02" and no swap.
        BatchRename::preview(list, with(rule("[C]", "[E]"), [](RenameRule& r) {
            r.start = 2;
            r.step = -1;
            r.digits = 1;
        }));
        return list;
    }
    // Sorted by name so it can be compared with a fixed list. Hidden entries are included, so that
    // nothing left behind under a dot name goes unnoticed.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const QString& n : QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }
    // Marks each entry as a file; tests that rename folders build their items themselves.
    std::vector<RenameItem> items(const std::vector<std::string>& names)
    {
        std::vector<RenameItem> out;
        for (const std::string& n : names)
            out.emplace_back(at(n), false, Timestamp::now());
        return out;
    }
    // An exact-case regular expression on the base name, with the extension carried over by "[E]".
    // Find and replace are read as a pattern and a template, so special characters in them count.
    static RenameRule replaceRule(const char* find, const char* replace)
    {
        return with(rule("[N]", "[E]"), [&](RenameRule& r) {
            r.find = find;
            r.replace = replace;
            r.useRegex = true;
            r.ignoreCase = false;
        });
    }
};

TEST_P(BatchRenameDisk, ApplyRenamesAndLeavesNoTemporaryName)
{
    make("a.txt", "A");
    make("b.bin", "B");
    std::vector<RenameItem> list = items({"a.txt", "b.bin"});
    BatchRename::preview(list, rule("photo-[C]", "[E]"));
    // The return value is the number of items renamed, not of rename calls: a swap needs three
    // calls and still counts as 2.
    EXPECT_EQ(BatchRename::apply(list), 2);
    EXPECT_EQ(listing(), (std::vector<std::string>{"photo-01.txt", "photo-02.bin"}));
    EXPECT_EQ(read("photo-01.txt"), "A");

    // Nothing to do: 0 without a single rename.
    int calls = 0;
    // A hook returning 0 lets the operation go ahead, while any other value makes it fail with
    // that errno. Here it counts calls of every kind, so even a harmless detour through the file
    // layer would show.
    FileOps::setHook([&](FileOps::Call, const std::string&, int64_t) { ++calls; return 0; });
    std::vector<RenameItem> same = items({"photo-01.txt"});
    BatchRename::preview(same, rule("[N]", "[E]"));
    EXPECT_EQ(BatchRename::apply(same), 0);
    EXPECT_EQ(calls, 0);
}

// A stop asked for during a swap is taken once the swap is whole: nothing is
// left under a temporary name, the swap is reported as renamed, and the next
// swap does not begin.
TEST_P(BatchRenameDisk, AStopDuringASwapEndsAfterItAndSaysWhatWasRenamed)
{
    // Each file contains its own original name, so reading it later tells which file has arrived
    // there.
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        make(name, name);
    std::vector<RenameItem> list = items({"1.txt", "2.txt", "3.txt", "4.txt"});
    // Counting down from 4 maps 1 to 4, 2 to 3, 3 to 2 and 4 to 1: two independent swaps, which
    // leaves a point between them where a stop can be taken.
    BatchRename::preview(list, with(rule("[C]", "[E]"), [](RenameRule& r) {
        r.start = 4;
        r.step = -1;
        r.digits = 1;
    }));
    CancelToken stop;
    FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
        if (call == FileOps::Call::rename)
            stop.cancel(); // at the first move: 1.txt goes aside
        return 0;
    });
    // Kept outside the try block so that the hook is cleared and the folder inspected whether or
    // not the exception came.
    std::optional<BatchRename::Stopped> stopped;
    try {
        BatchRename::apply(list, &stop);
    } catch (const BatchRename::Stopped& e) {
        stopped = e;
    }
    FileOps::setHook({});
    ASSERT_TRUE(stopped) << "the stop was not taken";
    // Compared as a set, since the order in which a swap reports its two items is not part of the
    // check.
    EXPECT_EQ(std::set<std::string>(stopped->renamed.begin(), stopped->renamed.end()),
              (std::set<std::string>{at("1.txt"), at("4.txt")}));
    // The same four names are present before and after a swap, so the listing can only show that
    // no temporary name is left; the contents below tell which files moved.
    EXPECT_EQ(listing(), (std::vector<std::string>{"1.txt", "2.txt", "3.txt", "4.txt"}));
    EXPECT_EQ(read("1.txt"), "4.txt");
    EXPECT_EQ(read("4.txt"), "1.txt");
    EXPECT_EQ(read("2.txt"), "2.txt") << "the second swap began after the stop";
    EXPECT_EQ(read("3.txt"), "3.txt");
}

TEST_P(BatchRenameDisk, SwapAndCaseOnlyRenameRaiseNoExists)
{
    make("1.txt", "one");
    make("2.txt", "two");
    std::vector<RenameItem> swap = items({"1.txt", "2.txt"});
    // Each target is occupied at preview time, but by an item that leaves it in the same batch, so
    // neither may be reported as "exists".
    BatchRename::preview(swap, with(rule("[C]", "[E]"), [](RenameRule& r) {
        r.start = 2;
        r.step = -1;
        r.digits = 1;
    }));
    EXPECT_EQ(swap[0].newName, "2.txt");
    EXPECT_FALSE(swap[0].error);
    EXPECT_FALSE(swap[1].error);
    EXPECT_EQ(BatchRename::apply(swap), 2);
    EXPECT_EQ(read("1.txt"), "two");
    EXPECT_EQ(read("2.txt"), "one");

    make("readme.md", "R");
    std::vector<RenameItem> upper = items({"readme.md"});
    // caseMode 2 puts base and extension in upper case, giving a target that differs from the
    // item's own name in case alone.
    BatchRename::preview(upper, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 2; }));
    EXPECT_EQ(upper[0].newName, "README.MD");
    EXPECT_FALSE(upper[0].error);
    EXPECT_EQ(BatchRename::apply(upper), 1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"1.txt", "2.txt", "README.MD"}));
    EXPECT_EQ(read("README.MD"), "R");
}

TEST_P(BatchRenameDisk, ExistingEntriesAreNeverReplaced)
{
    // An unrelated file at the target.
    make("a.txt", "A");
    make("c.txt", "C");
    std::vector<RenameItem> list = items({"a.txt"});
    // Turns "a.txt" into "c.txt", which is taken by a file outside the batch.
    BatchRename::preview(list, replaceRule("a", "c"));
    EXPECT_EQ(list[0].error, Error("exists"));

    // A file whose name differs only in case is another file on this volume.
    make("b.txt", "b");
    make("B.TXT", "B");
    list = items({"b.txt"});
    BatchRename::preview(list, with(rule("[N]", "[E]"), [](RenameRule& r) { r.caseMode = 2; }));
    EXPECT_EQ(list[0].error, Error("exists"));

    // A hard link to the item under the target name is not the item's own entry.
    make("h.txt", "H");
    // Both names now share one inode. A check by device and inode alone would take k.txt for the
    // item itself and let the rename through.
    ASSERT_EQ(::link(at("h.txt").c_str(), at("k.txt").c_str()), 0);
    list = items({"h.txt"});
    BatchRename::preview(list, replaceRule("h", "k"));
    EXPECT_EQ(list[0].error, Error("exists"));

    // A dangling link counts as something.
    ASSERT_EQ(::symlink("nowhere", at("d.txt").c_str()), 0);
    make("e.txt", "E");
    list = items({"e.txt"});
    BatchRename::preview(list, replaceRule("e", "d"));
    EXPECT_EQ(list[0].error, Error("exists"));

    // A target that another item of the batch leaves is fine (1 -> 2, 2 -> 3).
    make("1.txt", "one");
    make("2.txt", "two");
    list = items({"1.txt", "2.txt"});
    // The items are listed in the order that would collide: 2.txt has to move to 3.txt before
    // 1.txt can take its place, so apply cannot simply follow the list.
    const RenameRule shift = with(rule("[C]", "[E]"), [](RenameRule& r) {
        r.start = 2;
        r.digits = 1;
    });
    BatchRename::preview(list, shift);
    EXPECT_FALSE(list[0].error);
    EXPECT_FALSE(list[1].error);
    EXPECT_EQ(BatchRename::apply(list), 2);
    // "one" has moved to 2.txt and "two" to 3.txt; any other order or a lost file changes the
    // joined text.
    EXPECT_EQ(read("2.txt") + read("3.txt"), "onetwo");

    // The entry found must be that item under that name: r.txt, a hard link to
    // q.txt, stays when q.txt leaves, so p.txt may not take its place.
    make("p.txt", "P");
    make("q.txt", "Q");
    ASSERT_EQ(::link(at("q.txt").c_str(), at("r.txt").c_str()), 0);
    std::vector<RenameItem> linked = items({"q.txt", "p.txt"});
    // One pattern gives two different names. For "q" the group matches and "$1r" becomes "qr"; for
    // "p" the group took no part and is empty, leaving "r". An empty group is no error, unlike a
    // template that names a group the pattern does not have.
    BatchRename::preview(linked, with(rule("[N]", "[E]"), [](RenameRule& r) {
        r.find = "^(q)|^p";
        r.replace = "$1r";
        r.useRegex = true;
    })); // q -> qr, p -> r
    EXPECT_EQ(linked[1].newName, "r.txt");
    EXPECT_FALSE(linked[0].error);
    EXPECT_EQ(linked[1].error, Error("exists"));
}

// Hard links are risky to rename onto each other: when both names lead to the same file, a plain
// POSIX rename reports success and does nothing. h2 therefore has to be out of the way before h1
// moves there, or the old name would stay behind while the call seemed to work.
TEST_P(BatchRenameDisk, HardLinksOfOneFileAreTwoEntries)
{
    make("h1", "H");
    ASSERT_EQ(::link(at("h1").c_str(), at("h2").c_str()), 0);
    std::vector<RenameItem> list = items({"h1", "h2"});
    BatchRename::preview(list, with(rule("h[C]", ""), [](RenameRule& r) {
        r.start = 2;
        r.digits = 1;
    })); // h1 -> h2, h2 -> h3
    EXPECT_EQ(list[0].newName, "h2");
    EXPECT_EQ(list[1].newName, "h3");
    EXPECT_FALSE(list[0].error);
    EXPECT_FALSE(list[1].error);
    EXPECT_EQ(BatchRename::apply(list), 2);
    // Exactly two names must remain. All links hold the same content, so the listing is the one
    // way to see that both moved.
    EXPECT_EQ(listing(), (std::vector<std::string>{"h2", "h3"}));

    // The other order: h2 -> h1 first, then h3 -> h2.
    std::vector<RenameItem> back = items({"h3", "h2"});
    BatchRename::preview(back, with(rule("h[C]", ""), [](RenameRule& r) {
        r.start = 2;
        r.step = -1;
        r.digits = 1;
    }));
    EXPECT_FALSE(back[0].error);
    EXPECT_FALSE(back[1].error);
    EXPECT_EQ(BatchRename::apply(back), 2);
    EXPECT_EQ(listing(), (std::vector<std::string>{"h1", "h2"}));
}

// Names with ":" and names that differ only in case stand beside the files
// being renamed: they take part, keep their names and block nothing.
TEST_P(BatchRenameDisk, ColonsAndCaseTwinsBesideTheRenamedFiles)
{
    for (const char* name : {"12:30 notes.txt", "x.txt", "X.TXT", "a.txt", "b.txt"})
        make(name, name);
    std::vector<RenameItem> list = items({"12:30 notes.txt", "a.txt", "b.txt", "x.txt", "X.TXT"});
    // The anchors limit the match to a base name of exactly "a" or "b", so the other three items
    // keep their names and the apply below counts 2.
    BatchRename::preview(list, with(rule("[N]", "[E]"), [](RenameRule& r) {
        r.find = "^([ab])$";
        r.replace = "new-$1";
        r.useRegex = true;
        r.ignoreCase = false;
    }));
    for (const RenameItem& item : list)
        EXPECT_FALSE(item.error) << item.path << " " << item.error.value_or("");
    EXPECT_EQ(BatchRename::apply(list), 2);
    EXPECT_EQ(listing(), (std::vector<std::string>{"12:30 notes.txt", "X.TXT", "new-a.txt", "new-b.txt", "x.txt"}));

    // A new name with ":" is taken too.
    list = items({"new-a.txt"});
    BatchRename::preview(list, rule("12:31 [N]", "[E]"));
    EXPECT_FALSE(list[0].error);
    EXPECT_EQ(BatchRename::apply(list), 1);
    // The content is still the very first name, which shows the same file went through both
    // renames.
    EXPECT_EQ(read("12:31 new-a.txt"), "a.txt");

    // This volume keeps case apart, and the preview reads that from it.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FolderCase::foldsAt(fd));
    ::close(fd);
}

TEST_P(BatchRenameDisk, TargetCreatedAfterThePreviewStopsAndUndoes)
{
    // Fixes the language to English while the test runs, because the messages below are compared
    // word for word.
    ScopedLanguage english(true);
    std::vector<RenameItem> list = prefixedPair();
    ASSERT_FALSE(list[0].error);
    // Takes the second target after the preview found it free, so the clash can be noticed no
    // earlier than in apply.
    make("n-b.txt", "late");
    try {
        BatchRename::apply(list);
        FAIL() << "no error";
    } catch (const BatchRename::Failure& e) {
        EXPECT_EQ(e.message, QStringLiteral("Already exists: n-b.txt"));
        // A taken target is reported in words of its own with no errno, unlike the failures
        // injected by a hook, where the code is the errno.
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.notRestored.empty());
    }
    // a.txt is back under its old name and the late file is untouched, so undoing must not remove
    // or replace what it did not put there.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt", "n-b.txt"}));
    EXPECT_EQ(read("n-b.txt"), "late");
}

TEST_P(BatchRenameDisk, AFailureAtAnyRenameUndoesEverything)
{
    // Three items; the first two swap places through one temporary name, so an
    // item reaches the name another one had before the undo has to put both back.
    // Renames: 1.txt aside, 2.txt -> 1.txt, aside -> 2.txt, 3.txt -> 0.txt.
    const int errors[] = {EACCES, EIO, EROFS, ENOSPC};
    for (int failingCall = 1; failingCall <= 4; ++failingCall) {
        SCOPED_TRACE("failing rename " + std::to_string(failingCall));
        const int error = errors[failingCall - 1];
        // The files are made anew in every round, because the round before removes them at its
        // end.
        make("1.txt", "one");
        make("2.txt", "two");
        make("3.txt", "three");
        std::vector<RenameItem> list = items({"1.txt", "2.txt", "3.txt"});
        BatchRename::preview(list, with(rule("[C]", "[E]"), [](RenameRule& r) {
            r.start = 2;
            r.step = -1;
            r.digits = 1;
        })); // 2, 1, 0
        int calls = 0;
        FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
            // The count moves on for renames alone, as && skips it for other calls. Renames made
            // by the undo come after the failing number, so they go through.
            return call == FileOps::Call::rename && ++calls == failingCall ? error : 0;
        });
        try {
            BatchRename::apply(list);
            // Records the failure without leaving the function, so the hook is still cleared and
            // the files are removed before the next round.
            ADD_FAILURE() << "no error";
        } catch (const BatchRename::Failure& e) {
            EXPECT_EQ(e.code, error);
            EXPECT_EQ(e.message, SysError::fromErrno(error).message);
            EXPECT_TRUE(e.notRestored.empty());
        }
        FileOps::setHook({});
        EXPECT_EQ(listing(), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
        // Joined contents prove that every file is back under its own name; the listing alone
        // would not notice two that had changed places.
        EXPECT_EQ(read("1.txt") + read("2.txt") + read("3.txt"), "onetwothree");
        for (const char* n : {"1.txt", "2.txt", "3.txt"})
            ::unlink(at(n).c_str());
    }
}

TEST_P(BatchRenameDisk, ATakenTemporaryNameIsReplacedByAFreshOne)
{
    std::vector<RenameItem> list = swappedPair();
    std::vector<std::string> targets;
    // Records the target of each rename. The first one fails with EEXIST, as if another file
    // already had the temporary name.
    FileOps::setHook([&](FileOps::Call call, const std::string& to, int64_t) {
        if (call != FileOps::Call::rename)
            return 0;
        targets.push_back(to);
        return targets.size() == 1 ? EEXIST : 0;
    });
    EXPECT_EQ(BatchRename::apply(list), 2);
    // The four are the refused temporary name, a second temporary name for 1.txt, then 2.txt to
    // 1.txt, then the temporary name to 2.txt.
    ASSERT_EQ(targets.size(), 4u); // two temporary names tried, then the swap
    EXPECT_NE(targets[0], targets[1]);
    EXPECT_NE(targets[1].find("/tarvelo-ren-"), std::string::npos);
    EXPECT_EQ(listing(), (std::vector<std::string>{"1.txt", "2.txt"}));
    EXPECT_EQ(read("1.txt") + read("2.txt"), "twoone");
}

TEST_P(BatchRenameDisk, AFailedUndoNamesWhereTheItemIs)
{
    ScopedLanguage english(true);
    {
        std::vector<RenameItem> list = prefixedPair();
        // Calls: 1 a -> n-a (done); 2 b fails; undo: 3 n-a back to a.txt fails.
        int calls = 0;
        // Lets the first rename succeed, then breaks both the second one and the undo that
        // follows. Two different error codes show which of them ends up in the message.
        FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
            if (call != FileOps::Call::rename)
                return 0;
            ++calls;
            return calls == 2 ? EIO : calls == 3 ? EACCES : 0;
        });
        try {
            BatchRename::apply(list);
            FAIL() << "no error";
        } catch (const BatchRename::Failure& e) {
            ASSERT_EQ(e.notRestored.size(), 1u);
            EXPECT_EQ(e.notRestored[0].path, at("a.txt"));
            EXPECT_EQ(e.notRestored[0].nowPath, at("n-a.txt"));
            // The message starts with the error that stopped the batch, EIO, and not with the one
            // that blocked the undo, EACCES. A line follows for the item that could not be put
            // back.
            EXPECT_EQ(e.message, SysError::fromErrno(EIO).message
                          + QStringLiteral("\n“a.txt” could not be put back and is now named “n-a.txt”."));
        }
        FileOps::setHook({});
        EXPECT_EQ(listing(), (std::vector<std::string>{"b.txt", "n-a.txt"}));
        ::unlink(at("b.txt").c_str());
        ::unlink(at("n-a.txt").c_str());
    }
    // A swap stopped while one item stands under its temporary name: the
    // message gives that name, which is where the item is.
    std::vector<RenameItem> swap = swappedPair();
    // Same numbering as above, but the first rename of a swap moves 1.txt to its temporary name,
    // so that name is where the failed undo leaves it.
    int calls = 0;
    FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
        if (call != FileOps::Call::rename)
            return 0;
        ++calls;
        return calls == 2 ? EIO : calls == 3 ? EACCES : 0; // 1.txt aside; 2.txt fails; the undo fails
    });
    try {
        BatchRename::apply(swap);
        FAIL() << "no error";
    } catch (const BatchRename::Failure& e) {
        // Cleared before the folder is read; the hook's work is done once apply has thrown.
        FileOps::setHook({});
        const std::vector<std::string> names = listing();
        ASSERT_EQ(names.size(), 2u);
        // Sorting puts "2.txt" ahead of the temporary name, since digits come before letters,
        // which leaves the second entry as the one set aside.
        EXPECT_EQ(names[0], "2.txt");
        const std::string aside = names[1];
        // A temporary name ends with the item's old name, so someone who finds it in the folder
        // can still tell what it was.
        EXPECT_TRUE(aside.starts_with(BatchRename::tempPrefix) && aside.ends_with("-1.txt")) << aside;
        EXPECT_EQ(read(aside), "one");
        ASSERT_EQ(e.notRestored.size(), 1u);
        EXPECT_EQ(e.notRestored[0].nowPath, at(aside));
        EXPECT_EQ(e.message, SysError::fromErrno(EIO).message + QStringLiteral("\n“1.txt” could not be put back and is now named “")
                                 + QString::fromStdString(aside) + QStringLiteral("”."));
    }
}

TEST_P(BatchRenameDisk, AnItemThatVanishedIsNamed)
{
    ScopedLanguage english(true);
    std::vector<RenameItem> list = prefixedPair();
    int calls = 0;
    FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
        // The second rename is the one for b.txt. The hook deletes the file and then returns 0, so
        // the real call runs and fails by itself and no error is injected.
        if (call == FileOps::Call::rename && ++calls == 2)
            ::unlink(at("b.txt").c_str()); // gone between the check and its rename
        return 0;
    });
    try {
        BatchRename::apply(list);
        FAIL() << "no error";
    } catch (const BatchRename::Failure& e) {
        EXPECT_EQ(e.message, QStringLiteral("“b.txt” is no longer there."));
        EXPECT_TRUE(e.notRestored.empty());
    }
    FileOps::setHook({});
    // a.txt had already been renamed at that point, so finding it under its old name shows that
    // the undo ran.
    EXPECT_EQ(listing(), std::vector<std::string>{"a.txt"});
}

// Covers both moments at which a folder's path can start to lead elsewhere. Before apply, the
// items no longer match what was previewed and nothing is renamed. During apply, the work goes on
// in the folder it began in, wherever that folder now lies. In neither case may the folder now
// found at the path be touched.
TEST_P(BatchRenameDisk, RenamesHappenInTheFolderPreviewedEvenWhenItsPathLeadsElsewhere)
{
    ScopedLanguage english(true);
    for (const bool duringApply : {false, true}) {
        SCOPED_TRACE(duringApply ? "swapped at the first rename" : "swapped after the preview");
        // Both folders hold files of the same names, so a rename that went to the wrong one would
        // succeed quietly. The content, which is the folder's name, tells them apart.
        for (const char* folder : {"d", "other"}) {
            ::mkdir(at(folder).c_str(), 0755);
            make(std::string(folder) + "/a.txt", folder);
            make(std::string(folder) + "/b.txt", folder);
        }
        std::vector<RenameItem> list = items({"d/a.txt", "d/b.txt"});
        BatchRename::preview(list, replaceRule("^", "n-"));
        // Moves the folder away and puts a link to "other" in its place, so "d/a.txt" now leads to
        // "other/a.txt".
        auto swap = [this] {
            ::rename(at("d").c_str(), at("d-moved").c_str());
            ::symlink(at("other").c_str(), at("d").c_str());
        };
        if (duringApply) {
            int calls = 0;
            FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
                // Runs the switch inside the first rename, when apply has finished its checks and
                // is about to change names. It happens once, as later calls count past 1.
                if (call == FileOps::Call::rename && ++calls == 1)
                    swap();
                return 0;
            });
            EXPECT_EQ(BatchRename::apply(list), 2);
            FileOps::setHook({});
            // Both renames, including the one begun after the switch, took effect in the folder
            // that was moved away.
            EXPECT_EQ(read("d-moved/n-a.txt") + read("d-moved/n-b.txt"), "dd");
        } else {
            swap();
            try {
                BatchRename::apply(list);
                ADD_FAILURE() << "no error";
            } catch (const BatchRename::Failure& e) {
                EXPECT_EQ(e.message, QStringLiteral("“a.txt” is no longer the item previewed: nothing was renamed."));
            }
            EXPECT_EQ(read("d-moved/a.txt") + read("d-moved/b.txt"), "dd");
        }
        EXPECT_EQ(read("other/a.txt") + read("other/b.txt"), "otherother");
        // The next round creates both folders again, so the real ones go first and then the link
        // that stands at "d".
        std::filesystem::remove_all(at("other"));
        std::filesystem::remove_all(at("d-moved"));
        ::unlink(at("d").c_str());
    }
}

// Reads a whole file by full path. A file that cannot be opened gives an empty string, unlike
// read(), which returns a marker.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of the folder by its content, with its name.
std::map<std::string, std::string> namesByContent(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        out[readAll(entry.path().string())] = entry.path().filename().string();
    return out;
}

TEST_P(BatchRenameDisk, ARenameKilledAtAnyRenameLeavesEveryItemVisibleInItsFolder)
{
    // Two items swap names, two shift along a chain (3 -> 4, 4 -> 5) and one
    // gets a new name: six renames in all, the swap's through one temporary name.
    struct Plan {
        const char* content;
        const char* oldName;
        const char* newName;
    };
    // The order matters below: the first entry is the half of the swap that is set aside, and the
    // recovery step takes its old and new names from there.
    const Plan plans[] = {{"one", "1.txt", "2.txt"},
                          {"two", "2.txt", "1.txt"},
                          {"three", "3.txt", "4.txt"},
                          {"four", "4.txt", "5.txt"},
                          {"note", "a.txt", "b.txt"}};
    // Three for the swap, two for the chain and one for the note.
    constexpr int renames = 6;
    // The extra round, number 7, never reaches its kill and has to end normally. Together with the
    // kill in round 6 it proves that the batch takes exactly six renames.
    for (int killAt = 1; killAt <= renames + 1; ++killAt) {
        SCOPED_TRACE("killed at rename " + std::to_string(killAt));
        std::vector<RenameItem> list;
        for (const Plan& p : plans) {
            make(p.oldName, p.content);
            list.emplace_back(at(p.oldName), false, Timestamp::now());
        }
        // No single mask yields these five targets, so the preview runs with a rule that changes
        // nothing and the new names are then set by hand.
        BatchRename::preview(list, rule("[N]", "[E]"));
        for (size_t i = 0; i < list.size(); ++i) {
            const std::optional<Sys::Stat> st = Sys::stat(list[i].path);
            ASSERT_TRUE(st);
            list[i].newName = plans[i].newName;
            // Device and inode are filled in from the file as it is now, so that apply can
            // recognise the item as the one meant.
            list[i].identityKnown = true;
            list[i].dev = st->dev;
            list[i].ino = st->ino;
        }
        // Apply runs in a child process, so SIGKILL ends that one alone and the parent can look at
        // what is left on disk. The hook is installed in the child's copy and never reaches the
        // parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int calls = 0;
            FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
                // The hook runs before the rename itself, so killing at number n leaves n - 1
                // renames done. SIGKILL cannot be caught, which rules out any undo or cleanup.
                if (call == FileOps::Call::rename && ++calls == killAt)
                    ::kill(::getpid(), SIGKILL);
                return 0;
            });
            try {
                // The child leaves through _exit in either case, so it runs no destructors; a
                // normal exit path could delete the temporary folder that the parent still needs.
                BatchRename::apply(list);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (killAt <= renames)
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // Every item is in the folder under a visible name: its old one, its new
        // one or, for one item of the swap at most, a temporary name that holds
        // its old one.
        const std::map<std::string, std::string> names = namesByContent(root);
        // Five different contents must still be found, so no item was lost or overwritten at the
        // moment of the kill.
        ASSERT_EQ(names.size(), std::size(plans));
        std::vector<std::string> aside;
        for (const Plan& p : plans) {
            const std::string name = names.at(p.content);
            if (name == p.oldName || name == p.newName)
                continue;
            EXPECT_TRUE(name.starts_with(BatchRename::tempPrefix) && name.ends_with(std::string("-") + p.oldName))
                << p.content << " lies under " << name;
            aside.push_back(name);
        }
        // The chain and the plain rename need no temporary name, so at most one half of the swap
        // can be caught under one.
        EXPECT_LE(aside.size(), 1u);
        // A next batch rename of the item aside gives it its old name, or its
        // new one when the other item of the swap has taken the old one.
        if (!aside.empty()) {
            std::vector<RenameItem> again = items(aside);
            // If the kill came before 2.txt moved to 1.txt, the name 1.txt is free and the item
            // can go back to it. If it came after, 1.txt is taken and the item goes on to 2.txt,
            // which has been vacated.
            const bool oldTaken = std::filesystem::exists(at(plans[0].oldName));
            const std::string wanted = oldTaken ? plans[0].newName : plans[0].oldName;
            // The pattern covers the whole base name, such as the prefix, eight hex digits and
            // "-1", and replaces it with "1" or "2". The extension comes from "[E]", so the first
            // character of the wanted name is enough.
            BatchRename::preview(again, replaceRule("^tarvelo-ren-[0-9A-F]{8}-.*$", wanted.substr(0, 1).c_str()));
            EXPECT_FALSE(again[0].error);
            EXPECT_EQ(again[0].newName, wanted);
            EXPECT_EQ(BatchRename::apply(again), 1);
        }
        const std::map<std::string, std::string> after = namesByContent(root);
        for (const Plan& p : plans) {
            const std::string name = after.at(p.content);
            EXPECT_TRUE(name == p.oldName || name == p.newName) << p.content << " lies under " << name;
        }
        // Removes every file along with the folder and puts an empty one at the same path, so that
        // the next round does not meet names from this one.
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
    }
}

// A folder the user may rename but not write into (their own, read-only; or
// another user's, in a folder the user may write to) is renamed in place, and
// two of them swap names: nothing is ever moved out of its folder.
TEST_P(BatchRenameDisk, FoldersThatCannotBeWrittenIntoAreRenamedInPlace)
{
    // Root is not held back by permission bits, so under root the folders are handed to another
    // user. That also makes the third case possible: a folder that belongs to someone else.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    const std::vector<std::string> folders = asRoot ? std::vector<std::string>{"mine", "ours", "theirs"}
                                                    : std::vector<std::string>{"mine", "ours"};
    for (const std::string& folder : folders) {
        ASSERT_EQ(::mkdir(at(folder).c_str(), 0755), 0);
        // Written before write permission is taken away. The file holds the folder's original
        // name, so it shows later which folder was moved where.
        writeFile(at(folder + "/inside"), folder);
        if (asRoot && folder != "theirs") {
            ASSERT_EQ(::chown(at(folder).c_str(), 65534, 65534), 0);
        }
        // Without write permission, a folder can be renamed within its parent, but moving it into
        // a different parent is refused, because its ".." entry would have to change. A swap that
        // parked a folder elsewhere would therefore fail here.
        ASSERT_EQ(::chmod(at(folder).c_str(), 0555), 0);
    }
    // mine -> ours and ours -> mine (a swap), theirs (root's) -> theirs-2.
    const int result = runAsNobody([&] {
        std::vector<RenameItem> list;
        for (const std::string& folder : folders)
            list.emplace_back(at(folder), true, Timestamp::now());
        for (RenameItem& item : list) {
            const std::string name = Sys::lastComponent(item.path);
            // Set by hand, since the swap and the third folder's new name do not follow from one
            // mask. The identity is filled in as well, because the items did not go through a
            // preview.
            item.newName = name == "mine" ? "ours" : name == "ours" ? "mine" : "theirs-2";
            const std::optional<Sys::Stat> st = Sys::stat(item.path);
            if (!st)
                return 2;
            item.identityKnown = true;
            item.dev = st->dev;
            item.ino = st->ino;
        }
        try {
            return BatchRename::apply(list) == int64_t(folders.size()) ? 0 : 3;
        } catch (const BatchRename::Failure& e) {
            // The number alone does not say what went wrong, so the message is printed before the
            // code is returned.
            std::fprintf(stderr, "%s\n", e.message.toUtf8().constData());
            return 4;
        }
    });
    EXPECT_EQ(result, 0);
    // The folders have swapped names and their contents went along: "ours" now holds the file
    // written as "mine".
    EXPECT_EQ(readAll(at("ours/inside")), "mine");
    EXPECT_EQ(readAll(at("mine/inside")), "ours");
    if (asRoot) {
        EXPECT_EQ(readAll(at("theirs-2/inside")), "theirs");
    }
    // Gives write permission back, as the files inside could not otherwise be deleted with the
    // temporary folder when the test runs as an ordinary user.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        ::chmod(entry.path().c_str(), 0755);
}

// Every disk case runs once for each of these paths. A path added here has to lie on a volume that
// keeps case apart, since several cases create names such as "b.txt" and "B.TXT" side by side, and
// it has to support hard links.
INSTANTIATE_TEST_SUITE_P(Volumes, BatchRenameDisk, ::testing::Values("/tmp", "/dev/shm"));

} // namespace
