// Media descriptions of generated fixtures: pictures made with Qt, libexif and
// libheif, sounds and videos made with the ffmpeg program.
#include "core/FileItem.h"
#include "support/EventWait.h"
#include "support/TempDir.h"
#include "tools/MediaInfo.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

extern "C" {
#include <libexif/exif-data.h>
#include <libheif/heif.h>
}

namespace {

// An EXIF block ("Exif\0\0" and the TIFF data) with an orientation, a date of
// capture and a camera model.
QByteArray exifBlock(int orientation, const char* taken, const char* model)
{
    ExifData* data = exif_data_new();
    // exif_set_short below writes raw bytes in the order it is given, so that order has to match
    // this one. Orientation 6 is stored as the bytes 06 00; a reader told the opposite order would
    // take them for 0x0600, or 1536.
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    // Fills the entry by hand instead of with exif_entry_initialize, so the block holds exactly
    // the bytes of the text, line breaks and invisible characters included.
    auto ascii = [&](ExifIfd ifd, ExifTag tag, const char* text) {
        ExifEntry* entry = exif_entry_new();
        exif_content_add_entry(data->ifd[ifd], entry);
        entry->tag = tag;
        entry->format = EXIF_FORMAT_ASCII;
        // An ASCII component is one byte and the closing NUL counts as one, so "Cam X" has 6
        // components and a size of 6.
        entry->components = strlen(text) + 1;
        entry->size = unsigned(entry->components);
        // The entry takes over this buffer and libexif releases it with free(), so it must come
        // from malloc and not from new.
        entry->data = static_cast<unsigned char*>(malloc(entry->size));
        memcpy(entry->data, text, entry->size);
        // The IFD took its own reference when the entry was added; this gives up only the local
        // one.
        exif_entry_unref(entry);
    };
    ExifEntry* turn = exif_entry_new();
    // The entry must be in its IFD before it is initialized: exif_entry_initialize finds the byte
    // order through the parent and does nothing without one, which would leave no data buffer for
    // exif_set_short to write to.
    exif_content_add_entry(data->ifd[EXIF_IFD_0], turn);
    exif_entry_initialize(turn, EXIF_TAG_ORIENTATION);
    exif_set_short(turn->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(turn);
    ascii(EXIF_IFD_0, EXIF_TAG_MODEL, model);
    ascii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, taken);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    // QByteArray copies the bytes, so the buffer that libexif allocated can be freed right after.
    QByteArray block(reinterpret_cast<const char*>(bytes), qsizetype(size));
    free(bytes);
    exif_data_unref(data);
    return block;
}

// A failed open ends only this helper, as ASSERT returns from the function it stands in. The test
// is marked as failed, but its body goes on without the file. The bytes are flushed when the QFile
// goes out of scope, so a reader called afterwards sees the whole file.
void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A JPEG of width × height pixels with the EXIF block as its first segment.
void writeJpeg(const std::string& path, int width, int height, const QByteArray& exif)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(QString::fromStdString(path), "JPEG");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray jpeg = file.readAll();
    file.close();
    // The length field of a JPEG segment counts its own two bytes but not the FF E1 marker. A
    // block of 300 bytes gives 302, written high byte first as 01 2E. The field has 16 bits, so a
    // block may have at most 65,533 bytes.
    const int length = int(exif.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    // Offset 2 is just behind the FF D8 that has to open every JPEG.
    jpeg.insert(2, app1);
    writeFile(path, jpeg);
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + arguments);
    // A program that cannot be started, runs for more than 60 seconds, crashes or returns an error
    // gives false. The exit status is looked at only once the process has finished.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Variadic because the preprocessor splits a braced list at its commas. GTEST_SKIP returns from
// the enclosing function, so the macro belongs directly in a test body; in a helper it would not
// stop the test.
#define REQUIRE_FFMPEG(...)                                                                                       \
    if (!ffmpeg(__VA_ARGS__))                                                                                     \
        GTEST_SKIP() << "the ffmpeg program (scripts/debian-packages.txt) cannot make the fixture here";

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TEST(MediaInfo, DurationTexts)
{
    // Seconds are rounded to the nearest whole one before they are split: 207.6 becomes 208, or
    // 3:28, and 3599.5 becomes 3600, the first value with an hours part. Whether there is a text
    // at all depends on the value before rounding, so 0.4 gives "0:00" but 0 gives nothing. The
    // last case shows the clamp: 277777777777 hours, 46 minutes and 40 seconds are exactly 1e15
    // seconds.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.4, "0:00"},        {0.5, "0:01"},          {207.6, "3:28"},
        {3599.4, "59:59"},    {3599.5, "1:00:00"},    {3725, "1:02:05"},
        {0, ""},              {-3, ""},               {std::numeric_limits<double>::infinity(), ""},
        {std::nan(""), ""},   {-std::numeric_limits<double>::infinity(), ""},
        // Beyond any recording: clamped before the integer conversion.
        {1e300, "277777777777:46:40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaInfo::duration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(MediaInfo, KeyIsPathAndShortestSeconds)
{
    // The half second must survive in the key, while a whole number gets no decimal point.
    EXPECT_EQ(MediaInfo::key("/a/b.jpg", 1700000000.5), "/a/b.jpg|1700000000.5");
    EXPECT_EQ(MediaInfo::key("/a/b.jpg", 12), "/a/b.jpg|12");
}

TEST(MediaInfo, PicturesGiveDisplayedSizeDateAndCamera)
{
    TempDir dir;
    // Orientation 6 is a quarter turn: 40 × 30 stored pixels show as 30 × 40.
    writeJpeg(dir.file("turned.jpg"), 40, 30, exifBlock(6, "2021:07:04 10:11:12", "Cam X"));
    // The upper-case extension checks that the case of the name does not matter.
    writeJpeg(dir.file("upright.JPG"), 40, 30, exifBlock(1, "2020:01:02 03:04:05", "Other"));
    // The camera's texts show on one line, with direction changes and
    // zero-width characters made visible.
    writeJpeg(dir.file("spoof.jpg"), 40, 30, exifBlock(1, "2020:01:02\n03:04:05", "Cam\u202Egnp.exe\u200B\r\nX"));
    QImage png(7, 5, QImage::Format_ARGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(q(dir.file("plain.png"))));
    writeFile(dir.file("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE1 not really a picture", 29));
    // A line feed shows as U+240A and a carriage return as U+240D, while the direction change and
    // the zero-width space each become U+FFFD. A picture without EXIF gets its size alone, with no
    // trailing comma, and a file that does not exist gives an empty text.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"turned.jpg", "30 × 40, 2021:07:04 10:11:12, Cam X"},
        {"upright.JPG", "40 × 30, 2020:01:02 03:04:05, Other"},
        {"spoof.jpg", "40 × 30, 2020:01:02\u240A03:04:05, Cam\uFFFDgnp.exe\uFFFD\u240D\u240AX"},
        {"plain.png", "7 × 5"},
        {"broken.jpg", ""},
        {"missing.png", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaInfo::read(dir.file(c.name)), QString::fromUtf8(c.text)) << c.name;
}

TEST(MediaInfo, HeicSizeAndExif)
{
    heif_encoder* encoder = nullptr;
    heif_context* ctx = heif_context_alloc();
    // Asked first, because libheif can be built without an HEVC encoder. The skip leaves the test
    // at once, so the context is freed by hand before it.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(64, 48, heif_colorspace_YCbCr, heif_chroma_420, &image).code, heif_error_Ok);
    for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
        // In 4:2:0 the two chroma planes have half the width and height: 32 × 24 for a picture of
        // 64 × 48.
        const int w = channel == heif_channel_Y ? 64 : 32, h = channel == heif_channel_Y ? 48 : 24;
        heif_image_add_plane(image, channel, w, h, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, channel, &stride);
        // Rows are stride bytes apart, which may be more than the width, so each row is filled on
        // its own.
        for (int y = 0; y < h; ++y)
            memset(plane + y * stride, 128, size_t(w));
    }
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code, heif_error_Ok);
    const QByteArray exif = exifBlock(1, "2022:02:02 22:22:22", "Phone").mid(6); // TIFF data only
    ASSERT_EQ(heif_context_add_exif_metadata(ctx, handle, exif.constData(), int(exif.size())).code, heif_error_Ok);
    TempDir dir;
    ASSERT_EQ(heif_context_write_to_file(ctx, dir.file("p.heic").c_str()).code, heif_error_Ok);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    EXPECT_EQ(MediaInfo::read(dir.file("p.heic")), QStringLiteral("64 × 48, 2022:02:02 22:22:22, Phone"));
}

TEST(MediaInfo, SoundsAndVideos)
{
    TempDir dir;
    const QString sine = QStringLiteral("sine=frequency=440:duration=3");
    // Uncompressed sound makes the expected rate exact: 8,000 samples × 16 bits × 1 channel are
    // 128,000 bits a second, shown as 128 kb/s.
    REQUIRE_FFMPEG({"-f", "lavfi", "-i", sine, "-ar", "8000", "-ac", "1", "-c:a", "pcm_s16le", q(dir.file("a.wav"))});
    REQUIRE_FFMPEG({"-f", "lavfi", "-i", sine, "-c:a", "libmp3lame", "-b:a", "64k", q(dir.file("a.mp3"))});
    // A portrait phone video: stored 64 × 48 with a quarter-turn display matrix.
    REQUIRE_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=2:rate=10", "-f", "lavfi", "-i", sine,
                    "-shortest", "-c:v", "mpeg4", "-c:a", "aac", q(dir.file("av.mp4"))});
    // The streams are copied, not encoded again, so the stored pixels stay 64 × 48 and only the
    // rotation differs from av.mp4.
    REQUIRE_FFMPEG({"-i", q(dir.file("av.mp4")), "-c", "copy", "-metadata:s:v:0", "rotate=90", q(dir.file("v.mp4"))});
    REQUIRE_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=2:rate=10", "-c:v", "mpeg4",
                    q(dir.file("plain.mp4"))});
    // Sound with a cover picture: the picture's stream is no video.
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    ASSERT_TRUE(cover.save(q(dir.file("cover.png"))));
    // Both inputs are mapped so that sound and picture end up in the file, and attached_pic marks
    // the picture as a cover. The text must then be that of a sound, with a bit rate and no size.
    REQUIRE_FFMPEG({"-i", q(dir.file("a.wav")), "-i", q(dir.file("cover.png")), "-map", "0", "-map", "1", "-c:a",
                    "libmp3lame", "-b:a", "32k", "-c:v", "png", "-disposition:v", "attached_pic",
                    q(dir.file("cover.mp3"))});
    REQUIRE_FFMPEG({"-i", q(dir.file("a.wav")), "-i", q(dir.file("cover.png")), "-map", "0", "-map", "1", "-c:a",
                    "aac", "-b:a", "48k", "-c:v", "mjpeg", "-disposition:v", "attached_pic", q(dir.file("cover.mp4"))});
    // Damaged: the first 200 bytes of a video.
    QFile whole(q(dir.file("plain.mp4")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    writeFile(dir.file("cut.mp4"), whole.read(200));
    writeFile(dir.file("noise.mkv"), QByteArray(4096, '\x5a'));

    // The patterns are anchored, so anything extra in a text fails. Sounds show length and bit
    // rate, videos length and displayed size. av.mp4 lasts 2 seconds although its tone has 3,
    // because -shortest ends it with the picture. The AAC rate in cover.mp4 is not exact, so any
    // number will do.
    const struct {
        const char* name;
        const char* pattern;
    } cases[] = {
        {"a.wav", "^0:03, 128 kb/s$"},
        {"a.mp3", "^0:03, 64 kb/s$"},
        {"v.mp4", "^0:02, 48 × 64$"},
        {"av.mp4", "^0:02, 64 × 48$"},
        {"plain.mp4", "^0:02, 64 × 48$"},
        {"cover.mp3", "^0:03, 32 kb/s$"},
        {"cover.mp4", "^0:03, \\d+ kb/s$"},
        {"cut.mp4", "^$"},
        {"noise.mkv", "^$"},
    };
    for (const auto& c : cases) {
        const QString text = MediaInfo::read(dir.file(c.name));
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.pattern)).match(text).hasMatch()) << c.name << ": " << text.toStdString();
    }
}

// A text playlist named like a video must not make the reader open what it names.
TEST(MediaInfo, PlaylistNamedMp4NeverOpensItsTarget)
{
    TempDir dir;
    // A real, playable sound: if a playlist were followed, there would be something to describe
    // and an open to notice.
    REQUIRE_FFMPEG({"-f", "lavfi", "-i", "sine=duration=1", q(dir.file("target.wav"))});
    writeFile(dir.file("concat.mp4"), "ffconcat version 1.0\nfile 'target.wav'\n");
    writeFile(dir.file("hls.mp4"), ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + dir.file("target.wav")
                                    + "\n#EXT-X-ENDLIST\n").c_str());
    writeFile(dir.file("list.mp3"), ("#EXTM3U\n" + dir.file("target.wav") + "\n").c_str());
    // Non-blocking, so that the read at the end returns -1 when no event is queued instead of
    // waiting for one.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Added only after ffmpeg has written the target, so its own opens are not counted.
    ASSERT_GE(inotify_add_watch(watch, dir.file("target.wav").c_str(), IN_OPEN | IN_ACCESS), 0);
    for (const char* name : {"concat.mp4", "hls.mp4", "list.mp3"})
        EXPECT_EQ(MediaInfo::read(dir.file(name)), QString()) << name;
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the playlist's target was opened";
    ::close(watch);
}

TEST(MediaInfo, FifoWithMediaNameGivesEmptyTextAtOnce)
{
    TempDir dir;
    for (const char* name : {"x.jpg", "x.mp4", "x.heic"}) {
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
        // Nobody writes: an open without O_NONBLOCK would wait here for ever.
        EXPECT_EQ(MediaInfo::read(dir.file(name)), QString()) << name;
    }
    // A device behind a link never ends, so a reader that went on to the end of the file would not
    // return.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.mp3").c_str()), 0);
    EXPECT_EQ(MediaInfo::read(dir.file("zero.mp3")), QString());
}

namespace {

// The item keeps the size and date of this moment; later changes to the file do not reach it. If
// stat fails, both stay zero.
FileItem itemAt(const std::string& path, bool isDir = false)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return FileItem(path.substr(path.rfind('/') + 1), path, isDir, false, false, false, st.st_size,
                    Timestamp::fromTimespec(st.st_mtim));
}

} // namespace

TEST(MediaInfo, GetAnswersFoldersAndOtherFilesAtOnce)
{
    TempDir dir;
    writeFile(dir.file("notes.txt"), "text");
    int calls = 0;
    // get returns an optional, and an empty one does not equal QString(). The check therefore
    // passes only if the answer is there at once and is an empty text.
    EXPECT_EQ(MediaInfo::get(itemAt(dir.path(), true), [&] { ++calls; }), QString());
    EXPECT_EQ(MediaInfo::get(itemAt(dir.file("notes.txt")), [&] { ++calls; }), QString());
    // Removed, yet still answered from the cache for its date.
    const FileItem gone = itemAt(dir.file("notes.txt"));
    ::unlink(dir.file("notes.txt").c_str());
    EXPECT_EQ(MediaInfo::get(gone, [&] { ++calls; }), QString());
    EXPECT_EQ(calls, 0);
}

TEST(MediaInfo, EveryWaitingCallerIsCalledBackAndTouchingRereads)
{
    TempDir dir;
    QImage png(9, 4, QImage::Format_RGB32);
    png.fill(Qt::green);
    ASSERT_TRUE(png.save(q(dir.file("p.png"))));
    const FileItem item = itemAt(dir.file("p.png"));
    int first = 0, second = 0;
    // No value means that the text is still to be read and the callback will follow. The second
    // request comes before the test runs any events, so both callers are waiting for the same
    // picture.
    EXPECT_FALSE(MediaInfo::get(item, [&] { ++first; }).has_value());
    EXPECT_FALSE(MediaInfo::get(item, [&] { ++second; }).has_value());
    ASSERT_TRUE(waitForEvents([&] { return first == 1 && second == 1; }, 10000));
    EXPECT_EQ(MediaInfo::get(item, {}), QStringLiteral("9 × 4"));

    // A new picture under the same name with a new date is read again.
    QImage bigger(11, 6, QImage::Format_RGB32);
    bigger.fill(Qt::green);
    ASSERT_TRUE(bigger.save(q(dir.file("p.png"))));
    // Set after saving, since saving changes the date. A fixed date also keeps two quick saves
    // from ending up with the same one.
    struct utimbuf later{1'800'000'000, 1'800'000'000};
    ASSERT_EQ(utime(dir.file("p.png").c_str(), &later), 0);
    const FileItem touched = itemAt(dir.file("p.png"));
    int third = 0;
    EXPECT_FALSE(MediaInfo::get(touched, [&] { ++third; }).has_value());
    ASSERT_TRUE(waitForEvents([&] { return third == 1; }, 10000));
    EXPECT_EQ(MediaInfo::get(touched, {}), QStringLiteral("11 × 6"));
    // The old item still carries the old date and gets the old text, although the file now holds
    // the 11 × 6 picture. Answers for both dates are kept side by side.
    EXPECT_EQ(MediaInfo::get(item, {}), QStringLiteral("9 × 4"));
    // The condition is never true, so events run for the whole time and a second call of either
    // callback would show up in the sum.
    waitForEvents([] { return false; }, 50);
    EXPECT_EQ(first + second, 2);
}

// A FIFO named like a picture is answered without holding up the files after it.
TEST(MediaInfo, FifoNeverBlocksTheQueue)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    QImage png(3, 2, QImage::Format_RGB32);
    png.fill(Qt::green);
    ASSERT_TRUE(png.save(q(dir.file("after.png"))));
    int done = 0;
    // Asked for first, so a reader stuck on the pipe would keep after.png from being answered.
    // Making the item is harmless, as stat does not open the FIFO.
    EXPECT_FALSE(MediaInfo::get(itemAt(dir.file("pipe.jpg")), [&] { ++done; }).has_value());
    EXPECT_FALSE(MediaInfo::get(itemAt(dir.file("after.png")), [&] { ++done; }).has_value());
    ASSERT_TRUE(waitForEvents([&] { return done == 2; }, 10000));
    EXPECT_EQ(MediaInfo::get(itemAt(dir.file("pipe.jpg")), {}), QString());
    EXPECT_EQ(MediaInfo::get(itemAt(dir.file("after.png")), {}), QStringLiteral("3 × 2"));
}
