// The administrator line: its exact text, hostile names, and how a run reports.
#include "TransferTestSupport.h"
#include "transfer/AdminTransfer.h"

#include <system_error>

using namespace transfertest;

namespace {
// Swaps the launcher for one scope, so that an assertion that leaves the test early cannot pass it
// on to the next test. The destructor sets an empty launcher rather than the previous one, so
// these objects must not be nested.
struct ScopedLauncher {
    explicit ScopedLauncher(const QStringList& launcher) { AdminTransfer::setLauncherForTesting(launcher); }
    ~ScopedLauncher() { AdminTransfer::setLauncherForTesting({}); }
};
// Runs the line directly as the current user, with no request for rights. The script is added
// after these words and so becomes the argument of -c.
const QStringList plainShell{QStringLiteral("/bin/sh"), QStringLiteral("-c")};
} // namespace

TEST(AdminTransfer, ScriptText)
{
    EXPECT_EQ(AdminTransfer::script({}), QString());
    // A quote inside a name closes the quoting, adds an escaped quote and opens it again: l'x
    // becomes 'l'\''x'. The -T makes the destination the target itself, even when it is an
    // existing folder.
    EXPECT_EQ(AdminTransfer::script({{"copy", "/a/l'x", "/b/y z"}, {"move", "/c", "/d"}}),
              QStringLiteral("/bin/cp -Rp -T -- '/a/l'\\''x' '/b/y z' ; /bin/mv -f -T -- '/c' '/d'"));
    // mkdir uses only the destination, and an unknown operation is written as a copy. The names -s
    // and -d stay operands because of the -- before them.
    EXPECT_EQ(AdminTransfer::script({{"mkdir", "", "/new dir"}, {"other", "-s", "-d"}}),
              QStringLiteral("/bin/mkdir -p -- '/new dir' ; /bin/cp -Rp -T -- '-s' '-d'"));
}

TEST(AdminTransfer, IsPermission)
{
    // As Linux errno values, 1 is EPERM and 13 is EACCES, the two refusals that more rights can
    // lift; 2 is ENOENT, which they cannot.
    EXPECT_TRUE(AdminTransfer::isPermission(SysError(QStringLiteral("x"), 1)));
    EXPECT_TRUE(AdminTransfer::isPermission(SysError(QStringLiteral("x"), 13)));
    EXPECT_FALSE(AdminTransfer::isPermission(SysError(QStringLiteral("x"), 2)));
    EXPECT_FALSE(AdminTransfer::isPermission(SysError(QStringLiteral("x"), 0)));
    EXPECT_FALSE(AdminTransfer::isPermission(CancelledError()));
    // A standard exception with the same error code is recognised as well, not just SysError.
    EXPECT_TRUE(AdminTransfer::isPermission(std::system_error(EACCES, std::generic_category())));
    EXPECT_FALSE(AdminTransfer::isPermission(std::system_error(ENOENT, std::generic_category())));
}

TEST(AdminTransfer, HostileNamesLandUnchanged)
{
    Scratch s;
    makeDirs(s.path("src"));
    makeDirs(s.path("dst"));
    // Most of these mean something to a shell if the quoting slips: substitutions, a separator, a
    // wildcard, a line break. The two touch commands would leave a file named pwned as evidence.
    const std::vector<std::string> names = {"it's",   "$(touch pwned)", "new\nline", "-rf",       "back\\slash",
                                            "dq\"x", "`touch pwned`",  "semi;colon", "sp ace *", "caf\xc3\xa9"};
    std::vector<DeniedEntry> entries;
    for (size_t i = 0; i < names.size(); ++i) {
        writeFile(s.path("src/" + names[i]), "content " + std::to_string(i));
        // Even positions are copied and odd ones moved, so both commands meet difficult names:
        // "it's" at 0 keeps its source, "$(touch pwned)" at 1 loses it.
        entries.push_back({i % 2 ? "move" : "copy", s.path("src/" + names[i]), s.path("dst/" + names[i])});
    }
    ASSERT_EQ(0, ::mkdir(s.path("src/folder 'q'").c_str(), 0755));
    writeFile(s.path("src/folder 'q'/inside"), "inside");
    entries.push_back({"copy", s.path("src/folder 'q'"), s.path("dst/folder 'q'")});
    // Two missing levels at once, which works only because mkdir is given -p.
    entries.push_back({"mkdir", "", s.path("dst/made $(x)/deep")});

    ScopedLauncher launcher(plainShell);
    // No value means success; otherwise the value is the message to show.
    const std::optional<QString> result = AdminTransfer::run(entries);
    EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readFile(s.path("dst/" + names[i])), "content " + std::to_string(i)) << names[i];
        EXPECT_EQ(exists(s.path("src/" + names[i])), i % 2 == 0) << names[i];
    }
    EXPECT_EQ(readFile(s.path("dst/folder 'q'/inside")), "inside");
    EXPECT_TRUE(Sys::stat(s.path("dst/made $(x)/deep"))->isDir);
    // A relative path, looked up in the working directory, where a touch started by the shell
    // could have left its file; the next line looks in the scratch folder.
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists(s.path("pwned")));
}

TEST(AdminTransfer, AnyFailedCommandFailsTheRun)
{
    Scratch s;
    writeFile(s.path("good"), "g");
    ScopedLauncher launcher(plainShell);
    // The failing command comes first: with " ; " alone only the last one would count.
    const std::optional<QString> result = AdminTransfer::run(
        {{"copy", s.path("missing"), s.path("x")}, {"copy", s.path("good"), s.path("copied")}});
    ASSERT_TRUE(result.has_value());
    // The message must carry enough of the command's own error to name the file concerned.
    EXPECT_TRUE(result->contains(QStringLiteral("missing"))) << result->toStdString();
    EXPECT_EQ(readFile(s.path("copied")), "g") << "the other commands still run";
}

TEST(AdminTransfer, LauncherOutcomes)
{
    // This folder is never made: the first two launchers exit without running the script, and the
    // third cannot start.
    const std::vector<DeniedEntry> entries = {{"mkdir", "", "/nonexistent-tarvelo-dir/x"}};
    {
        // The shell runs only "exit 126". The next word becomes its $0 and the script a mere
        // parameter, so run() sees the exit code alone. pkexec uses 126 when the user dismisses
        // the password dialog, hence the cancelled message.
        ScopedLauncher launcher({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 126"),
                                 QStringLiteral("sh")});
        EXPECT_EQ(AdminTransfer::run(entries), std::optional<QString>(QStringLiteral("Annulé.")));
    }
    {
        // pkexec returns 127 when authorisation is not obtained, which must read as missing
        // administrator rights and not as a cancellation.
        ScopedLauncher launcher({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 127"),
                                 QStringLiteral("sh")});
        const auto result = AdminTransfer::run(entries);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->contains(QStringLiteral("droits administrateur")));
    }
    {
        // A launcher that cannot be started must still give a message, and one that names the
        // program.
        ScopedLauncher launcher({QStringLiteral("/nonexistent/pkexec")});
        const auto result = AdminTransfer::run(entries);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->contains(QStringLiteral("pkexec")));
    }
    EXPECT_FALSE(AdminTransfer::run({}).has_value()) << "nothing to redo is no failure";
}

TEST(AdminTransfer, NamesThatAreNotUtf8ReachTheCommandByteForByte)
{
    // Two names a text conversion would merge: a 0xFF byte, and the replacement
    // character U+FFFD that a lossy decoding would turn it into.
    Scratch s;
    makeDirs(s.path("src"));
    makeDirs(s.path("dst"));
    // The first name is three bytes long and the second five, as EF BF BD is U+FFFD in UTF-8.
    const std::string raw = "r\xFFw", replaced = "r\xEF\xBF\xBDw";
    writeFile(s.path("src/" + raw), "the raw-byte file");
    // Acts as a decoy: if the raw name were converted on the way, the copy would pick up this file
    // and its different content.
    writeFile(s.path("src/" + replaced), "the other file");
    ScopedLauncher launcher(plainShell);
    const std::optional<QString> result = AdminTransfer::run(
        {{"copy", s.path("src/" + raw), s.path("dst/" + raw)}, {"mkdir", "", s.path("dst/made\xFE")}});
    EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
    // The whole folder is compared, so a wrongly converted name would show up as an unexpected
    // entry. In this listing a folder ends in a slash and has empty content.
    EXPECT_EQ(tree(s.path("dst")), (std::map<std::string, std::string>{{raw, "the raw-byte file"},
                                                                       {"made\xFE/", ""}}));
    // Checks the bytes of the script directly, without relying on what the shell or the file
    // system does with them.
    EXPECT_NE(AdminTransfer::scriptBytes({{"copy", raw, raw}}), AdminTransfer::scriptBytes({{"copy", replaced, replaced}}));
}

TEST(AdminTransfer, AnExistingFolderOfTheSameNameIsTheTargetNotAFolderToGoInto)
{
    // A refused folder is redone onto its own destination path: when that folder
    // already exists, the copy merges into it and the move takes its (empty) place,
    // never making dst/name/name.
    struct Case {
        const char* op;
        bool destinationEmpty;
        std::map<std::string, std::string> expected;
    };
    // There is no case for a move onto a folder with content, because mv -T does not replace a
    // folder that is not empty.
    const std::vector<Case> cases = {
        {"copy", false, {{"inside", "new"}, {"kept", "old"}}},
        {"copy", true, {{"inside", "new"}}},
        {"move", true, {{"inside", "new"}}},
    };
    for (const Case& c : cases) {
        // Fresh folders for each case, since a move takes the source away.
        Scratch s;
        makeDirs(s.path("src/folder"));
        makeDirs(s.path("dst/folder"));
        writeFile(s.path("src/folder/inside"), "new");
        if (!c.destinationEmpty)
            writeFile(s.path("dst/folder/kept"), "old");
        ScopedLauncher launcher(plainShell);
        const std::optional<QString> result = AdminTransfer::run({{c.op, s.path("src/folder"), s.path("dst/folder")}});
        EXPECT_FALSE(result.has_value()) << c.op << ": " << result.value_or(QString()).toStdString();
        // Going into the existing folder would list "folder/inside" here instead of "inside".
        EXPECT_EQ(tree(s.path("dst/folder")), c.expected) << c.op;
        // The source must survive a copy and be gone after a move.
        EXPECT_EQ(exists(s.path("src/folder")), std::string(c.op) == "copy") << c.op;
    }
}
