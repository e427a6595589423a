// GIO's headers come first: Qt's "signals" keyword would break them.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "app/extras/DesktopLaunch.h"
#include "app/extras/DoubleClick.h"
#include "app/extras/LoginItem.h"
#include "support/EventWait.h"
#include "support/ScopedSettings.h"
#include "support/ScopedState.h"
#include "core/Settings.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

using W = DesktopLaunch::Window;

TEST(DesktopLaunch, HitTestTakesTheTopmostVisibleWindowUnderThePoint)
{
    // The fields are the frame, whether it is a desktop window, and the opacity, where nullopt
    // means that the window states none and counts as opaque.
    const W desktop{QRect(0, 0, 1400, 900), true, std::nullopt};
    const W editor{QRect(100, 100, 400, 300), false, std::nullopt};
    const W clear{QRect(600, 100, 200, 200), false, 0.0};
    // The opacity of 0.01 sits just above zero, to show that only a window with none at all lets
    // the point through.
    const W faint{QRect(900, 100, 200, 200), false, 0.01};
    const W glass{QRect(600, 400, 200, 200), true, 0.0};
    struct Case {
        std::vector<W> list;
        QPoint at;
        bool desktop;
    };
    // Lists run from front to back. The editor starts at 100,100 and is 400 by 300, so its last
    // pixel is 499,399 and 500,400 already belongs to the desktop behind it.
    const Case cases[] = {
        {{editor, desktop}, {50, 50}, true},          // empty desktop area
        {{editor, desktop}, {150, 150}, false},       // inside an ordinary window
        {{editor, desktop}, {499, 399}, false},       // last pixel of the window
        {{editor, desktop}, {500, 400}, true},        // first pixel past it
        {{clear, desktop}, {650, 150}, true},         // a fully transparent window is passed over
        {{faint, desktop}, {950, 150}, false},        // a faint one is not
        {{glass, editor}, {650, 450}, false},         // a transparent desktop is passed over too
        {{desktop, editor}, {150, 150}, true},        // the front-most window decides
        {{}, {10, 10}, false},                        // no window list
        {{editor}, {1000, 800}, false},               // nothing under the point
        {{desktop}, {1400, 900}, false},              // just outside the desktop
    };
    for (const Case& k : cases)
        EXPECT_EQ(DesktopLaunch::isDesktop(k.list, k.at), k.desktop) << k.at.x() << "," << k.at.y();
}

TEST(DesktopLaunch, DoubleClickDecisionFollowsTheClock)
{
    // The count is what press() should return for this press: 1 starts a new series, 2 is a double
    // click, 3 a triple.
    struct Press {
        std::uint32_t time;
        QPoint at;
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    const QPoint p(200, 200);
    // The interval is inclusive: 1400 - 1000 = 400 still counts, 401 does not. Times are unsigned
    // 32-bit, so 0x40 - 0xffffff00 wraps to 0x140, or 320, and is a double click, while 4900 -
    // 5000 wraps to a huge gap and starts over. The distance of 4 is no plain limit per axis,
    // since a move of 3 on both is already too far.
    const Case cases[] = {
        {"two quick presses", {{1000, p, 1}, {1300, p, 2}}},
        {"at the interval", {{1000, p, 1}, {1400, p, 2}}},
        {"one past the interval", {{1000, p, 1}, {1401, p, 1}}},
        {"triple click", {{1000, p, 1}, {1100, p, 2}, {1200, p, 3}}},
        {"moved too far", {{1000, p, 1}, {1100, p + QPoint(3, 3), 1}}},
        {"moved a little", {{1000, p, 1}, {1100, p + QPoint(2, 2), 2}}},
        {"across the clock's wrap", {{0xffffff00u, p, 1}, {0x40u, p, 2}}},
        {"a clock going back", {{5000, p, 1}, {4900, p, 1}}},
        {"two doubles in a row", {{1000, p, 1}, {1100, p, 2}, {3000, p, 1}, {3100, p, 2}}},
    };
    for (const Case& k : cases) {
        // Each case gets a fresh counter with an interval of 400 and a distance of 4, so no press
        // carries over from the case before.
        DoubleClick clicks(400, 4);
        for (const Press& press : k.presses)
            EXPECT_EQ(clicks.press(press.time, press.at), press.count) << k.name << " at " << press.time;
    }
}

// Reads an Exec value back as the desktop session does: the string value's
// escapes first, then the quoting of the argument, then "%%".
static std::string execArgument(const QByteArray& entry)
{
    // The leading newline ties the match to the start of a line, so a key such as TryExec is not
    // taken for it. The 6 is the length of the searched text, newline included.
    const int start = entry.indexOf("\nExec=") + 6;
    const QByteArray value = entry.mid(start, entry.indexOf('\n', start) - start);
    QByteArray unescaped;
    for (int i = 0; i < value.size(); ++i) {
        // The first pass undoes the escapes of the string value: \s, \n, \t and \r become their
        // characters, and any other escaped character stands for itself. Four backslashes in the
        // file leave two here, and the next pass makes them one.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            unescaped += value[i];
        }
    }
    EXPECT_TRUE(unescaped.startsWith('"') && unescaped.endsWith('"')) << unescaped.toStdString();
    std::string out;
    // The loop leaves out the first and last characters, which are the quotes around the argument.
    for (int i = 1; i + 1 < unescaped.size(); ++i) {
        // The bound of i + 2 keeps the closing quote from being read as the second half of a pair.
        // A backslash gives the character after it, and "%%" gives a single "%" with both
        // characters used up.
        if (unescaped[i] == '\\' && i + 2 < unescaped.size())
            out += unescaped[++i];
        else if (unescaped[i] == '%' && i + 2 < unescaped.size() && unescaped[i + 1] == '%')
            out += unescaped[i++];
        else
            out += unescaped[i];
    }
    return out;
}

TEST(LoginItem, EntryInAScratchConfigRoundTripsThePath)
{
    QTemporaryDir tmp;
    // The entry goes below a cfg folder that does not exist yet, so enable() also has to create
    // the folders on the way, and the user's own autostart folder is left alone.
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path() + QStringLiteral("/cfg"));
    // ("%" cannot reach the program through an entry: see the test below.)
    const std::string paths[] = {"/opt/my apps/tarvelo", "/home/x/a \"b\" $c `d` \\e/u tarvelo"};
    // The second path holds the characters that need a backslash inside a quoted Exec argument:
    // the double quote, dollar, backtick and backslash. Each round ends with the entry removed, so
    // the next one starts from a disabled state.
    for (const std::string& path : paths) {
        ASSERT_FALSE(LoginItem::enabled());
        ASSERT_EQ(LoginItem::enable(path), std::nullopt);
        EXPECT_TRUE(LoginItem::enabled());
        EXPECT_EQ(LoginItem::entryPath(), tmp.path() + QStringLiteral("/cfg/autostart/tarvelo.desktop"));
        QFile entry(LoginItem::entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        EXPECT_EQ(execArgument(entry.readAll()), path);
        ASSERT_EQ(LoginItem::disable(), std::nullopt);
        EXPECT_FALSE(LoginItem::enabled());
        EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    }
}

// The entry as the desktop session reads and starts it (GLib's launcher): each
// program writes the path it was started as into a file.
TEST(LoginItem, TheSessionStartsThePathWholeOrNoEntryIsWritten)
{
    QTemporaryDir tmp;
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path() + QStringLiteral("/cfg"));
    const std::string root = QFile::encodeName(tmp.path()).toStdString();
    const std::string marker = root + "/started";
    // The launched script inherits this variable and learns from it where to write.
    ScopedEnv markerName("TARVELO_TEST_MARKER", marker);
    // Written raw, the newline in the first folder would end the Exec line and begin a second one
    // that runs false.
    const std::string folders[] = {"line\nExec=false", "tab\tand\rreturn", "quote\" dollar$ tick` back\\slash"};
    for (const std::string& folder : folders) {
        const std::string dir = root + "/" + folder;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string program = dir + "/tarvelo";
        {
            // The inner scope closes the file before it is launched. A script still open for
            // writing could be incomplete, and Linux refuses to execute it.
            std::ofstream script(program);
            script << "#!/bin/sh\nprintf '%s' \"$0\" > \"$TARVELO_TEST_MARKER\"\n";
        }
        ::chmod(program.c_str(), 0755);
        ::unlink(marker.c_str());
        ASSERT_EQ(LoginItem::enable(program), std::nullopt);

        // One key per name: nothing in the path started a line of its own.
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(file, QFile::encodeName(LoginItem::entryPath()).constData(),
                                              G_KEY_FILE_NONE, nullptr));
        gsize count = 0;
        // Only the count is needed, so the list of names is freed at once.
        gchar** keys = g_key_file_get_keys(file, "Desktop Entry", &count, nullptr);
        g_strfreev(keys);
        EXPECT_EQ(count, 6u);
        // GLib gives null when it cannot parse the command or does not find its program, so this
        // step already tests the quoting.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file);
        g_key_file_free(file);
        ASSERT_NE(info, nullptr) << "the session would not start the entry for " << folder;
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(info);
        std::string started;
        // The launch returns without waiting for the script. The marker of the previous folder was
        // removed above, and an empty file is not accepted either, since the shell creates it
        // before printf writes.
        EXPECT_TRUE(waitForEvents([&] {
            std::ifstream in(marker);
            started.assign(std::istreambuf_iterator<char>(in), {});
            return !started.empty();
        }, 10000)) << folder;
        // Equality shows that the path arrived as one argument, with nothing split off, expanded
        // or lost.
        EXPECT_EQ(started, program);
        ASSERT_EQ(LoginItem::disable(), std::nullopt);
    }
    // Paths no entry can start: a clear refusal, and no entry.
    for (const std::string& program : {std::string("/opt/100%/tarvelo"), std::string("/opt/bell\a/tarvelo"),
                                       std::string("/opt/\xff\xfe/tarvelo")}) {
        // The three paths hold a percent sign, a control character without an escape of its own,
        // and bytes that are not valid UTF-8, the encoding of desktop entries.
        const std::optional<QString> error = LoginItem::enable(program);
        ASSERT_TRUE(error.has_value()) << program;
        // The message may come in English or French, so a word from either is accepted.
        EXPECT_TRUE(error->contains(QStringLiteral("autostart")) || error->contains(QStringLiteral("démarrage")))
            << error->toStdString();
        EXPECT_FALSE(QFile::exists(LoginItem::entryPath())) << program;
    }
}

TEST(DesktopLaunch, WithoutX11TheSwitchIsDisabledAndNothingIsWatched)
{
    // The expectations below hold only off X11, so a run on the xcb platform stops here.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Double-click on the Desktop: Open Tarvelo"));
    // A QMenu hides the tooltips of its actions by default, so describe() also has to switch them
    // on in the menu that holds the item, or the reason could not be read.
    DesktopLaunch::describe(item);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(item->toolTip().contains(QStringLiteral("X11"))) << item->toolTip().toStdString();
    EXPECT_TRUE(menu.toolTipsVisible());

    QTemporaryDir tmp;
    ScopedStore store(tmp.path() + QStringLiteral("/tarvelo.json"));
    Settings::set(QStringLiteral("DesktopLaunch"), true);
    // The second call repeats the first with the same setting, to show that applying it again
    // changes nothing.
    DesktopLaunch::shared().apply();
    DesktopLaunch::shared().apply();
    EXPECT_FALSE(DesktopLaunch::shared().watching());
    // The shared object outlives this test, so the switch is turned off and applied once more
    // before leaving.
    Settings::set(QStringLiteral("DesktopLaunch"), false);
    DesktopLaunch::shared().apply();
    EXPECT_FALSE(DesktopLaunch::shared().watching());
}
