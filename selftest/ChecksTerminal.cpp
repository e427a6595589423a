// Self-test checks of the terminal: the screen model and the pseudo-terminal.
#include "selftest/SelfTestRegistry.h"
#include "terminal/Pty.h"
#include "terminal/TermScreen.h"

#include <memory>
#include <string>

namespace {

// Checks 35 and 36 share one screen: the second looks at what the first left.
std::unique_ptr<TermScreen> screen;

TermScreen& sharedScreen()
{
    if (!screen)
        screen = std::make_unique<TermScreen>(5, 10);
    return *screen;
}

const SelfTestRegistration emulator(35, [](SelfTestContext& ctx) {
    TermScreen& s = sharedScreen();
    s.feed("abc\r\n\x1b[31mX\x1b[3;5HY\x1b[1;2H\x1b[K");
    const bool passed = s.lineText(s.lines()[0]).startsWith(QStringLiteral("a "))
                        && s.lines()[1][0].ch == U'X' && s.lines()[1][0].a.fg == 1 && s.lines()[2][4].ch == U'Y';
    ctx.check(passed, QStringLiteral("émulateur de terminal"));
});

const SelfTestRegistration alternateScreen(36, [](SelfTestContext& ctx) {
    TermScreen& s = sharedScreen();
    s.feed("\x1b[?1049h\x1b[2J\x1b[HZ\x1b[?1049l");
    const bool passed = s.lines()[1][0].ch == U'X' && s.lines()[0][0].ch == U'a';
    ctx.check(passed, QStringLiteral("écran alternatif"));
    screen.reset();
});

const SelfTestRegistration pseudoTerminal(37, [](SelfTestContext& ctx) {
    std::string output;
    std::unique_ptr<Pty> pty = Pty::start({"/bin/echo", "bonjour-pty"}, "/", 24, 80);
    auto found = [&] { return QString::fromUtf8(output.data(), qsizetype(output.size())).contains(u"bonjour-pty"); };
    if (pty) {
        pty->onData = [&](std::string_view chunk) { output.append(chunk); };
        // The output arrives through the event loop, which must run meanwhile.
        ctx.waitUntil(found, 5, true);
        pty->close();
    } else {
        ctx.waitUntil([] { return false; }, 5, true);
    }
    ctx.check(found(), QStringLiteral("pseudo-terminal"));
});

} // namespace
