/*
 * Drives a real pane to check what its preview panel shows, and calls the preview loader directly
 * where no window is needed. A typical panel test writes files, loads their folder with go(),
 * turns the preview on and calls settle() before it looks at the content, because the read
 * finishes on another thread. The item's path is known at once; its text, picture or card comes
 * later. Settings, the helper program and PreviewView::loader are shared by the whole process, so
 * a fixture or a scope guard puts them back. Sample PNG, PDF and WAV files are built in memory,
 * which lets a test choose each size and offset in them.
 */
#include "PaneFixture.h"

#include "core/Settings.h"
#include "pane/HomeView.h"
#include "pane/PaneTable.h"
#include "pane/PreviewView.h"
#include "core/SysError.h"
#include "platform/DecodeHelper.h"
#include "support/TestLanguage.h"
#include "support/TwoColourPng.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QSplitter>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <sys/stat.h>

namespace {

// The checksum that ends a PNG chunk, worked out one bit at a time since the inputs are a few
// bytes long. Empty data gives 0, because the start value and the final inversion cancel out.
uint32_t crc32(const std::string& data)
{
    uint32_t c = 0xFFFFFFFFu;
    // The bytes are taken as unsigned: a signed 0x89 would be sign-extended and flip the upper 24
    // bits of c too.
    for (unsigned char b : data) {
        c ^= b;
        // 0u - (c & 1u) is all ones when the low bit is set and 0 when it is not, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG stores its numbers: 30000 is 0x7530 and gives 00 00 75 30.
// Each cast keeps only the low eight bits of the shifted value.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers type and data. For "IEND" with no
// data the length is 0 and the checksum is that of the four letters.
std::string chunk(const std::string& type, const std::string& data)
{
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG that claims width x height pixels and holds almost no data.
std::string bigPng(uint32_t width, uint32_t height)
{
    // The length 5 is passed because the literal holds zero bytes, at which a plain C string would
    // end. With the two sizes the header comes to 4 + 4 + 5 = 13 bytes.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00", 4))
           + chunk("IEND", "");
}

// The most memory this process has held since the last reset.
long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // Finds a line such as "VmHWM:    5120 kB"; after the six characters of the label, stol skips
    // the blanks and stops at the unit, giving 5120.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // Reached when the status file cannot be read or has no such line.
    return -1;
}

// A shown pane of known size that starts with no stored preview choice. The size matters to the
// tests that measure the divider or the decoded picture: at 1000 wide the list gets 600 and the
// preview roughly the other 400.
class PreviewFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        // Cleared before the test body runs, so that a choice stored by another test cannot decide
        // whether the preview is on.
        Settings::set("LeftPreview", QVariant());
        pane->resize(1000, 600);
        pane->show();
    }
    void TearDown() override
    {
        // showPreview() stores its choice, so whatever the test left behind is removed here.
        Settings::set("LeftPreview", QVariant());
        PaneFixture::TearDown();
    }
    // Holds nullopt while the preview has no item, as when it is hidden or the folder is empty.
    std::optional<std::string> previewed() const { return pane->preview()->itemPath(); }
    // Waits until the preview shows its item's content.
    void settle()
    {
        // Any state but loading ends the wait, so the state must already be loading when
        // showPreview() or moveCursor() returns; otherwise the wait would end on the previous
        // item's content. A failed ASSERT leaves only this helper, and the calling test goes on to
        // its own checks.
        ASSERT_TRUE(waitFor([&] {
            const auto s = pane->preview()->showing();
            return s != PreviewView::Showing::loading;
        })) << "the preview never showed its item";
    }
    void selectNames(const std::vector<std::string>& names) { pane->refilter(names, false); }
};

} // namespace

// Asks for the path right after each step, without waiting: the choice of item is made at once and
// only its content is late.
TEST_F(PreviewFixture, ThePreviewFollowsTheFirstSelectedRowElseTheCursor)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        write(name, name);
    go(root());
    pane->showPreview(true);
    EXPECT_EQ(previewed(), path("a.txt")) << "the cursor row when nothing is selected";
    // The names are given in reverse row order, so that taking the first name of the list instead
    // of the first row would show d.txt.
    selectNames({"d.txt", "b.txt"});
    EXPECT_EQ(previewed(), path("b.txt")) << "the first selected row in row order";
    // Row 2 is c.txt, which was not among the selected rows, so the preview moving there shows
    // that the earlier selection no longer counts.
    pane->moveCursor(2);
    EXPECT_EQ(previewed(), path("c.txt"));
    settle();
    EXPECT_EQ(pane->preview()->shownText(), "c.txt");

    // With no rows there is neither a selection nor a cursor row to fall back on.
    mkdir("empty");
    go(path("empty"));
    EXPECT_EQ(previewed(), std::nullopt) << "an empty folder previews nothing";
    EXPECT_EQ(pane->preview()->showing(), PreviewView::Showing::nothing);
}

TEST_F(PreviewFixture, HiddenPreviewDoesNoWorkAndHidingClearsIt)
{
    write("a.txt", "a");
    write("b.txt", "b");
    go(root());
    pane->moveCursor(1);
    EXPECT_EQ(previewed(), std::nullopt);
    // A read begun late by the hidden preview would still be caught, since the total after showing
    // must be exactly 1.
    EXPECT_EQ(pane->preview()->readsStarted(), 0);
    pane->showPreview(true);
    settle();
    const int reads = pane->preview()->readsStarted();
    EXPECT_EQ(reads, 1);
    // The same file again is not read again.
    pane->moveCursor(1);
    EXPECT_EQ(pane->preview()->readsStarted(), reads);
    pane->showPreview(false);
    EXPECT_EQ(previewed(), std::nullopt);
    // An index of -1 means the preview has left the splitter altogether, rather than staying in it
    // as a hidden widget.
    EXPECT_EQ(pane->split()->indexOf(pane->preview()), -1);
    pane->moveCursor(0);
    EXPECT_EQ(pane->preview()->readsStarted(), reads);
}

TEST_F(PreviewFixture, TheChoiceIsStoredOnceAndReadWithTheSide)
{
    pane->showPreview(true);
    EXPECT_EQ(Settings::value("LeftPreview"), QVariant(true));
    // A marker that showPreview() would never store: if asking again for the state already in
    // force wrote the setting, the marker would be replaced by true.
    Settings::set("LeftPreview", QStringLiteral("untouched"));
    pane->showPreview(true);
    EXPECT_EQ(Settings::value("LeftPreview"), QVariant(QStringLiteral("untouched")));
    pane->showPreview(false);
    EXPECT_EQ(Settings::value("LeftPreview"), QVariant(false));

    // The key is made of the side and "Preview", so a new pane can only find its stored choice
    // once setSide() has named the side.
    Settings::set("LeftPreview", true);
    FilePane other;
    other.setSide("Left");
    EXPECT_TRUE(other.previewShown());
    // With nothing stored for a side, the preview is off.
    Settings::set("RightPreview", QVariant());
    FilePane right;
    right.setSide("Right");
    EXPECT_FALSE(right.previewShown());
}

TEST_F(PreviewFixture, TheDividerLeavesSixTenthsToTheListButAtLeast200)
{
    // Six tenths of 300 is 180, which is raised to 200; of 334 it is 200.4, cut to 200; of 340 it
    // is 204, the first of these narrow widths where the proportion wins over the minimum.
    EXPECT_EQ(FilePane::previewDivider(1000), 600);
    EXPECT_EQ(FilePane::previewDivider(300), 200);
    EXPECT_EQ(FilePane::previewDivider(334), 200);
    EXPECT_EQ(FilePane::previewDivider(340), 204);
    pane->showPreview(true);
    // The splitter has no usable sizes until its layout has run, so its width is read only after
    // the list has been given some.
    ASSERT_TRUE(waitFor([&] { return pane->split()->sizes().size() == 2 && pane->split()->sizes()[0] > 0; }));
    // The expected place is worked out from the splitter's own width, not from the pane's 1000.
    const int width = pane->split()->width();
    ASSERT_TRUE(waitFor([&] { return pane->split()->sizes()[0] == FilePane::previewDivider(width); }))
        << pane->split()->sizes()[0] << " of " << width;
}

TEST_F(PreviewFixture, MarkupInATextFileShowsLiterally)
{
    // Text that would change if it were taken as markup: the tags would vanish and &amp; would
    // turn into a single &.
    write("page.html.txt", "<b>bold</b> &amp; <i>x</i>\n");
    go(root());
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::text);
    EXPECT_EQ(pane->preview()->shownText(), "<b>bold</b> &amp; <i>x</i>\n");
}

TEST_F(PreviewFixture, LongTextIsCutAndBinaryGetsACard)
{
    // Plain ASCII, so one byte is one character and the limit can be compared with the length of
    // the shown text.
    write("long.txt", std::string(PreviewLoader::textLimit + 500, 'x'));
    // The length 7 keeps the zero byte and what follows it; without it the file would hold just
    // "abc" and pass for text. The name sorts after long.txt, which puts it on row 1.
    write("zz.bin", std::string("abc\0def", 7));
    go(root());
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::text);
    EXPECT_EQ(pane->preview()->shownText().size(), PreviewLoader::textLimit + 2); // "\n…" marks the cut
    pane->moveCursor(1);
    settle();
    EXPECT_EQ(pane->preview()->showing(), PreviewView::Showing::card);
    EXPECT_EQ(pane->preview()->cardLines().front(), "zz.bin");
}

TEST_F(PreviewFixture, AHugeImageIsRefusedWithoutExhaustingMemory)
{
    ScopedLanguage english(true);
    // Decoded at four bytes a pixel, 30000 x 30000 would take 3.6 GB, far above the 200 MB allowed
    // below.
    write("huge.png", bigPng(30000, 30000));
    go(root());
    // The stream is a temporary, closed at the end of this statement, so the reset has reached the
    // kernel before the starting peak is read.
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak
    const long before = peakKb();
    pane->showPreview(true);
    settle();
    // Taken after settle(), so that the whole load lies between the two readings.
    const long grown = peakKb() - before;
    EXPECT_LT(grown, 200 * 1024) << "the preview held " << grown / 1024 << " MB";
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::card);
    // The size can only come from the file's header, as the file has no pixels to measure.
    // contains() compares whole lines of the card, not parts of them.
    EXPECT_TRUE(pane->preview()->cardLines().contains("30000 × 30000 pixels"));
    EXPECT_TRUE(pane->preview()->cardLines().contains("Too large to preview"));
}

TEST_F(PreviewFixture, PicturesAreDecodedToTheSizeShown)
{
    QImage big(3000, 1500, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    ASSERT_TRUE(big.save(QString::fromStdString(path("wide.jpg")), "JPEG"));
    go(root());
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::image);
    const QImage shown = pane->preview()->shownImage();
    // The widget's size is in logical units; times the pixel ratio it is in real pixels, like the
    // decoded picture.
    const QSize box = pane->preview()->size() * pane->preview()->devicePixelRatioF();
    // In a panel narrower than 800 pixels, a decoded width of up to 800 is still accepted.
    EXPECT_LE(shown.width(), std::max(box.width(), 800));
    EXPECT_LT(shown.width(), 3000);
    // Both sides are rounded to whole pixels, so the ratio can be slightly off: 401 x 200 gives
    // 2.005.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.05);
    // Drawn as large as the panel allows, not at some size the panel had before.
    const QSize drawn = pane->preview()->drawnSize();
    // A 2:1 picture in a panel taller than wide is limited by its width. It is neither enlarged
    // beyond its decoded pixels nor wider than the panel: 800 decoded in a box of 390 is drawn 390
    // wide.
    EXPECT_EQ(drawn.width(), std::min(shown.width(), box.width())) << drawn.width() << "x" << drawn.height();
}

TEST_F(PreviewFixture, ATwoColourDiagramShowsInItsColours)
{
    ASSERT_TRUE(TwoColourPng::write(path("diagram.png"), {2400, 1800}));
    go(root());
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::image);
    const QImage shown = pane->preview()->shownImage();
    // Half of 2400 is 1200. The colour check is about pictures that were scaled down on decoding,
    // so the test stops here if this one was not.
    ASSERT_LT(shown.width(), 1200) << "not decoded below half its size";
    EXPECT_EQ(TwoColourPng::wrongPixels(shown), 0);
}

// An install that lost its helper program: the preview of a picture names the
// helper, where it was looked for and why it could not start, in the language
// shown, instead of calling the picture unreadable.
TEST_F(PreviewFixture, AMissingHelperIsNamedInThePreview)
{
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    ASSERT_TRUE(small.save(QString::fromStdString(path("small.png")), "PNG"));
    // Nothing is ever written at this path in the test's folder, so starting it fails with ENOENT.
    const std::string missing = path("libexec/tarvelo-decode");
    // Puts the real helper back even when an ASSERT leaves the test early; otherwise later tests
    // would decode with a missing program.
    struct Restore {
        ~Restore() { DecodeHelper::setProgram(TARVELO_DECODER); }
    } restore;
    DecodeHelper::setProgram(missing);
    // The second text stands between the path and the reason. French sets a space before the
    // colon, so it differs there too.
    struct Case {
        bool english;
        const char* first;
        const char* second;
    } cases[] = {
        {true, "The helper program tarvelo-decode could not be started:", ": "},
        {false, "Le programme auxiliaire tarvelo-decode n'a pas pu être lancé :", " : "},
    };
    for (const Case& c : cases) {
        // Lives for one turn of the loop, so each case starts from the language in force before
        // it.
        ScopedLanguage language(c.english);
        CancelToken token;
        PreviewRequest r;
        r.path = path("small.png");
        r.box = QSize(200, 200);
        const PreviewContent content = PreviewLoader::load(r, token);
        ASSERT_EQ(int(content.kind), int(PreviewContent::Kind::card));
        // Stops the test before the two lines are indexed, and prints what the card held instead.
        ASSERT_EQ(content.details.size(), 2) << content.details.join(u'|').toStdString();
        EXPECT_EQ(content.details[0], QString::fromUtf8(c.first));
        EXPECT_EQ(content.details[1],
                  QString::fromStdString(missing) + QString::fromUtf8(c.second) + SysError::fromErrno(ENOENT).message);
    }
    // Shown in the pane's preview as it stands.
    ScopedLanguage english(true);
    go(root());
    selectNames({"small.png"});
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::card);
    EXPECT_TRUE(pane->preview()->cardLines().contains(
        QStringLiteral("The helper program tarvelo-decode could not be started:")))
        << pane->preview()->cardLines().join(u'|').toStdString();

    // Back in place, the next picture shows.
    DecodeHelper::setProgram(TARVELO_DECODER);
    CancelToken token;
    PreviewRequest r;
    r.path = path("small.png");
    r.box = QSize(200, 200);
    // The failed starts must leave nothing behind: the same picture loads at once, and the
    // recorded failure is gone.
    EXPECT_EQ(int(PreviewLoader::load(r, token).kind), int(PreviewContent::Kind::image));
    EXPECT_FALSE(DecodeHelper::startFailure());
}

TEST_F(PreviewFixture, AHeldKeyReadsOnlyTheRowItEndsOn)
{
    for (int i = 0; i < 40; ++i) {
        char name[32];
        // Two digits with a leading zero make name order and number agree, so row 39 is p39.txt.
        std::snprintf(name, sizeof name, "p%02d.txt", i);
        write(name, name);
    }
    go(root());
    // The first read is held on the worker while the cursor runs down the list,
    // as a slow picture holds it while a key repeats.
    std::atomic<bool> release{false};
    // Guards the list of paths, which the worker fills while the test thread looks at it.
    std::mutex lock;
    std::vector<std::string> read;
    // Declared after the flag, the mutex and the list, so it is destroyed before them. If an
    // ASSERT ends the test early, a worker still held in the loop below is let go instead of
    // waiting for ever.
    struct Restore {
        std::atomic<bool>& release;
        // Copied when the guard is made, which must therefore come before the loader is replaced.
        decltype(PreviewView::loader) saved = PreviewView::loader;
        ~Restore()
        {
            release = true;
            PreviewView::loader = saved;
        }
    } restore{release};
    PreviewView::loader = [&](const PreviewRequest& r, const CancelToken& token) {
        {
            // The path is noted before the wait, so a read counts from its start, not from its
            // end.
            std::lock_guard guard(lock);
            read.push_back(r.path);
        }
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PreviewLoader::load(r, token);
    };
    pane->showPreview(true);
    // Waits until p00.txt is really being read. If the cursor moved sooner, that read might be
    // replaced before it began and the list would hold one path instead of two.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(lock);
        return !read.empty();
    }));
    for (int row = 1; row < 40; ++row)
        pane->moveCursor(row);
    release = true;
    settle();
    EXPECT_EQ(previewed(), path("p39.txt"));
    EXPECT_EQ(pane->preview()->shownText(), "p39.txt");
    std::lock_guard guard(lock);
    // Of the 39 cursor moves made while the worker was busy, only the last may lead to a read.
    EXPECT_EQ(read, (std::vector<std::string>{path("p00.txt"), path("p39.txt")}));
}

TEST_F(PreviewFixture, FoldersShowTheirItemCount)
{
    ScopedLanguage english(true);
    // The folder is the only entry of the root, so the cursor row is already on it.
    mkdir("sub");
    write("sub/one");
    write("sub/two");
    go(root());
    pane->showPreview(true);
    settle();
    ASSERT_EQ(pane->preview()->showing(), PreviewView::Showing::card);
    EXPECT_TRUE(pane->preview()->cardLines().contains("2 items")) << pane->preview()->cardLines().join("|").toStdString();
}

TEST_F(PaneFixture, AHomeScreenMadeDuringATerminalSessionStaysBehindIt)
{
    pane->resize(800, 600);
    pane->show();
    // The home screen is made on first use, so it must not exist yet for the next steps to create
    // it behind the session.
    ASSERT_FALSE(pane->hasHomeView());
    pane->showSession(QStringLiteral("Terminal"), {"/bin/sh"});
    ASSERT_NE(pane->sessionBox(), nullptr);
    pane->navigate(FilePane::homePath, true);
    ASSERT_TRUE(pane->hasHomeView());
    // isHidden() reads the widget's own flag, while isVisible() also needs its parents to be
    // shown.
    EXPECT_TRUE(pane->homeView()->isHidden());
    EXPECT_TRUE(pane->sessionBox()->isVisible());
    // Going home again while the session is open still leaves it in front.
    pane->navigate(FilePane::homePath, true);
    EXPECT_TRUE(pane->homeView()->isHidden());
    // Closing the session must bring the home screen forward without another navigate().
    pane->closeSession();
    EXPECT_FALSE(pane->homeView()->isHidden());
}

TEST_F(PaneFixture, TheKeyboardFollowsBetweenTheHomeScreenAndTheList)
{
    mkdir("sub");
    pane->resize(800, 600);
    pane->show();
    // A widget has the keyboard focus only in the active window, so the window is made active
    // before any focus is checked.
    QApplication::setActiveWindow(pane.get());
    pane->navigate(FilePane::homePath, true);
    pane->focusList();
    ASSERT_TRUE(waitFor([&] { return pane->homeView()->hasFocus(); }));
    // The folder is checked off the main thread: the focus asked for meanwhile
    // lands on the home screen and must follow to the list.
    go(path("sub"));
    EXPECT_TRUE(pane->table()->hasFocus());
    pane->navigate(FilePane::homePath, true);
    EXPECT_TRUE(pane->homeView()->hasFocus());
}

namespace {

// A one-page PDF of 300 x 400 points: a line of text over a blue rectangle.
std::string onePagePdf()
{
    // PDF measures from the bottom left: the rectangle runs from 30 to 270 across and from 40 to
    // 240 up, which is 160 to 360 down from the top of a 400-point page.
    const std::string stream = "BT /F1 28 Tf 30 330 Td (Hello PDF page) Tj ET 0 0 1 rg 30 40 240 200 re f";
    // An object's number is its place in this list plus one, and references such as "2 0 R" rely
    // on it, so the order cannot change alone.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended: the table at the end must give the byte at which
        // each object starts.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // One entry more than there are objects, since entry 0 is the fixed head of the free list: 6
    // for these five.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, 10 + 1 + 5 + 1 + 1 and two for the space and
        // newline, because readers find an entry by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

TEST_F(PaneFixture, LoaderDrawsPdfsAndDrawingsToTheBoxAndNeverReadsAFifo)
{
    write("page.pdf", onePagePdf());
    write("pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                     "<rect width=\"200\" height=\"100\" fill=\"teal\"/></svg>");
    // Opening a FIFO for reading waits for a writer, and there is none. The loader runs on this
    // thread here, so reading the pipe would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    CancelToken token;
    struct Case {
        const char* name;
        QSize box;
        PreviewContent::Kind kind;
        QSize size;
    };
    // The smaller of the two ratios sets the scale. The 300 x 400 page in 600 x 600 is scaled by
    // 1.5 to 450 x 600, and in 150 x 1000 by 0.5 to 150 x 200; the 200 x 100 drawing is enlarged
    // by 2. A card has no picture, hence the size 0 x 0.
    const std::vector<Case> cases = {
        {"page.pdf", QSize(600, 600), PreviewContent::Kind::image, QSize(450, 600)},
        {"page.pdf", QSize(150, 1000), PreviewContent::Kind::image, QSize(150, 200)},
        {"pic.svg", QSize(400, 400), PreviewContent::Kind::image, QSize(400, 200)},
        {"pipe", QSize(400, 400), PreviewContent::Kind::card, QSize(0, 0)},
    };
    for (const Case& c : cases) {
        PreviewRequest r;
        r.path = path(c.name);
        r.box = c.box;
        const PreviewContent content = PreviewLoader::load(r, token);
        EXPECT_EQ(int(content.kind), int(c.kind)) << c.name;
        EXPECT_EQ(content.image.size(), c.size) << c.name;
    }
    // The page is drawn: the rectangle's blue is there.
    PreviewRequest r;
    r.path = path("page.pdf");
    // The box equals the page in points, so one point is one pixel and page positions can be used
    // directly.
    r.box = QSize(300, 400);
    const QImage page = PreviewLoader::load(r, token).image;
    ASSERT_FALSE(page.isNull());
    // The middle of the rectangle: 30 + 240 / 2 across, and 400 - (40 + 200 / 2) down.
    EXPECT_EQ(page.pixelColor(150, 260), QColor(Qt::blue));
}

TEST_F(PaneFixture, SoundsGetACardWithTheirStreams)
{
    ScopedLanguage english(true);
    // One second of 8 kHz mono 16-bit silence.
    const uint32_t samples = 8000;
    // WAV stores its numbers with the least significant byte first, unlike the PNG chunks above.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The first size counts what follows it: 36 bytes of headers and 16000 of samples. One channel
    // of 2-byte samples at 8000 Hz makes 16000 bytes a second, so the data lasts one second.
    const std::string wav = "RIFF" + le32(36 + samples * 2) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000)
                            + le32(16000) + le16(2) + le16(16) + "data" + le32(samples * 2)
                            + std::string(samples * 2, '\0');
    write("tone.wav", wav);
    CancelToken token;
    PreviewRequest r;
    r.path = path("tone.wav");
    r.box = QSize(400, 400);
    const PreviewContent content = PreviewLoader::load(r, token);
    EXPECT_EQ(int(content.kind), int(PreviewContent::Kind::card));
    EXPECT_TRUE(content.details.contains("Duration: 00:01")) << content.details.join("|").toStdString();
    EXPECT_TRUE(content.details.contains("Audio: pcm_s16le, 8000 Hz, 1 ch.")) << content.details.join("|").toStdString();
}
