#include "support/EventWait.h"
#include "terminal/Pty.h"
#include "core/LocalZone.h"

#include "support/Fixtures.h"
#include "support/ScopedState.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

namespace {

// Runs the event loop until `done` holds; false after `ms` (a guard against a
// hang, not a measure of speed).
bool waitFor(const std::function<bool()>& done, int ms = 20000) { return waitForEvents(done, ms); }

// A started Pty with everything it reports recorded.
struct Session {
    std::unique_ptr<Pty> pty;
    std::string output;
    std::string events;  // "d" per chunk, "x" per exit

    explicit Session(const std::vector<std::string>& argv, const std::string& cwd = "/")
        : pty(Pty::start(argv, cwd, 24, 80))
    {
        if (!pty)
            return;
        pty->onData = [this](std::string_view chunk) {
            output.append(chunk);
            events += 'd';
        };
        pty->onExit = [this] { events += 'x'; };
    }

    bool exited() const { return events.find('x') != std::string::npos; }
    bool waitExit() { return waitFor([this] { return exited(); }); }
};

bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::set<std::string> outputLines(const std::string& output)
{
    std::set<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.insert(line);
    }
    return lines;
}

} // namespace

TEST(Pty, EmptyArgumentListGivesNothing)
{
    EXPECT_EQ(Pty::start({}, "/", 24, 80), nullptr);
}

TEST(Pty, OutputArrivesThenTheExit)
{
    Session s({"/bin/echo", "bonjour-pty"});
    ASSERT_NE(s.pty, nullptr);
    EXPECT_GE(s.pty->master(), 0);
    EXPECT_GT(s.pty->pid(), 0);
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.output, "bonjour-pty\r\n");
    // One exit, after the last chunk, and nothing after it.
    EXPECT_EQ(s.events.back(), 'x');
    EXPECT_EQ(s.events.find('x'), s.events.size() - 1);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(s.events.find('x'), s.events.size() - 1);
    // The descriptor stays open until close().
    EXPECT_GE(s.pty->master(), 0);
    s.pty->close();
    EXPECT_EQ(s.pty->master(), -1);
    EXPECT_EQ(s.pty->pid(), 0);
}

TEST(Pty, ChildEnvironment)
{
    struct Case {
        const char* name;
        std::optional<std::string> lang;  // in our environment
        std::string expected;             // in the child's
    };
    const Case cases[] = {
        {"inherited LANG", "de_DE.UTF-8", "de_DE.UTF-8"},
        {"inherited empty LANG", "", ""},
        {"no LANG", std::nullopt, Pty::defaultLang()},
    };
    ScopedEnv term("TERM", "dumb");
    ScopedEnv colour("COLORTERM", "no");
    ScopedEnv mine("TARVELO_PTY_TEST", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv lang("LANG", c.lang ? std::optional(QByteArray::fromStdString(*c.lang)) : std::nullopt);
        Session s({"/usr/bin/env"});
        ASSERT_NE(s.pty, nullptr);
        ASSERT_TRUE(s.waitExit());
        const std::set<std::string> lines = outputLines(s.output);
        EXPECT_TRUE(lines.count("TERM=xterm-256color"));
        EXPECT_TRUE(lines.count("COLORTERM=truecolor"));
        EXPECT_TRUE(lines.count("TARVELO_PTY_TEST=kept"));
        EXPECT_TRUE(lines.count("LANG=" + c.expected)) << s.output;
    }
}

// The zone the program names for itself in TZ stays its own: the shell gets
// the user's TZ, or none when the user had none.
TEST(Pty, ThePinnedTimeZoneIsNotPassedOn)
{
    {
        ScopedEnv tz("TZ", "Europe/Paris");
        LocalZone::pin();
        EXPECT_STREQ(getenv("TZ"), "Europe/Paris");
        Session s({"/usr/bin/env"});
        ASSERT_NE(s.pty, nullptr);
        ASSERT_TRUE(s.waitExit());
        EXPECT_TRUE(outputLines(s.output).count("TZ=Europe/Paris")) << s.output;
    }
    ScopedEnv tz("TZ", std::nullopt);
    LocalZone::pin();
    EXPECT_STREQ(getenv("TZ"), ":/etc/localtime");
    Session s({"/usr/bin/env"});
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    for (const std::string& line : outputLines(s.output))
        EXPECT_NE(line.rfind("TZ=", 0), 0u) << line;
}

TEST(Pty, DefaultLangIsAnInstalledLocale)
{
    const std::string lang = Pty::defaultLang();
    EXPECT_TRUE(lang == "fr_FR.UTF-8" || lang == "C.UTF-8");
    locale_t l = newlocale(LC_ALL_MASK, lang.c_str(), locale_t(nullptr));
    EXPECT_NE(l, locale_t(nullptr));
    if (l)
        freelocale(l);
}

TEST(Pty, DefaultShellFollowsShellVariable)
{
    {
        ScopedEnv shell("SHELL", "/bin/bash");
        EXPECT_EQ(Pty::defaultShell(), "/bin/bash");
    }
    ScopedEnv shell("SHELL", std::nullopt);
    const std::string fallback = Pty::defaultShell();
    EXPECT_FALSE(fallback.empty());
    EXPECT_EQ(fallback.front(), '/');
}

TEST(Pty, ProgramsThatCannotRunEndWithoutOutput)
{
    TempDir dir;
    // Not looked up in PATH: a bare name is relative to the starting folder.
    for (const std::string& program : {std::string("echo"), std::string("/no/such/program"), dir.path()}) {
        SCOPED_TRACE(program);
        Session s({program, "x"}, dir.path());
        ASSERT_NE(s.pty, nullptr);
        ASSERT_TRUE(s.waitExit());
        EXPECT_EQ(s.output, "");
        EXPECT_EQ(s.events, "x");
    }
}

TEST(Pty, BareNameRunsFromTheStartingFolder)
{
    TempDir dir;
    writeFile(dir.file("hello.sh"), "#!/bin/sh\necho \"hello from $(pwd) $1\"\n");
    ::chmod(dir.file("hello.sh").c_str(), 0755);
    Session s({"hello.sh", "arg"}, dir.path());
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    EXPECT_EQ(s.output, "hello from " + dir.path() + " arg\r\n");
}

TEST(Pty, MissingStartingFolderStartsInTheInheritedOne)
{
    Session s({"/bin/pwd"}, "/no/such/folder");
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(s.output, std::string(here) + "\r\n");
}

TEST(Pty, NoDescriptorLeaksIntoTheChild)
{
    // Descriptors that other code left inheritable must not reach the program.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int copy = ::dup(0);
    Session s({"/bin/ls", "-1", "/proc/self/fd"});
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(copy);
    // 0, 1 and 2 are the terminal; 3 is the folder ls is reading.
    EXPECT_EQ(outputLines(s.output), (std::set<std::string>{"0", "1", "2", "3"})) << s.output;
    EXPECT_TRUE(::fcntl(s.pty->master(), F_GETFD) & FD_CLOEXEC);
}

TEST(Pty, TerminalHasTheSizeAndUtf8Input)
{
    Session s({"/bin/stty", "-a"});
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    EXPECT_NE(s.output.find("rows 24; columns 80"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find(" iutf8"), std::string::npos) << s.output;
    EXPECT_EQ(s.output.find("-iutf8"), std::string::npos) << s.output;
}

TEST(Pty, CloseLeavesNoZombieAndNeverReportsExit)
{
    Session s({"/bin/sleep", "30"});
    ASSERT_NE(s.pty, nullptr);
    const pid_t pid = s.pty->pid();
    s.pty->close();
    EXPECT_EQ(s.pty->pid(), 0);
    EXPECT_EQ(s.pty->master(), -1);
    // Reaped once it has exited, without close() waiting for it.
    EXPECT_TRUE(waitFor([pid] { return processGone(pid); }));
    s.pty->close();  // a second close signals and closes nothing
    s.pty.reset();
    waitFor([] { return false; }, 100);
    EXPECT_EQ(s.events.find('x'), std::string::npos);
}

TEST(Pty, ChildIgnoringHangupIsReapedWhenItEnds)
{
    Session s({"/bin/sh", "-c", "trap '' HUP; sleep 0.5"});
    ASSERT_NE(s.pty, nullptr);
    const pid_t pid = s.pty->pid();
    waitFor([] { return false; }, 100);  // let the shell set its trap
    s.pty.reset();                       // releasing the Pty closes it
    EXPECT_FALSE(processGone(pid));
    EXPECT_TRUE(waitFor([pid] { return processGone(pid); }));
}

TEST(Pty, CloseAfterTheExitSignalsNothing)
{
    Session s({"/bin/true"});
    ASSERT_NE(s.pty, nullptr);
    ASSERT_TRUE(s.waitExit());
    waitFor([&] { return s.pty->pid() == 0; }, 100);
    s.pty->close();
    EXPECT_EQ(s.pty->pid(), 0);
    s.pty->write("dropped");  // closed: dropped without a fault
    EXPECT_EQ(s.pty->pendingWrite(), 0u);
}

TEST(Pty, CallbackMayDestroyThePty)
{
    Session s({"/bin/echo", "bye"});
    ASSERT_NE(s.pty, nullptr);
    const pid_t pid = s.pty->pid();
    bool called = false;
    s.pty->onData = [&](std::string_view) {
        called = true;
        s.pty.reset();
    };
    EXPECT_TRUE(waitFor([&] { return called; }));
    EXPECT_EQ(s.pty, nullptr);
    EXPECT_TRUE(waitFor([pid] { return processGone(pid); }));
}

TEST(Pty, LargeWriteToAChildThatWritesBackDoesNotBlock)
{
    // cat writes back every line it reads, and the terminal echoes it too: a
    // write that insisted on finishing before returning would wait for a child
    // that is itself waiting for us to read its output.
    std::string paste;
    const std::string line = std::string(63, 'x') + "\n";
    while (paste.size() + line.size() < (size_t(1) << 20) - 32)
        paste += line;
    paste += "END-OF-PASTE\n";
    const size_t sent = paste.size() + size_t(std::count(paste.begin(), paste.end(), '\n'));  // LF comes back as CR LF

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        size_t copies;  // of the paste that come back
    };
    const Case cases[] = {
        {"echo off", {"/bin/sh", "-c", "stty -echo && echo READY && exec cat"}, 1},
        {"echo on", {"/bin/cat"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.argv);
        ASSERT_NE(s.pty, nullptr);
        if (c.copies == 1) {
            ASSERT_TRUE(waitFor([&] { return s.output.find("READY\r\n") != std::string::npos; }));
            s.output.clear();
        }

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);

        s.pty->write(paste);
        EXPECT_GT(s.pty->pendingWrite(), 0u) << "the rest waits for the terminal, the caller does not";

        if (c.copies == 1) {
            ASSERT_TRUE(waitFor([&] { return s.output.size() >= sent; }, 60000)) << "got " << s.output.size();
            EXPECT_EQ(s.output.size(), sent);
            EXPECT_EQ(s.output.substr(s.output.size() - 14), "END-OF-PASTE\r\n");
        } else {
            // The echo and cat's copy interleave anywhere, and the kernel may
            // drop echoes while output is congested: what is certain is that
            // every byte went in and the last line came back.
            ASSERT_TRUE(waitFor([&] { return s.pty->pendingWrite() == 0 && s.output.find('P') != std::string::npos; },
                                60000));
        }
        EXPECT_GT(ticks, 0) << "the event loop ran during the transfer";
        EXPECT_EQ(s.pty->pendingWrite(), 0u);
    }
}

TEST(Pty, AFailedExecIsToldApartFromAProgramThatEnds)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> argv;
        int error;
    };
    const Case cases[] = {
        {{"/no/such/program"}, ENOENT},
        {{dir.path()}, EACCES},
        {{"/bin/sh", "-c", "exit 127"}, 0},
        {{"/bin/true"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.front());
        Session s(c.argv, dir.path());
        ASSERT_NE(s.pty, nullptr);
        ASSERT_TRUE(s.waitExit());
        EXPECT_EQ(s.pty->execError(), c.error);
    }
}
