#include "support/ScopedServices.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"
#include "ViewerFixture.h"

#include "core/Lang.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/FileUrls.h"
#include "viewer/ImageCanvas.h"
#include "viewer/ImageDecode.h"
#include "viewer/MediaBackend.h"
#include "viewer/MediaPlayback.h"
#include "viewer/PlayerView.h"
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QGraphicsScene>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// A player that only keeps its state, so the viewer's keys can be checked.
class FakePlayer : public MediaPlayback {
public:
    using MediaPlayback::MediaPlayback;
    // The last path handed over by the viewer; it stays empty as long as no file got through to
    // this player.
    std::string source;
    bool playing = false;
    // Position in milliseconds. Tests also write it directly to set up a seek.
    qint64 at = 0;
    double level = 1;
    bool muted = false;
    void setSource(const std::string& path) override { source = path; }
    void setVideoOutput(QGraphicsVideoItem*) override {}
    void play() override { playing = true; }
    // Play and pause just flip the flag, with no signal, so a test can read the result right after
    // the key.
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    qint64 position() const override { return at; }
    // A fixed minute, long enough that the 10-second seeks in the tests stay clear of the end.
    qint64 duration() const override { return 60000; }
    void setPosition(qint64 ms) override { at = ms; }
    double volume() const override { return level; }
    void setVolume(double v) override { level = v; }
    bool isMuted() const override { return muted; }
    void setMuted(bool m) override { muted = m; }
};

// Gives each test its files, its recorded services and the helpers that send input. The viewers
// are raw pointers that may delete themselves on closing, so a test that closes one watches it
// through a QPointer.
class ViewerWindowTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        // The first picture is five times the test window in both directions, so it is fitted at
        // 20 %; the second is smaller than the window and needs no shrinking.
        a = writeImage("a.png", {2000, 1500});
        b = writeImage("b.png", {300, 200});
        c = writeImage("c.png", {640, 480});
        // A short sound under a video's name: the viewer checks the container, not the name.
        video = writeFile("d.mp4", wave());
    }
    void TearDown() override
    {
        // Walks a copy, because the list of open viewers may change as they are deleted. TearDown
        // runs before the fixture's members are destroyed, so the viewers go while the replaced
        // services and factory are still in place.
        for (ViewerWindow* open : std::vector<ViewerWindow*>(ViewerWindow::openViewers()))
            delete open;
    }

    ViewerWindow* open(const std::vector<std::string>& files, const std::string& start, ViewerWindow::Deleted deleted = {})
    {
        // Null comes back when the start is not among the files, hence the check before the window
        // is used.
        ViewerWindow* viewer = ViewerWindow::show(files, start, std::move(deleted));
        if (!viewer)
            return nullptr;
        // The zoom percentages and wheel offsets expected below are worked out from this size.
        viewer->resize(400, 300);
        (void)QTest::qWaitForWindowExposed(viewer, patience);
        settle(viewer);
        return viewer;
    }
    // Waits until the current image is decoded and on the canvas, or the current
    // sound or video is checked and handed to the player.
    void settle(ViewerWindow* viewer)
    {
        // Both flags are needed: a picture is pending while decoding, a sound or video while its
        // container is checked. A timeout records a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->decoding() && !viewer->checkingMedia(); }, patience));
    }
    // A tenth of a second of 8 kHz, 8-bit mono PCM in a WAV container.
    static QByteArray wave()
    {
        // Writes the n low bytes of v, lowest first, so that one helper serves the 2-byte and
        // 4-byte fields of the header.
        auto le = [](quint32 v, int n) {
            QByteArray b;
            for (int i = 0; i < n; ++i)
                b += char((v >> (8 * i)) & 0xff);
            return b;
        };
        // Unsigned 8-bit samples rest at 0x80, so this is silence; 800 samples at 8000 a second
        // last 0.1 s.
        const QByteArray samples(800, char(0x80));
        return "RIFF" + le(36 + samples.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4)
               + le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples.size(), 4) + samples;
    }
    // A key as the keyboard sends it: to the focused widget of the viewer.
    void press(ViewerWindow* viewer, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        // Looked up for each key, since focus may move when the viewer switches between a picture
        // and a medium.
        QWidget* target = viewer->focusWidget() ? viewer->focusWidget() : viewer;
        QTest::keyClick(target, key, mods);
        (void)text;
    }
    // Sends a key with exactly the text given, where press() leaves the text to QTest. This lets a
    // test pair a key with a keypad modifier or with a control character.
    void typed(ViewerWindow* viewer, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = viewer->focusWidget() ? viewer->focusWidget() : viewer;
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &up);
    }
    bool wheel(ViewerWindow* viewer, QPoint angle, QPoint pixel = {}, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::ScrollPhase phase = Qt::NoScrollPhase, QPointF at = {100, 100})
    {
        // The wheel goes to whichever view is showing. The player view is null until a medium has
        // been shown, so that branch counts on a hidden canvas meaning a medium is current.
        QWidget* target = viewer->canvas()->isVisible() ? static_cast<QWidget*>(viewer->canvas())
                                                         : viewer->playerView()->viewport();
        QWheelEvent event(at, target->mapToGlobal(at), pixel, angle, Qt::NoButton, mods, phase, false);
        QApplication::sendEvent(target, &event);
        // Tells whether the event was taken; a refused one is how a test sees that the wheel was
        // left to the player view.
        return event.isAccepted();
    }
    // Needs a viewer that is still open and has a file, as the index is used unchecked.
    std::string current(ViewerWindow* viewer) const { return viewer->files()[size_t(viewer->index())]; }
    // Compares addresses without following them, so it may be asked about a viewer that is already
    // gone.
    bool isOpen(ViewerWindow* viewer) const
    {
        const auto& list = ViewerWindow::openViewers();
        return std::find(list.begin(), list.end(), viewer) != list.end();
    }

    RecordedDesktop desktop;
    ScriptedDialogs dialogs;
    // The newest player the factory made, or null if it has not run. The player belongs to its
    // parent and nothing clears this pointer when it dies, so a test that opens several viewers
    // resets it by hand.
    FakePlayer* lastPlayer = nullptr;
    // Comes after lastPlayer, which the factory writes through the captured fixture. The viewer
    // passes itself or one of its objects as parent and so decides how long the player lives.
    ScopedValue<decltype(ViewerWindow::playerFactory)> players{ViewerWindow::playerFactory, [this](QObject* parent) {
        lastPlayer = new FakePlayer(parent);
        return static_cast<MediaPlayback*>(lastPlayer);
    }};
    // A test may switch to English; the next one starts in French.
    ScopedLanguage french{false};
    std::string a, b, c, video;
};

TEST_F(ViewerWindowTest, OpensOnlyAtAListedStartAndEachCallIsAWindow)
{
    // A start outside the list must leave no window behind, not even a hidden one.
    EXPECT_EQ(ViewerWindow::show({a, b}, c), nullptr);
    EXPECT_TRUE(ViewerWindow::openViewers().empty());
    ViewerWindow* first = open({a, b}, b);
    ViewerWindow* second = open({a, b}, b);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(ViewerWindow::openViewers().size(), 2u);
    EXPECT_EQ(first->index(), 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("b.png"));
}

TEST_F(ViewerWindowTest, SteppingWrapsAndHomeEndPagesReach)
{
    // Starting on the last file makes the first Right wrap to a, and the following Left wraps back
    // to c. Each row starts from the file the row before reached, so their order matters.
    ViewerWindow* viewer = open({a, b, c}, c);
    ASSERT_TRUE(viewer);
    struct Step {
        Qt::Key key;
        std::string expected;
    };
    const Step steps[] = {
        {Qt::Key_Right, a}, {Qt::Key_Left, c},  {Qt::Key_Down, a},     {Qt::Key_Up, c},      {Qt::Key_Space, a},
        {Qt::Key_End, c},   {Qt::Key_Home, a},  {Qt::Key_PageUp, c},   {Qt::Key_PageDown, a},
    };
    for (const Step& s : steps) {
        press(viewer, s.key);
        // Checked before settling: the index moves at once, while the new picture may still be
        // decoding.
        EXPECT_EQ(current(viewer), s.expected) << s.key;
        settle(viewer);
    }
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("a.png"));
}

TEST_F(ViewerWindowTest, ASingleFileDoesNotStepButHomeReloadsIt)
{
    ViewerWindow* viewer = open({a}, a);
    ASSERT_TRUE(viewer);
    // The rotation serves as a marker. It survives Right, which has nowhere to go in a list of
    // one, and is lost on Home, which loads the file afresh and fits it again.
    typed(viewer, Qt::Key_R, QStringLiteral("r"));
    EXPECT_EQ(viewer->canvas()->rotation, 1);
    press(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->canvas()->rotation, 1);
    press(viewer, Qt::Key_Home);
    settle(viewer);
    EXPECT_EQ(viewer->canvas()->rotation, 0);
    EXPECT_TRUE(viewer->canvas()->fit);
}

TEST_F(ViewerWindowTest, ZoomKeysWithTheKeypadAndTheInfoLine)
{
    ViewerWindow* viewer = open({a, b, video}, a);
    ASSERT_TRUE(viewer);
    // 2000 × 1500 in a 400 × 300 window: fitted at 20 %.
    EXPECT_EQ(viewer->infoText(), QStringLiteral(" 1 / 3   a.png   2000 × 1500   20 %   H : aide "));
    struct Zoom {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers mods;
        const char* shown;
    };
    // Each row continues from the zoom of the one before. A step is a factor of 1.25: 20, 25,
    // 31.25 and 39.06 are shown as 25, 31 and 39. Key 0 fits again at 20, key 1 goes to 100, and
    // one step down from there is 100 / 1.25 = 80.
    const Zoom zooms[] = {
        {Qt::Key_Plus, "+", Qt::NoModifier, "25 %"},
        {Qt::Key_Plus, "+", Qt::KeypadModifier, "31 %"},
        {Qt::Key_Equal, "=", Qt::NoModifier, "39 %"},
        {Qt::Key_0, "0", Qt::KeypadModifier, "20 %"},
        {Qt::Key_1, "1", Qt::NoModifier, "100 %"},
        {Qt::Key_Minus, "-", Qt::KeypadModifier, "80 %"},
        {Qt::Key_0, "0", Qt::NoModifier, "20 %"},
        {Qt::Key_1, "1", Qt::KeypadModifier, "100 %"},
    };
    for (const Zoom& z : zooms) {
        typed(viewer, z.key, QString::fromLatin1(z.text), z.mods);
        // The tail is enough here; the position, name and size before it do not change with the
        // zoom.
        EXPECT_TRUE(viewer->infoText().endsWith(QStringLiteral("   ") + QString::fromUtf8(z.shown) + QStringLiteral("   H : aide ")))
            << z.text << " " << viewer->infoText().toStdString();
    }
    // A small image fitted at full size reads 100 %.
    press(viewer, Qt::Key_Right);
    settle(viewer);
    EXPECT_EQ(viewer->infoText(), QStringLiteral(" 2 / 3   b.png   300 × 200   100 %   H : aide "));
    // A medium: position, name and the hint only.
    press(viewer, Qt::Key_PageDown);
    // No settling is needed, since this line holds nothing that waits for the container check.
    EXPECT_EQ(viewer->infoText(), QStringLiteral(" 3 / 3   d.mp4   H : aide "));
    Lang::setForTesting(true);
    // Also wraps up the language switch: the text is built anew in English on the next request.
    press(viewer, Qt::Key_Home);
    settle(viewer);
    EXPECT_EQ(viewer->infoText(), QStringLiteral(" 1 / 3   a.png   2000 × 1500   20 %   H: help "));
}

TEST_F(ViewerWindowTest, RotationWithShiftButNotWithCtrl)
{
    ViewerWindow* viewer = open({a}, a);
    ASSERT_TRUE(viewer);
    // Quarter turns are counted from 0 to 3: R gives 1, the first L returns to 0 and the second
    // wraps to 3.
    typed(viewer, Qt::Key_R, QStringLiteral("R"), Qt::ShiftModifier);
    EXPECT_EQ(viewer->canvas()->rotation, 1);
    typed(viewer, Qt::Key_L, QStringLiteral("l"));
    typed(viewer, Qt::Key_L, QStringLiteral("L"), Qt::ShiftModifier);
    EXPECT_EQ(viewer->canvas()->rotation, 3);
    // Ctrl+R arrives with the control character 0x12 as its text, not with a letter; neither it
    // nor Alt+R may turn the picture.
    typed(viewer, Qt::Key_R, QStringLiteral("\x12"), Qt::ControlModifier);
    EXPECT_EQ(viewer->canvas()->rotation, 3);
    typed(viewer, Qt::Key_R, QStringLiteral("r"), Qt::AltModifier);
    EXPECT_EQ(viewer->canvas()->rotation, 3);
}

TEST_F(ViewerWindowTest, EscapeLeavesFullScreenThenCloses)
{
    ViewerWindow* viewer = open({a, b}, a);
    ASSERT_TRUE(viewer);
    typed(viewer, Qt::Key_F, QStringLiteral("f"));
    EXPECT_TRUE(viewer->isFullScreen());
    // The first Escape is spent on leaving full screen; the second, in a normal window, closes it.
    press(viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer->isFullScreen());
    EXPECT_TRUE(isOpen(viewer));
    QPointer<ViewerWindow> watch(viewer);
    press(viewer, Qt::Key_Escape);
    // The viewer leaves the list of open ones at once, but its object may go later through the
    // event loop, so the deletion is waited for separately.
    EXPECT_FALSE(isOpen(watch));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, patience));
}

TEST_F(ViewerWindowTest, CtrlWClosesTheViewerAndNoOtherWindowsShortcutActs)
{
    // A main window whose Close Tab is Ctrl+W, even application-wide.
    QWidget main;
    auto* closeTab = new QAction(&main);
    closeTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // With this context the shortcut answers in whichever window of the application is active, the
    // hardest case for the viewer to keep Ctrl+W to itself.
    closeTab->setShortcutContext(Qt::ApplicationShortcut);
    main.addAction(closeTab);
    int triggered = 0;
    QObject::connect(closeTab, &QAction::triggered, [&] { ++triggered; });
    main.show();

    ViewerWindow* viewer = open({a, b}, a);
    ASSERT_TRUE(viewer);
    viewer->activateWindow();
    QPointer<ViewerWindow> watch(viewer);
    // QTest's key click offers the key to shortcuts before delivering it, so the action above
    // would fire if the viewer did not claim the key first.
    press(viewer, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(isOpen(watch));
    EXPECT_EQ(triggered, 0);
}

TEST_F(ViewerWindowTest, CtrlOOpensWithTheDefaultApplication)
{
    ViewerWindow* viewer = open({a, b}, b);
    ASSERT_TRUE(viewer);
    press(viewer, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(FileUrls::path(desktop->opened[0]), b);
    // The letter alone must do nothing, so the count stays at one.
    typed(viewer, Qt::Key_O, QStringLiteral("o"));
    EXPECT_EQ(desktop->opened.size(), 1u);
}

TEST_F(ViewerWindowTest, WheelStepsPerNotchOrPer40PointsAndZoomsWithCtrl)
{
    ViewerWindow* viewer = open({a, b, c}, a);
    ASSERT_TRUE(viewer);
    // One notch is 120 units of angle; turning down goes forward in the list and turning up goes
    // back.
    EXPECT_TRUE(wheel(viewer, {0, -120}));
    EXPECT_EQ(current(viewer), b);
    EXPECT_TRUE(wheel(viewer, {0, 120}));
    EXPECT_EQ(current(viewer), a);
    // A touchpad: 40 points of precise scrolling per step.
    wheel(viewer, {0, -60}, {0, -25}, Qt::NoModifier, Qt::ScrollUpdate);
    EXPECT_EQ(current(viewer), a);
    // The first 25 points stay under 40 and do nothing; the second bring the sum to 50, which
    // makes one step.
    wheel(viewer, {0, -60}, {0, -25}, Qt::NoModifier, Qt::ScrollUpdate);
    EXPECT_EQ(current(viewer), b);
    // A new gesture starts from nothing.
    wheel(viewer, {0, -60}, {0, -30}, Qt::NoModifier, Qt::ScrollUpdate);
    // Without a fresh start here the two halves would add up to 60 and step on to c.
    wheel(viewer, {0, 0}, {0, 0}, Qt::NoModifier, Qt::ScrollBegin);
    wheel(viewer, {0, -60}, {0, -30}, Qt::NoModifier, Qt::ScrollUpdate);
    EXPECT_EQ(current(viewer), b);
    // Back to a, fitted at 0.2 again, which the zoom figures below start from.
    press(viewer, Qt::Key_Home);
    settle(viewer);
    // Ctrl with a notch up zooms by 10 % around the pointer.
    ImageCanvas* canvas = viewer->canvas();
    const QPointF at(300, 80);
    wheel(viewer, {0, 120}, {}, Qt::ControlModifier, Qt::NoScrollPhase, at);
    EXPECT_NEAR(canvas->scale(), 0.22, 1e-9);
    EXPECT_FALSE(canvas->fit);
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    // The point under the pointer has to stay put, so the offset is (1 - 1.1) times its distance
    // from the centre: with a canvas 400 wide, -0.1 × (300 - 200) = -10.
    EXPECT_NEAR(canvas->offset.x(), (1 - 0.22 / 0.2) * (at.x() - centre.x()), 1e-9);
    EXPECT_EQ(current(viewer), a);
}

TEST_F(ViewerWindowTest, MediaKeysDriveThePlayer)
{
    ViewerWindow* viewer = open({a, video}, video);
    ASSERT_TRUE(viewer && lastPlayer);
    // Kept apart from lastPlayer so that the checks below follow this one player to the end.
    FakePlayer* player = lastPlayer;
    EXPECT_EQ(player->source, video);
    EXPECT_TRUE(player->playing);
    EXPECT_TRUE(viewer->playerView()->isVisible());
    EXPECT_FALSE(viewer->canvas()->isVisible());
    press(viewer, Qt::Key_Space);
    EXPECT_FALSE(player->playing);
    press(viewer, Qt::Key_Space);
    EXPECT_TRUE(player->playing);
    // A seek is 10 seconds: 5000 becomes 15000, then two steps back give 5000 and a clamped 0
    // instead of -5000.
    player->at = 5000;
    press(viewer, Qt::Key_Right);
    EXPECT_EQ(player->at, 15000);
    press(viewer, Qt::Key_Left);
    press(viewer, Qt::Key_Left);
    EXPECT_EQ(player->at, 0);
    // The volume moves by 0.1 and is held within 0 and 1: Up at full changes nothing, two Downs
    // give 0.8.
    press(viewer, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(player->level, 1.0);
    press(viewer, Qt::Key_Down);
    press(viewer, Qt::Key_Down);
    EXPECT_NEAR(player->level, 0.8, 1e-9);
    // Less than one step above zero, so the next Down must stop at exactly 0 and not reach -0.05.
    player->level = 0.05;
    press(viewer, Qt::Key_Down);
    EXPECT_EQ(player->level, 0.0);
    typed(viewer, Qt::Key_M, QStringLiteral("m"));
    EXPECT_TRUE(player->muted);
    // The wheel is left to the player view.
    EXPECT_FALSE(wheel(viewer, {0, -120}));
    EXPECT_EQ(current(viewer), video);
    // Stepping away pauses the player.
    press(viewer, Qt::Key_PageDown);
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(current(viewer), a);
    // On a picture the viewer reports no player, although the one it paused was built earlier.
    EXPECT_EQ(viewer->player(), nullptr);
}

TEST_F(ViewerWindowTest, PicturesBuildNoPlayerASoundOrVideoDoes)
{
    ViewerWindow* viewer = open({a, b, video}, a);
    ASSERT_TRUE(viewer);
    // Nothing of the media library for a picture, nor for the next one.
    for (const std::string& picture : {a, b}) {
        EXPECT_EQ(current(viewer), picture);
        EXPECT_TRUE(viewer->canvas()->hasImage()) << picture;
        EXPECT_EQ(viewer->playerView(), nullptr) << picture;
        // Searching the children as well catches a view or scene that was built but not yet
        // exposed by the accessor.
        EXPECT_TRUE(viewer->findChildren<PlayerView*>().isEmpty()) << picture;
        EXPECT_TRUE(viewer->findChildren<QGraphicsScene*>().isEmpty()) << picture;
        EXPECT_EQ(lastPlayer, nullptr) << picture;
        // Moves from a to b, and on the second round to the video that the checks after the loop
        // expect.
        press(viewer, Qt::Key_Right);
        settle(viewer);
    }
    EXPECT_EQ(current(viewer), video);
    // The fatal form is used because the lines below go through these pointers.
    ASSERT_NE(viewer->playerView(), nullptr);
    ASSERT_NE(lastPlayer, nullptr);
    EXPECT_EQ(viewer->player(), lastPlayer);
    EXPECT_NE(viewer->playerView()->videoItem(), nullptr);
    EXPECT_TRUE(viewer->playerView()->isVisible());
}

TEST_F(ViewerWindowTest, ASoundWaitsForTheMediaLibraryToStartWhileTheWindowGoesOn)
{
    // A first start that lasts until the test lets it end, as one that scans
    // every plugin of the system does; it runs the library's own start then.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Shared ownership lets the start function keep its flag and counter even if it runs past the
    // end of this test.
    auto starts = std::make_shared<std::atomic<int>>(0);
    // Replaces the library's start with one that counts its runs and then blocks. It cannot run on
    // the main thread, or the ticks below would stop.
    MediaBackend::resetForTesting([release, starts] {
        ++*starts;
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MediaBackend::startLibrary();
    });
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        // Runs on each way out, a failed ASSERT included. The flag comes first, so a start still
        // waiting in its loop can end; the replacement is then removed for the tests that follow.
        ~Restore()
        {
            *release = true;
            MediaBackend::resetForTesting({});
        }
    } restore{release};
    // Counts timer events as proof that the event loop is turning while the start is blocked.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);

    // Not open(), whose wait could not end before the start is released.
    ViewerWindow* viewer = ViewerWindow::show({video, a}, video);
    ASSERT_TRUE(viewer);
    // The main thread's event loop keeps turning while the library starts, and
    // nothing of the library is built before its start is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *starts == 1 && ticks >= 20; }, patience));
    EXPECT_FALSE(MediaBackend::started());
    EXPECT_TRUE(viewer->checkingMedia());
    EXPECT_EQ(viewer->player(), nullptr);
    EXPECT_EQ(lastPlayer, nullptr);
    // The view itself exists already, but has no video item until the library is up.
    ASSERT_NE(viewer->playerView(), nullptr);
    EXPECT_EQ(viewer->playerView()->videoItem(), nullptr);
    // The window answers meanwhile: a picture is shown, and back to the sound.
    press(viewer, Qt::Key_PageDown);
    // Settling can finish here because showing a picture does not depend on the blocked start.
    settle(viewer);
    EXPECT_EQ(current(viewer), a);
    EXPECT_TRUE(viewer->canvas()->hasImage());
    press(viewer, Qt::Key_PageUp);
    EXPECT_EQ(current(viewer), video);
    EXPECT_TRUE(viewer->checkingMedia());
    EXPECT_EQ(lastPlayer, nullptr);
    // Once started, the sound plays; the library was started once.
    *release = true;
    settle(viewer);
    ASSERT_NE(lastPlayer, nullptr);
    EXPECT_EQ(viewer->player(), lastPlayer);
    EXPECT_EQ(lastPlayer->source, video);
    EXPECT_TRUE(lastPlayer->playing);
    EXPECT_NE(viewer->playerView()->videoItem(), nullptr);
    EXPECT_TRUE(MediaBackend::started());
    // The sound was visited twice while the start was pending, and both visits must share it.
    EXPECT_EQ(*starts, 1);
}

TEST_F(ViewerWindowTest, OnlyAContainerOfTheMediaColumnsListReachesThePlayer)
{
    // Lists and plain text under media names. Two of them point at a picture that really exists,
    // so a missing target cannot be the reason for the refusal.
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:" + QByteArray::fromStdString(a)
                             + "\n#EXT-X-ENDLIST\n"},
        {"list.m4a", "ffconcat version 1.0\nfile '" + QByteArray::fromStdString(a) + "'\n"},
        {"text.mp3", "not a sound at all"},
    };
    for (const auto& c : refused) {
        const std::string file = writeFile(c.name, c.bytes);
        // The player of the previous round went with its viewer; clearing the pointer makes the
        // null check below speak of this round.
        lastPlayer = nullptr;
        // Beeps add up over the whole test, so each round compares with the count it started from.
        const int beeps = desktop->beeps;
        ViewerWindow* viewer = open({file, video}, file);
        ASSERT_TRUE(viewer) << c.name;
        EXPECT_EQ(lastPlayer, nullptr) << c.name;
        EXPECT_EQ(viewer->player(), nullptr) << c.name;
        EXPECT_TRUE(viewer->refusal()->isVisible()) << c.name;
        EXPECT_FALSE(viewer->playerView()->controls()->isVisible()) << c.name;
        EXPECT_EQ(viewer->refusal()->text(), QStringLiteral("Ce fichier n'est pas un son ou une vidéo lisible ici."));
        EXPECT_EQ(desktop->beeps, beeps + 1) << c.name;
        // The next file, a real sound, plays.
        press(viewer, Qt::Key_PageDown);
        settle(viewer);
        ASSERT_NE(lastPlayer, nullptr) << c.name;
        EXPECT_EQ(lastPlayer->source, video);
        EXPECT_FALSE(viewer->refusal()->isVisible()) << c.name;
        EXPECT_TRUE(viewer->playerView()->controls()->isVisible()) << c.name;
        // Closes this round's window, so the next one starts without it.
        delete viewer;
    }
}

TEST_F(ViewerWindowTest, DeleteOnTheLastFileReportsAndCloses)
{
    // Collects the paths passed to the callback, which must hear of successful deletions and of
    // nothing else.
    std::vector<std::string> told;
    ViewerWindow* viewer = open({a, b}, b, [&](const std::string& p) { told.push_back(p); });
    ASSERT_TRUE(viewer);
    QPointer<ViewerWindow> watch(viewer);
    // A failure beeps and keeps the file.
    desktop->trashFails = true;
    press(viewer, Qt::Key_Delete);
    // The outcome arrives through the event loop, so the beep is waited for before the unchanged
    // list is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->beeps == 1; }, patience));
    EXPECT_EQ(viewer->files().size(), 2u);
    EXPECT_TRUE(told.empty());
    desktop->trashFails = false;
    // Backspace deletes just as Delete does.
    press(viewer, Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, patience));
    EXPECT_EQ(told[0], b);
    // After the last file, the new last one shows.
    EXPECT_EQ(viewer->files(), std::vector<std::string>{a});
    EXPECT_EQ(current(viewer), a);
    press(viewer, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, patience));
    EXPECT_EQ(told[1], a);
    // Deleting the only file left empties the list, and the viewer closes by itself.
    EXPECT_FALSE(isOpen(watch));
    // The failed attempt is recorded too, which is why b appears twice.
    EXPECT_EQ(desktop->trashed, (std::vector<std::string>{b, b, a}));
}

TEST_F(ViewerWindowTest, TrashMovesTheFileIntoTheUsersTrash)
{
    // The real service, with a Trash of the test's own.
    ScopedService<Platform::DesktopServices, Platform::DesktopServices> real;
    QDir().mkpath(QString::fromStdString(path("data")));
    // The trash folder is looked up under this variable, so the real service moves the file inside
    // the test's temporary folder and leaves the user's own trash alone.
    ScopedEnv data("XDG_DATA_HOME", path("data"));
    std::vector<std::string> told;
    ViewerWindow* viewer = open({a, b, c}, b, [&](const std::string& p) { told.push_back(p); });
    ASSERT_TRUE(viewer);
    press(viewer, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, patience));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(b)));
    // The freedesktop layout keeps trashed files under Trash/files, here with the original name.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("data/Trash/files/b.png"))));
    // The file that followed takes its place.
    EXPECT_EQ(current(viewer), c);
}

TEST_F(ViewerWindowTest, HelpNamesCtrlAndBackspaceInBothLanguages)
{
    // French comes last, so the dialog checks after the loop read French text.
    for (bool english : {true, false}) {
        Lang::setForTesting(english);
        const QString text = ViewerWindow::helpText();
        EXPECT_FALSE(text.contains(QStringLiteral("⌘")));
        EXPECT_FALSE(text.contains(QStringLiteral("⌫")));
        EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+O")));
        EXPECT_TRUE(text.contains(QStringLiteral("Ctrl + ")));
        EXPECT_TRUE(text.contains(english ? QStringLiteral("Backspace") : QStringLiteral("Retour arrière")));
    }
    ViewerWindow* viewer = open({a}, a);
    ASSERT_TRUE(viewer);
    typed(viewer, Qt::Key_H, QStringLiteral("h"));
    press(viewer, Qt::Key_F1);
    // H and F1 each ask for the help dialog, hence two requests.
    ASSERT_EQ(dialogs->requests.size(), 2u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Visionneuse"));
    EXPECT_EQ(dialogs->requests[0].details, ViewerWindow::helpText());
}

} // namespace

namespace {

// The pixels a fitted picture needs in a view of `view` logical pixels.
QSize fittedFor(const ViewerWindow* viewer, QSize full, QSize view)
{
    // Decoded pixels are device pixels: a view of 400 × 300 at a ratio of 2 asks for 800 × 600.
    return ImageDecode::fittedSize(full, view * viewer->devicePixelRatioF());
}

TEST_F(ViewerWindowTest, TheFirstPictureIsDecodedForTheWindowNotForAnUnplacedCanvas)
{
    const std::string photo = writeImage("photo.jpg", {4000, 3000}, "JPEG");
    QSize firstHeld, viewAtFirst;
    ViewerWindow* viewer = ViewerWindow::show({photo}, photo);
    ASSERT_TRUE(viewer);
    // Connecting after show is early enough, as the decoded picture is delivered through the event
    // loop. The guard keeps the sizes of the first picture shown and ignores later, sharper ones.
    QObject::connect(viewer, &ViewerWindow::imageShown, viewer, [&] {
        if (firstHeld.isEmpty()) {
            firstHeld = viewer->canvas()->heldSize();
            viewAtFirst = viewer->canvas()->size();
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstHeld.isEmpty(); }, patience));
    // Sharp from the first picture shown: as many pixels as the view draws.
    EXPECT_EQ(firstHeld, fittedFor(viewer, {4000, 3000}, viewAtFirst));
}

TEST_F(ViewerWindowTest, AWindowGrownWhileThePictureIsDecodedGetsTheSharperDecode)
{
    const std::string photo = writeImage("photo.jpg", {4000, 3000}, "JPEG");
    ViewerWindow* viewer = ViewerWindow::show({photo}, photo);
    ASSERT_TRUE(viewer);
    // The first decode's answer needs the event loop: it is still pending here.
    ASSERT_TRUE(viewer->decoding());
    // Resizing before the event loop runs leaves the pending decode aimed at the old size.
    viewer->resize(1600, 1200);
    // First the new size must reach the canvas; otherwise the next wait could end on the picture
    // made for the smaller view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->canvas()->size() == QSize(1600, 1200); }, patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->canvas()->hasImage() && !viewer->decoding(); }, patience));
    EXPECT_EQ(viewer->canvas()->heldSize(), fittedFor(viewer, {4000, 3000}, {1600, 1200}));
}

} // namespace
