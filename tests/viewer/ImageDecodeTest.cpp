/*
 * Checks how picture files become pixels, first through ImageDecode::decode() and then through
 * ImageLoader, which hands results over by signal. The decode tests write a file, decode it into a
 * target box and compare the full size, the size of the pixels and some colours; a file that is
 * refused or unreadable has to give null pixels. The loader tests match a signal to its request by
 * the number request() returned. Answers arrive as posted events, so a test has to let the decodes
 * finish and then run those events before it counts signals.
 */
#include "ViewerFixture.h"

#include "viewer/ImageDecode.h"
#include "viewer/ImageLoader.h"
#include "support/TwoColourPng.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSignalSpy>
#include <libheif/heif.h>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class ImageDecodeTest : public ViewerFixture {
protected:
    // A HEIC file made with libheif's own encoder: red on the left, blue on the right.
    std::string writeHeic(const std::string& name, QSize size)
    {
        heif_context* ctx = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        EXPECT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
        heif_image* image = nullptr;
        heif_image_create(size.width(), size.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, size.width(), size.height(), 8);
        int stride = 0;
        uint8_t* data = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Rows are `stride` bytes apart, which may be more than width × 3, so the row
                // start is not worked out from the width.
                uint8_t* px = data + y * stride + x * 3;
                const bool left = x < size.width() / 2;
                px[0] = left ? 255 : 0;
                px[1] = 0;
                px[2] = left ? 0 : 255;
            }
        heif_encoder_set_lossy_quality(encoder, 90);
        EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
        const std::string target = path(name);
        EXPECT_EQ(heif_context_write_to_file(ctx, target.c_str()).code, heif_error_Ok);
        heif_encoder_release(encoder);
        heif_image_release(image);
        // The context, encoder and image belong to this function and are released only after the
        // file is written.
        heif_context_free(ctx);
        return target;
    }
};

TEST_F(ImageDecodeTest, HeicThroughLibheif)
{
    const std::string file = writeHeic("shot.HEIC", {256, 128});
    const ImageDecode::Result full = ImageDecode::decode(file, {});
    EXPECT_EQ(full.fullSize, QSize(256, 128));
    ASSERT_EQ(full.pixels.size(), QSize(256, 128));
    // The halves meet at x = 128. Both samples lie about 100 pixels away from there, and the
    // limits are wide, because the encoding at quality 90 is lossy.
    const QColor left = full.pixels.pixelColor(30, 64);
    const QColor right = full.pixels.pixelColor(226, 64);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
    // 256 × 128 in a 64 × 64 box is scaled by min(0.25, 0.5), which gives 64 × 32.
    EXPECT_EQ(ImageDecode::decode(file, {64, 64}).pixels.size(), QSize(64, 32));
    // Over the allocation limit nothing is decoded.
    EXPECT_TRUE(ImageDecode::decode(file, {}, 1000).pixels.isNull());
}

TEST_F(ImageDecodeTest, DecodesFittedToTheTarget)
{
    struct Case {
        const char* name;
        const char* format;
        QSize size, target, expected;
    };
    // The smaller of the two side ratios decides: 300 × 600 in 800 × 200 gives min(2.67, 0.33), so
    // 100 × 200. The full size reported stays that of the file, whatever the target.
    const Case cases[] = {
        {"a.jpg", "JPEG", {2000, 1000}, {500, 500}, {500, 250}},
        {"b.png", "PNG", {300, 600}, {800, 200}, {100, 200}},
        {"c.png", "PNG", {100, 50}, {800, 600}, {100, 50}}, // never enlarged
        {"d.webp", "WEBP", {400, 200}, {200, 200}, {200, 100}},
        {"e.jpg", "JPEG", {640, 480}, {}, {640, 480}},      // no target: full size
    };
    for (const Case& c : cases) {
        const std::string file = writeImage(c.name, c.size, c.format);
        const ImageDecode::Result result = ImageDecode::decode(file, c.target);
        EXPECT_EQ(result.fullSize, c.size) << c.name;
        EXPECT_EQ(result.pixels.size(), c.expected) << c.name;
    }
}

TEST_F(ImageDecodeTest, SvgAtItsDefaultSize)
{
    const std::string file = writeFile("v.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'>"
                                                "<rect width='120' height='60' fill='red'/></svg>");
    const ImageDecode::Result full = ImageDecode::decode(file, {});
    EXPECT_EQ(full.fullSize, QSize(120, 60));
    ASSERT_EQ(full.pixels.size(), QSize(120, 60));
    // The rectangle is one flat colour and nothing lossy lies between, so the pixel can be
    // compared exactly.
    EXPECT_EQ(full.pixels.pixelColor(60, 30), QColor(Qt::red));
    EXPECT_EQ(ImageDecode::decode(file, {60, 60}).pixels.size(), QSize(60, 30));
}

TEST_F(ImageDecodeTest, AboveTheAllocationLimitNothingIsDecoded)
{
    const std::string file = writeImage("big.png", {3000, 3000}, "PNG");
    // 3000 × 3000 × 4 bytes is 36 MB: over a 16 MB limit the full decode is refused.
    const ImageDecode::Result refused = ImageDecode::decode(file, {}, 16LL * 1024 * 1024);
    EXPECT_TRUE(refused.pixels.isNull());
    // The same file passes under a higher limit, which shows that the limit caused the refusal and
    // not the file.
    const ImageDecode::Result fine = ImageDecode::decode(file, {}, 64LL * 1024 * 1024);
    EXPECT_EQ(fine.pixels.size(), QSize(3000, 3000));
}

TEST_F(ImageDecodeTest, TwoColourPicturesKeepTheirColoursAtEverySize)
{
    // The targets put the scale on both sides of one half: 0.25, 0.45, 0.75, full size and 0.1.
    struct Case {
        const char* name;
        QSize size, target;
    } cases[] = {
        {"quarter.png", {1200, 900}, {300, 300}},
        {"just-under-half.png", {1000, 1000}, {450, 450}},
        {"over-half.png", {800, 600}, {600, 600}},
        {"full.png", {640, 480}, {}},
        // Tall enough to be scaled in several bands.
        {"scroll.png", {2000, 9000}, {200, 900}},
    };
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        ASSERT_TRUE(TwoColourPng::write(file, c.size)) << c.name << ": not a 1-bit palette PNG";
        const ImageDecode::Result result = ImageDecode::decode(file, c.target);
        ASSERT_FALSE(result.pixels.isNull()) << c.name;
        // This only checks that decode() agrees with fittedSize(); the sizes themselves are pinned
        // by numbers in DecodesFittedToTheTarget.
        EXPECT_EQ(result.pixels.size(), ImageDecode::fittedSize(c.size, c.target)) << c.name;
        EXPECT_EQ(TwoColourPng::wrongPixels(result.pixels), 0) << c.name;
    }
}

TEST_F(ImageDecodeTest, UnreadableFilesGiveNoPixels)
{
    // Covers content that does not match its ending, an SVG cut off inside its first tag, and a
    // path with no file.
    for (const std::string& file : {writeFile("broken.jpg", "not a jpeg"), writeFile("broken.heic", "nope"),
                                    writeFile("broken.svg", "<svg"), path("missing.png")})
        EXPECT_TRUE(ImageDecode::decode(file, {100, 100}).pixels.isNull()) << file;
}

// A FIFO named like a picture, with a program ready to write a real picture
// into it: the viewer refuses it by its type and never opens it, so the writer
// stays where it is and no decoder waits on the pipe.
TEST_F(ImageDecodeTest, AFifoNamedLikeAPictureIsRefusedWithoutBeingOpened)
{
    const std::string fifo = path("pic.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Encoded in memory before the thread starts. It is a valid picture, so a decoder that did
    // read the pipe would return pixels and fail the test.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    struct sigaction ignore {}, previous {};
    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole
    // process. Ignored, it makes write() return an error instead. The setting is process-wide, so
    // it is made before the thread starts and put back after the join.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::atomic<bool> released{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); // waits for a reader
        // Opening a FIFO for writing blocks until it has a reader, so the flag stays false while
        // nobody has opened the other end.
        released = true;
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, png.constData(), size_t(png.size()));
            ::close(fd);
        }
    });
    EXPECT_TRUE(ImageDecode::decode(fifo, {100, 100}).pixels.isNull());
    EXPECT_FALSE(released.load()) << "the FIFO was opened";
    // Let the writer go.
    const int reader = released ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Joining without a reader would hang, as the writer would still be blocked in open(). The
    // non-blocking reader opens at once and stays open through the join, so a writer that gets
    // there late finds it too. The tiny PNG fits in the pipe's buffer, so nobody has to read it.
    writer.join();
    if (reader >= 0)
        ::close(reader);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(ImageDecodeTest, OnlyTheLatestRequestIsDelivered)
{
    ImageLoader loader;
    QSignalSpy spy(&loader, &ImageLoader::loaded);
    const std::string first = writeImage("1.png", {200, 100});
    const std::string second = writeImage("2.png", {100, 300});
    // The second request follows at once and replaces this one, so its answer must not reach the
    // signal even if its decode completes.
    loader.request(first, {});
    const quint64 last = loader.request(second, {});
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents(); // every answer the decodes posted
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toULongLong(), last);
    // 100 × 300 is the size of 2.png; 1.png would give 200 × 100.
    EXPECT_EQ(spy.at(0).at(1).value<ImageDecode::Result>().fullSize, QSize(100, 300));
}

TEST_F(ImageDecodeTest, ADecodeAheadServesTheRequestForThatFileOnly)
{
    ImageLoader loader;
    QSignalSpy spy(&loader, &ImageLoader::loaded);
    const std::string next = writeImage("next.png", {200, 100});
    const std::string other = writeImage("other.png", {100, 300});
    loader.prefetch(next, {50, 50});
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spy.count(), 0); // nothing is shown for a decode ahead
    // The request for the same file and size is served from it.
    const quint64 same = loader.request(next, {50, 50});
    // qWaitFor() runs the event loop while it waits, so the answer can arrive here without
    // waitForIdle().
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, patience));
    EXPECT_EQ(spy.at(0).at(0).toULongLong(), same);
    // 200 × 100 in a 50 × 50 box is halved twice, to 50 × 25.
    EXPECT_EQ(spy.at(0).at(1).value<ImageDecode::Result>().pixels.size(), QSize(50, 25));
    // A request for another file is decoded on its own, and the one ahead is dropped.
    loader.prefetch(next, {80, 80});
    const quint64 third = loader.request(other, {80, 80});
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, patience));
    EXPECT_EQ(spy.at(1).at(0).toULongLong(), third);
    EXPECT_EQ(spy.at(1).at(1).value<ImageDecode::Result>().fullSize, QSize(100, 300));
    // Lets a decode ahead that is still running finish and post its answer, so that a late,
    // unwanted signal would show up in the count.
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
