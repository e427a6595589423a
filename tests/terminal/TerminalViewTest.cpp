#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <fstream>
#include <random>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000) { return waitForEvents(done, ms); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        static const char digits[] = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// A terminal view in a window of its own, with the focus, over a program.
struct Window {
    QWidget window;
    TerminalView* view;
    QLineEdit* other;

    explicit Window(const std::vector<std::string>& argv)
    {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit;
        view = new TerminalView(argv, "/");
        layout->addWidget(other);
        layout->addWidget(view, 1);
        window.resize(700, 500);
        window.show();
        window.activateWindow();
        view->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_TRUE(view->hasFocus());
    }
    bool shows(const QString& text) const { return view->screen.text().contains(text); }
};

// A program that records, in raw mode, the next `count` bytes it reads.
struct Capture : Window {
    QTemporaryDir dir;
    std::string file;

    Capture(size_t count, const std::string& file)
        : Window({"/bin/sh", "-c", "stty raw -echo; printf READY; head -c \"$0\" > \"$1\"", std::to_string(count), file}),
          file(file)
    {
        EXPECT_TRUE(waitFor([this] { return shows(QStringLiteral("READY")); }));
    }
    std::string bytes()
    {
        EXPECT_TRUE(waitFor([this] { return view->exited(); })) << "the program did not get all its bytes";
        return readFile(file);
    }
};

std::string scratchFile(QTemporaryDir& dir) { return dir.filePath(QStringLiteral("bytes")).toStdString(); }

void sendText(QWidget* to, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
}

} // namespace

TEST(TerminalView, KeysReachTheProgramAsTheTerminalSendsThem)
{
    QTemporaryDir dir;
    struct Step {
        std::function<void(TerminalView*)> act;
        std::string sent;
    };
    const std::vector<Step> steps = {
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Up); }, "\x1b[A"},
        {[](TerminalView* v) {
             v->screen.feed("\x1b[?1h");  // the program asks for application cursor keys
             QTest::keyClick(v, Qt::Key_Up);
             QTest::keyClick(v, Qt::Key_Home);
             v->screen.feed("\x1b[?1l");
         },
         "\x1bOA\x1bOH"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Left, Qt::AltModifier); }, "\x1b[D"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_F1); }, "\x1bOP"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_F4); }, "\x1bOS"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier); }, "\x03"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Space, Qt::ControlModifier); }, std::string(1, '\0')},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_1, Qt::ControlModifier); }, ""},
        {[](TerminalView* v) { QTest::keyClick(v, 'x', Qt::AltModifier); }, "\x1bx"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Tab); }, "\t"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Backtab, Qt::ShiftModifier); }, "\x1b[Z"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Backspace); }, "\x7f"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Delete); }, "\x1b[3~"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_PageUp); }, "\x1b[5~"},
        {[](TerminalView* v) { QTest::keyClick(v, Qt::Key_Enter, Qt::KeypadModifier); }, "\r"},
        {[](TerminalView* v) { sendText(v, QStringLiteral("é")); }, "\xc3\xa9"},
        {[](TerminalView* v) {
             QInputMethodEvent composed;
             composed.setCommitString(QStringLiteral("ü"));
             QApplication::sendEvent(v, &composed);
         },
         "\xc3\xbc"},
    };
    std::string expected;
    for (const Step& step : steps)
        expected += step.sent;
    Capture c(expected.size(), scratchFile(dir));
    for (const Step& step : steps)
        step.act(c.view);
    EXPECT_EQ(hex(c.bytes()), hex(expected));
    // Tab and Shift+Tab never took the focus away.
    EXPECT_FALSE(c.other->hasFocus());
}

TEST(TerminalView, ClaimsCtrlKeysBeforeTheWindowShortcutsButLeavesItsOwnTwo)
{
    QTemporaryDir dir;
    Capture c(2, scratchFile(dir));
    int quitFired = 0, newFired = 0, closeFired = 0;
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &c.window);
    QObject::connect(quit, &QShortcut::activated, [&] { ++quitFired; });
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &c.window);
    QObject::connect(open, &QShortcut::activated, [&] { ++newFired; });
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), &c.window);
    QObject::connect(close, &QShortcut::activated, [&] { ++closeFired; });

    QTest::keyClick(c.view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(c.view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(c.view, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(c.view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(hex(c.bytes()), hex("\x11\x18"));
    EXPECT_EQ(quitFired, 0);
    EXPECT_EQ(newFired, 1);
    EXPECT_EQ(closeFired, 1);
}

TEST(TerminalView, PasteWithAndWithoutBracketedMode)
{
    const QString pasted = QString::fromUtf8("echo a\x1b[201~\nrm x\n");
    const std::string plain = "echo a\x1b[201~\nrm x\n";
    const std::string bracketed = "\x1b[200~echo a\nrm x\n\x1b[201~";
    QTemporaryDir dir;
    Capture c(plain.size() + bracketed.size(), scratchFile(dir));
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(c.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    c.view->screen.feed("\x1b[?2004h");  // the program asks for bracketed paste
    QTest::keyClick(c.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(hex(c.bytes()), hex(plain + bracketed));
}

TEST(TerminalView, PasteWithoutTextLeavesTheKeyToTheParent)
{
    Window w({"/bin/cat"});
    struct Recorder : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            keys += e->type() == QEvent::KeyPress;
            return false;
        }
    } recorder;
    w.window.installEventFilter(&recorder);
    QApplication::clipboard()->clear();
    QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(recorder.keys, 1);
    QApplication::clipboard()->setText(QStringLiteral("x"));
    QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(recorder.keys, 1);
}

TEST(TerminalView, CopyPutsTheHistoryAndTheScreenOnTheClipboard)
{
    Window w({"/bin/cat"});
    for (int i = 1; i <= 40; ++i)
        w.view->screen.feed("line " + std::to_string(i) + "\r\n");
    ASSERT_FALSE(w.view->screen.history().empty());
    QApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::keyClick(w.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, w.view->screen.text());
    EXPECT_TRUE(copied.startsWith(QStringLiteral("line 1\nline 2\n"))) << copied.left(40).toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("line 40\n")));

    // Clearing the history leaves the screen.
    QTest::keyClick(w.view, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.view->screen.history().empty());
    EXPECT_TRUE(w.view->screen.text().contains(QStringLiteral("line 40")));
}

TEST(TerminalView, WheelScrollsBackIntoTheHistory)
{
    Window w({"/bin/cat"});
    TerminalView* v = w.view;
    for (int i = 1; i <= 100; ++i)
        v->screen.feed("line " + std::to_string(i) + "\r\n");
    const int history = int(v->screen.history().size());
    ASSERT_GT(history, 20);
    auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent event(QPointF(50, 50), v->mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &event);
    };
    wheel({}, {0, 120});  // one notch up: three lines
    EXPECT_EQ(v->scrollBack(), 3);
    wheel({0, int(std::lround(2.4 * v->cellHeight()))}, {0, 120});  // precise: 2.4 lines
    EXPECT_EQ(v->scrollBack(), 5);
    wheel({}, {0, -120});
    EXPECT_EQ(v->scrollBack(), 2);
    wheel({}, {0, -120 * 10});
    EXPECT_EQ(v->scrollBack(), 0);
    wheel({}, {0, 120 * 1000});
    EXPECT_EQ(v->scrollBack(), history);

    // Scrolled back, the oldest line is drawn at the top and the cursor is hidden.
    const QImage back = v->grab().toImage();
    wheel({}, {0, -120 * 1000});
    const QImage live = v->grab().toImage();
    EXPECT_NE(back, live);

    // A key returns to the live screen; so does output.
    wheel({}, {0, 120});
    QTest::keyClick(v, Qt::Key_A);
    EXPECT_EQ(v->scrollBack(), 0);
    wheel({}, {0, 120});
    ASSERT_EQ(v->scrollBack(), 3);
    v->pty->write("b\n");
    EXPECT_TRUE(waitFor([&] { return v->scrollBack() == 0; }));
}

TEST(TerminalView, ResizeSetsTheGridAndTellsTheProgram)
{
    Window w({"/bin/sh", "-c", "stty -echo; printf READY; read line; stty size; sleep 20"});
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
    w.window.resize(640, 430);
    QApplication::processEvents();
    const QSize grid = TerminalView::gridFor(QSizeF(w.view->size()), w.view->cellWidth(), w.view->cellHeight());
    EXPECT_EQ(w.view->screen.cols(), grid.width());
    EXPECT_EQ(w.view->screen.rows(), grid.height());
    winsize ws{};
    ASSERT_EQ(ioctl(w.view->pty->master(), TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(int(ws.ws_col), grid.width());
    EXPECT_EQ(int(ws.ws_row), grid.height());
    QTest::keyClick(w.view, Qt::Key_Return);
    const QString answer = QString::number(grid.height()) + QLatin1Char(' ') + QString::number(grid.width());
    EXPECT_TRUE(waitFor([&] { return w.shows(answer); })) << w.view->screen.text().toStdString();
}

TEST(TerminalView, GridForAViewSize)
{
    EXPECT_EQ(TerminalView::gridFor(QSizeF(600, 400), 7.2, 15), QSize(82, 26));
    EXPECT_EQ(TerminalView::gridFor(QSizeF(50, 400), 7.2, 15), QSize(10, 26));
    EXPECT_EQ(TerminalView::gridFor(QSizeF(600, 40), 7.2, 15), QSize(82, 4));
    EXPECT_EQ(TerminalView::gridFor(QSizeF(0, 0), 7, 15), QSize(10, 4));
}

TEST(TerminalView, Colours)
{
    struct ColourCase {
        int32_t value;
        bool bold;
        bool foreground;
        QColor expected;
    };
    const ColourCase cases[] = {
        {-1, false, true, TerminalView::defaultFg()},
        {-1, true, false, TerminalView::defaultBg()},
        {1, false, true, QColor(205, 49, 49)},
        {3, true, true, QColor(245, 245, 67)},   // bold brightens a basic foreground
        {3, true, false, QColor(229, 229, 16)},  // but never a background
        {9, true, true, QColor(241, 76, 76)},    // a bright colour stays
        {16, false, true, QColor(0, 0, 0)},
        {16 + 36 * 5 + 6 * 2 + 1, false, true, QColor(255, 135, 95)},
        {231, false, false, QColor(255, 255, 255)},
        {232, false, true, QColor(8, 8, 8)},
        {255, false, true, QColor(238, 238, 238)},
        {300, false, true, QColor(238, 238, 238)},
        {0x1000000 + 0xFF8000, false, true, QColor(255, 128, 0)},
        {0x1000000 + 0x000000, true, true, QColor(0, 0, 0)},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(TerminalView::color(c.value, c.bold, c.foreground), c.expected) << c.value;
    EXPECT_EQ(TerminalView::defaultBg(), QColor::fromRgbF(0.08f, 0.08f, 0.09f));
}

TEST(TerminalView, InverseAndColoursAreDrawn)
{
    Window w({"/bin/cat"});
    TerminalView* v = w.view;
    // A red background cell, then an inverse cell with default colours.
    v->screen.feed("\x1b[41m \x1b[0m\x1b[7m \x1b[0m");
    v->clearFocus();
    const QImage image = v->grab().toImage();
    const auto at = [&](int col) {
        return image.pixelColor(int(4 + col * v->cellWidth() + v->cellWidth() / 2), int(3 + v->cellHeight() / 2));
    };
    EXPECT_EQ(at(0).rgb(), QColor(205, 49, 49).rgb());
    EXPECT_EQ(at(1).rgb(), TerminalView::defaultFg().rgb());
    EXPECT_EQ(at(5).rgb(), TerminalView::defaultBg().rgb());
}

TEST(TerminalView, EndedSessionSaysSoAndOnlyReturnAsksToClose)
{
    for (bool english : {false, true}) {
        ScopedLanguage language(english);
        // The program waits for a line, so that nothing it prints is read
        // before the callbacks are in place.
        Window w({"/bin/sh", "-c", "read go; printf 'bye\\033]0;my title\\007'"});
        int exits = 0, closes = 0;
        std::vector<QString> titles;
        w.view->onExit = [&] { ++exits; };
        w.view->onClose = [&] { ++closes; };
        w.view->onTitle = [&](const QString& t) { titles.push_back(t); };
        w.view->pty->write("\n");
        ASSERT_TRUE(waitFor([&] { return w.view->exited(); }));
        EXPECT_EQ(exits, 1);
        const QString end = english ? QStringLiteral("[Session ended — Return or Ctrl+Shift+W to close]")
                                    : QStringLiteral("[Session terminée — Entrée ou Ctrl+Shift+W pour fermer]");
        EXPECT_EQ(TerminalView::endText(), end);
        const QString text = w.view->screen.text();
        EXPECT_TRUE(text.contains(QStringLiteral("bye\n") + end)) << text.toStdString();
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles.back(), QStringLiteral("my title"));

        QTest::keyClick(w.view, Qt::Key_A);
        QTest::keyClick(w.view, Qt::Key_Escape);
        EXPECT_EQ(closes, 0);
        QTest::keyClick(w.view, Qt::Key_Return);
        EXPECT_EQ(closes, 1);
        QTest::keyClick(w.view, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(closes, 2);
        EXPECT_EQ(exits, 1);

        // An ended session no longer keeps the window's shortcuts from their keys.
        int quitFired = 0;
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &w.window);
        QObject::connect(quit, &QShortcut::activated, [&] { ++quitFired; });
        QTest::keyClick(w.view, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quitFired, 1);
    }
}

TEST(TerminalView, TitleIsReportedAfterEveryChunk)
{
    Window w({"/bin/cat"});
    std::vector<QString> titles;
    w.view->onTitle = [&](const QString& t) { titles.push_back(t); };
    w.view->pty->write("plain\n");
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("plain")); }));
    EXPECT_TRUE(titles.empty());
    w.view->pty->write("\x1b]2;named\x07\n");
    ASSERT_TRUE(waitFor([&] { return !titles.empty(); }));
    const size_t seen = titles.size();
    w.view->pty->write("more\n");
    ASSERT_TRUE(waitFor([&] { return titles.size() > seen; }));
    EXPECT_EQ(titles.back(), QStringLiteral("named"));
}

TEST(TerminalView, AProgramThatCannotBeExecutedIsReportedOnTheScreen)
{
    QTemporaryDir dir;
    const std::string notExecutable = dir.filePath(QStringLiteral("plain.txt")).toStdString();
    std::ofstream(notExecutable) << "text\n";
    for (const std::string& program : {std::string("/no/such/shell"), notExecutable, dir.path().toStdString()}) {
        SCOPED_TRACE(program);
        TerminalView view({program, "-l"}, "/");
        int exits = 0, closes = 0;
        view.onExit = [&] { ++exits; };
        view.onClose = [&] { ++closes; };
        ASSERT_TRUE(waitFor([&] { return view.exited(); }));
        EXPECT_EQ(view.screen.text().trimmed(), QString::fromStdString("Impossible de lancer " + program + " -l"));
        EXPECT_EQ(exits, 0);
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(closes, 1);
    }
    // A program that starts and fails is an ordinary end.
    TerminalView failing({"/bin/sh", "-c", "exit 127"}, "/");
    ASSERT_TRUE(waitFor([&] { return failing.exited(); }));
    EXPECT_TRUE(failing.screen.text().contains(TerminalView::endText()));
}

TEST(TerminalView, ACommandThatCannotStartIsReportedOnTheScreen)
{
    for (bool english : {false, true}) {
        ScopedLanguage language(english);
        TerminalView view({}, "/");
        EXPECT_TRUE(view.exited());
        EXPECT_EQ(view.pty, nullptr);
        EXPECT_EQ(view.screen.text().trimmed(), english ? QStringLiteral("Can't start") : QStringLiteral("Impossible de lancer"));
        int closes = 0;
        view.onClose = [&] { ++closes; };
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(closes, 1);
    }
}

TEST(TerminalView, CostlyOutputIsFedInSlicesBetweenTurnsOfTheEventLoop)
{
    // 64 KiB of switches to the alternate screen and back, each with a full
    // erase, on a 66 x 220 grid, then a last line.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("switches")).toStdString();
    std::string stream;
    for (int i = 0; stream.size() < 65536; ++i)
        stream += "\x1b[?1049h\x1b[2Jalt " + std::to_string(i) + "\x1b[?1049l";
    stream += "main\r\nDONE\r\n";
    {
        std::ofstream out(file, std::ios::binary);
        out << stream;
    }
    // The program waits for a key, so that all of its output arrives while the
    // loop is watched.
    Window w({"/bin/sh", "-c", "stty raw -echo; printf READY; head -c 1 >/dev/null; exec cat \"$0\"", file});
    TerminalView* v = w.view;
    // The window's layout keeps margins around the view.
    w.window.resize(int(220 * v->cellWidth()) + 60, int(66 * v->cellHeight()) + w.other->height() + 60);
    ASSERT_TRUE(waitFor([&] {
        return v->screen.cols() >= 220 && v->screen.rows() >= 66 && w.shows(QStringLiteral("READY"));
    })) << v->screen.cols() << " x " << v->screen.rows();

    // Each turn here has its share after one slice (how long a slice takes is
    // the bench's business). Work queued meanwhile, such as a key, runs
    // between two turns instead of waiting for the whole stream.
    v->feedTurnOver = [](size_t) { return true; };
    std::vector<size_t> turns;
    std::vector<size_t> queuedAt;  // turns fed when each queued call ran
    QObject context;
    v->onFedTurn = [&](size_t fed) {
        turns.push_back(fed);
        QMetaObject::invokeMethod(&context, [&] { queuedAt.push_back(turns.size()); }, Qt::QueuedConnection);
    };
    v->pty->write("x");
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("DONE")); }, 60000));
    EXPECT_GE(turns.size(), stream.size() / TerminalView::feedSlice);
    for (size_t fed : turns)
        EXPECT_LE(fed, TerminalView::feedSlice);
    ASSERT_FALSE(queuedAt.empty());
    for (size_t i = 0; i < queuedAt.size(); ++i)
        EXPECT_LE(queuedAt[i], i + 3) << "a call queued after turn " << i + 1 << " waited until turn " << queuedAt[i];

    // Nothing was dropped or reordered: the main screen is back, untouched by
    // what the alternate one showed.
    EXPECT_FALSE(v->screen.onAlternateScreen());
    EXPECT_TRUE(w.shows(QStringLiteral("main\nDONE")));
    EXPECT_FALSE(w.shows(QStringLiteral("alt")));
}

TEST(TerminalView, AFrameTakesFewNewCharactersAndDrawsOnlyTheRowsThatChanged)
{
    // Random bytes: letters of many scripts, most of them new, many missing
    // from the terminal font, with controls and sequences among them. A
    // trailer ends whatever sequence they left open and resets the screen.
    QTemporaryDir dir;
    const std::string randomFile = dir.filePath(QStringLiteral("random")).toStdString();
    {
        std::mt19937 random(40);
        std::string bytes(256 * 1024, '\0');
        for (char& b : bytes)
            b = char(random() & 0xFF);
        bytes += std::string(70, '0') + "\x1b\\" "MARK";
        std::ofstream(randomFile, std::ios::binary) << bytes;
    }
    {
        // What the random bytes left stays on the screen until a second key:
        // however fast they were read, frames draw them before the reset.
        Window w({"/bin/sh", "-c",
                  "stty raw -echo; printf READY; head -c 1 >/dev/null; cat \"$0\"; head -c 1 >/dev/null; "
                  "printf '\\033cDONE'; exec sleep 30",
                  randomFile});
        TerminalView* v = w.view;
        ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
        std::vector<TerminalView::FrameReport> frames;
        v->onFrame = [&](const TerminalView::FrameReport& frame) { frames.push_back(frame); };
        v->pty->write("x");
        ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("MARK")) && !frames.empty() && frames.back().deferred == 0; },
                            60000));
        v->pty->write("y");
        ASSERT_TRUE(waitFor(
            [&] { return v->screen.lineText(v->screen.lines()[0]).startsWith(QStringLiteral("DONE")); }, 60000));
        int fallback = 0;
        for (const TerminalView::FrameReport& frame : frames) {
            EXPECT_LE(frame.newCharacters, TerminalView::newCharactersPerFrame);
            EXPECT_LE(frame.fallbackCharacters, frame.newCharacters);
            EXPECT_LE(frame.rowsDrawn, v->screen.rows());
            fallback += frame.fallbackCharacters;
        }
        EXPECT_GT(fallback, 0) << "no character went to the fallback fonts";
    }

    // 200 distinct characters, half of them far from a terminal font's
    // letters: later frames draw what earlier ones left, until none waits.
    const std::string distinctFile = dir.filePath(QStringLiteral("distinct")).toStdString();
    {
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QChar(char16_t(0x0410 + i % 64)) + QString(QChar(char16_t(0xA000 + i)));
        std::ofstream(distinctFile, std::ios::binary) << text.toStdString();
    }
    // The program waits for a byte before it writes: the frames are counted
    // from the first one that can hold a new character.
    Window w({"/bin/sh", "-c", "stty raw -echo; printf READY; head -c 1 >/dev/null; cat \"$0\"; printf END; exec cat",
              distinctFile});
    TerminalView* v = w.view;
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
    std::vector<TerminalView::FrameReport> frames;
    v->onFrame = [&](const TerminalView::FrameReport& frame) { frames.push_back(frame); };
    v->pty->write("x");
    // 64 Cyrillic letters and 100 Yi syllables (ASCII is always at hand). On a
    // loaded machine a frame's time budget may let only a few through, so the
    // wait is long; it ends as soon as all are drawn.
    const auto drawnNew = [&] {
        int sum = 0;
        for (const TerminalView::FrameReport& frame : frames)
            sum += frame.newCharacters;
        return sum;
    };
    EXPECT_TRUE(waitFor([&] {
        return w.shows(QStringLiteral("END")) && drawnNew() == 64 + 100 && frames.back().deferred == 0;
    }, 60000)) << drawnNew() << " new characters drawn";
    EXPECT_GE(frames.size(), size_t((64 + 100) / TerminalView::newCharactersPerFrame));
    for (const TerminalView::FrameReport& frame : frames)
        EXPECT_LE(frame.newCharacters, TerminalView::newCharactersPerFrame);

    // With the screen at rest, a character echoed on the cursor's row redraws that row only.
    QTest::qWait(50);
    frames.clear();
    v->pty->write("z");
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("ENDz")) && !frames.empty(); }));
    QTest::qWait(50);
    int rows = 0;
    for (const TerminalView::FrameReport& frame : frames)
        rows += frame.rowsDrawn;
    EXPECT_EQ(rows, 1);
}

TEST(TerminalView, AFrameWhoseTimeIsSpentAtOnceStillDrawsEveryCharacterInTheEnd)
{
    // A machine so busy that each frame's time is gone before its first new
    // character: the frames still take one each, so the screen fills.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("distinct")).toStdString();
    {
        QString text;
        // 20 letters and 20 wide syllables: one row of an 80-column screen.
        for (int i = 0; i < 20; ++i)
            text += QChar(char16_t(0x0410 + i)) + QString(QChar(char16_t(0xA000 + i)));
        std::ofstream(file, std::ios::binary) << text.toStdString();
    }
    // The program writes once the frames are counted, as above.
    Window w({"/bin/sh", "-c", "stty raw -echo; printf READY; head -c 1 >/dev/null; cat \"$0\"; printf END; exec cat",
              file});
    TerminalView* v = w.view;
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
    v->frameTimeSpent = [] { return true; };
    int drawnNew = 0;
    int lastDeferred = -1;
    v->onFrame = [&](const TerminalView::FrameReport& frame) {
        drawnNew += frame.newCharacters;
        lastDeferred = frame.deferred;
    };
    v->pty->write("x");
    EXPECT_TRUE(waitFor([&] { return w.shows(QStringLiteral("END")) && drawnNew == 40 && lastDeferred == 0; }, 60000))
        << drawnNew << " new characters drawn, " << lastDeferred << " left by the last frame; the screen:\n"
        << v->screen.text().toStdString();
}

TEST(TerminalView, MarksJoinedIntoClustersAreWeighedWithinASlice)
{
    // Letters each with three combining marks drawn at random: nearly every
    // cluster is a new one, so a slice of them costs far more than its length.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("marks")).toStdString();
    std::string stream;
    QString lastLine;
    std::mt19937 random(41);
    for (int line = 0; line < 200; ++line) {
        lastLine.clear();
        for (int i = 0; i < 40; ++i) {
            lastLine += QChar(char16_t(u'a' + random() % 26));
            for (int k = 0; k < 3; ++k)
                lastLine += QChar(char16_t(0x300 + random() % 112));
        }
        stream += lastLine.toStdString() + "\r\n";
    }
    stream += "DONE\r\n";
    std::ofstream(file, std::ios::binary) << stream;

    Window w({"/bin/sh", "-c", "stty raw -echo; printf READY; head -c 1 >/dev/null; exec cat \"$0\"", file});
    TerminalView* v = w.view;
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
    // A turn has had its share after 256 bytes: within a slice, the screen
    // asks every few costly steps, so no turn runs on to the slice's end.
    constexpr size_t share = 256;
    v->feedTurnOver = [](size_t fed) { return fed >= share; };
    std::vector<size_t> turns;
    v->onFedTurn = [&](size_t fed) { turns.push_back(fed); };
    v->pty->write("x");
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("DONE")); }, 60000));

    size_t total = 0;
    for (size_t fed : turns) {
        EXPECT_LT(fed, 2 * share);
        total += fed;
    }
    EXPECT_EQ(total, stream.size());
    EXPECT_GE(turns.size(), stream.size() / (2 * share));
    // Nothing was lost where a turn stopped: the last line reads back whole.
    EXPECT_TRUE(w.shows(lastLine + QStringLiteral("\nDONE")));
}

TEST(TerminalView, ThePaintedScreenMatchesTheModelAfterClusterCodesAreUsedAgain)
{
    Window w({"/bin/sh", "-c", "stty raw -echo; printf READY; exec cat"});
    TerminalView* v = w.view;
    ASSERT_TRUE(waitFor([&] { return w.shows(QStringLiteral("READY")); }));
    TermScreen& screen = v->screen;

    // An e with an acute accent in the top row, drawn (the cursor elsewhere);
    // then overwritten, so that no cell names its cluster any more.
    screen.feed("\x1b[H\x1b[2J" "e\xcc\x81" "\x1b[20;1H");
    const char32_t code = screen.lines()[0][0].ch;
    ASSERT_TRUE(TermClusters::isCluster(code));
    v->repaint();
    screen.feed("\x1b[Hx");

    // Distinct clusters of one letter and one mark, scrolled into the history
    // where they all stay named, until the table frees what no cell names:
    // the accented e alone. Its code goes to the next cluster made.
    std::vector<char16_t> bases;
    for (const auto& [from, to] : {std::pair{0x100, 0x2AF}, {0x400, 0x481}, {0x1E00, 0x1EFF}, {0x10D0, 0x10FA}})
        for (int c = from; c <= to; ++c)
            bases.push_back(char16_t(c));
    const uint64_t generation = screen.clusters().generation();
    for (size_t i = 0; screen.clusters().generation() == generation; ++i) {
        ASSERT_LT(i, bases.size() * 112) << "the table never freed a code";
        const QString cluster = QString(QChar(bases[i % bases.size()])) + QChar(char16_t(0x300 + i / bases.size()));
        screen.feed(cluster.toStdString() + (i % 60 == 59 ? "\r\n" : ""));
    }
    // Another cluster with the freed code goes where the e was: the one made
    // since, if any, else a new one (an o with a diaeresis).
    std::string other = "o\xcc\x88";
    const auto lookAt = [&](const TermScreen::Line& line) {
        for (const TermScreen::Cell& cell : line)
            if (cell.ch == code)
                other = screen.lineText(TermScreen::Line{cell}).toStdString();
    };
    for (const TermScreen::Line& line : screen.history())
        lookAt(line);
    for (const TermScreen::Line& line : screen.lines())
        lookAt(line);
    screen.feed("\r\n\x1b[2J\x1b[H" + other + "\x1b[20;1H");
    ASSERT_EQ(screen.lines()[0][0].ch, code);
    ASSERT_NE(screen.lineText(screen.lines()[0]).left(2), QStringLiteral("e\u0301"));

    // Some other row is painted alone; then output arrives (the program
    // echoes a letter on row 20) and the view redraws what changed.
    v->repaint(0, int(5 * v->cellHeight()) + 3, v->width(), int(v->cellHeight()));
    bool fed = false;
    bool painted = false;
    v->onFedTurn = [&](size_t) { fed = true; };
    v->onFrame = [&](const TerminalView::FrameReport& frame) { painted = fed && frame.deferred == 0; };
    v->pty->write("z");
    ASSERT_TRUE(waitFor([&] { return painted && w.shows(QStringLiteral("\nz")); }));

    // What the window shows is what a fresh paint of the model gives.
    const QPoint at = v->mapTo(&w.window, QPoint(0, 0));
    const QImage shown = w.window.windowHandle()
                             ->screen()
                             ->grabWindow(w.window.winId(), at.x(), at.y(), v->width(), v->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels the window shows differ from the model's";
}
