// Files that are only looked at, made to hurt: the preview, the media column
// and the viewer each read them through their own calls. None may crash the
// program, hold its thread, follow a name inside the file or spend much memory
// in this process; a file after them shows as usual.
#include "core/HiddenList.h"
#include "pane/PreviewLoader.h"
#include "pane/ShortcutEntry.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "tools/Checksum.h"
#include "tools/MediaInfo.h"
#include "viewer/ImageDecode.h"
#include "viewer/MediaContainer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A drawing: a teal rectangle of 200 x 100 and a picture that names `href`.
QByteArray drawingNaming(const std::string& href)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"200\" height=\"100\"><rect width=\"200\" height=\"100\" fill=\"teal\"/>"
                      "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" xlink:href=\"")
           + QByteArray::fromStdString(href) + "\"/></svg>";
}

// A PDF page drawing a form that draws the next form `fanOut` times, `depth` levels deep.
QByteArray nestedFormPdf(int depth, int fanOut)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << /XObject << /X 5 0 R >> >> >>",
    };
    std::string calls;
    for (int i = 0; i < fanOut; ++i)
        calls += "q 0.9 0 0 0.9 1 1 cm /X Do Q\n";
    const std::string page = "/X Do";
    objects.push_back("<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream");
    for (int level = 0; level < depth; ++level) {
        const int self = 5 + level;
        const bool last = level == depth - 1;
        const std::string body = last ? std::string("0 0 1 rg 0 0 300 400 re f") : calls;
        std::string resources = last ? "" : " /Resources << /XObject << /X " + std::to_string(self + 1) + " 0 R >> >>";
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 300 400]" + resources + " /Length "
                          + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(out);
}

// A drawing of twenty embedded 4000 x 4000 pictures: small on disk, over a
// gigabyte once decoded.
QByteArray drawingOfHugePictures()
{
    QImage big(4000, 4000, QImage::Format_RGB32);
    big.fill(Qt::white);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    big.save(&png, "PNG");
    const QByteArray data = "data:image/png;base64," + png.data().toBase64();
    QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "width=\"400\" height=\"400\">");
    for (int i = 0; i < 20; ++i)
        svg += "<image width=\"400\" height=\"400\" xlink:href=\"" + data + "\"/>";
    return svg + "</svg>";
}

// A small JPEG whose header claims 65000 x 65000 pixels.
QByteArray jpegClaiming65000()
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPEG");
    QByteArray jpeg = buffer.data();
    const qsizetype sof = jpeg.indexOf("\xff\xc0");
    if (sof < 0)
        return {};
    // Height, then width, big-endian, after the marker, its length and the precision.
    for (int at : {5, 7}) {
        jpeg[sof + at] = char(65000 >> 8);
        jpeg[sof + at + 1] = char(65000 & 0xff);
    }
    return jpeg;
}

long peakKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `read` on a thread of its own. A read still held after a minute (on a
// FIFO nobody writes) is a failure; the FIFOs are then opened for writing, so
// the read ends and the test can go on.
template <class Read>
auto bounded(const char* what, const std::vector<std::string>& fifos, Read read)
{
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " was still held after a minute";
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return result.get();
}

} // namespace

TEST(HostileFiles, PreviewColumnAndViewerStayUpBoundedAndFollowNoName)
{
    ScopedLanguage english(true);
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string self = dir.file("self.svg");
    writeFile(self, drawingNaming(self));
    writeFile(dir.file("names-fifo.svg"), drawingNaming(fifo));
    writeFile(dir.file("relative-fifo.svg"), drawingNaming("fifo"));
    writeFile(dir.file("nested.pdf"), nestedFormPdf(7, 12));
    writeFile(dir.file("pictures.svg"), drawingOfHugePictures());
    writeFile(dir.file("huge.jpg"), jpegClaiming65000());
    writeFile(dir.file("song.ac3"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfifo\n#EXT-X-ENDLIST\n");
    writeFile(dir.file("hls_fifo.mp4"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfifo\n#EXT-X-ENDLIST\n");
    writeFile(dir.file("ffconcat_fifo.mp4"), "ffconcat version 1.0\nfile 'fifo'\n");
    QImage good(300, 200, QImage::Format_RGB32);
    good.fill(Qt::darkMagenta);
    ASSERT_TRUE(good.save(QString::fromStdString(dir.file("good.png"))));
    const std::vector<std::string> fifos{fifo};
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN | IN_ACCESS), 0);
    const long before = peakKb();

    struct Case {
        const char* name;
        int preview;        // the drawing without its named picture (1), a card (0), either (-1)
        int viewer;         // the viewer shows it (1), refuses it (0), either (-1)
        const char* column; // the media column's text
    };
    const Case cases[] = {
        {"self.svg", 1, 1, "200 × 100"},
        {"names-fifo.svg", 1, 1, "200 × 100"},
        {"relative-fifo.svg", 1, 1, "200 × 100"},
        {"nested.pdf", 0, 0, ""},
        {"pictures.svg", -1, -1, nullptr},
        {"huge.jpg", -1, -1, nullptr},
        {"song.ac3", 0, 0, ""},
        {"hls_fifo.mp4", 0, 0, ""},
        {"ffconcat_fifo.mp4", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewRequest request;
        request.path = dir.file(c.name);
        request.box = QSize(400, 400);
        const PreviewContent shown = bounded("the preview", fifos, [&] {
            CancelToken token;
            return PreviewLoader::load(request, token);
        });
        if (c.preview == 1) {
            ASSERT_EQ(int(shown.kind), int(PreviewContent::Kind::image));
            EXPECT_EQ(shown.image.size(), QSize(400, 200));
            EXPECT_EQ(shown.image.pixelColor(300, 150), QColor(0, 128, 128));
        } else if (c.preview == 0) {
            EXPECT_EQ(int(shown.kind), int(PreviewContent::Kind::card));
        }
        const QString column = bounded("the media column", fifos, [&] { return MediaInfo::read(request.path); });
        if (c.column) {
            EXPECT_EQ(column, QString::fromUtf8(c.column));
        }
        const ImageDecode::Result viewed =
            bounded("the viewer", fifos, [&] { return ImageDecode::decode(request.path, QSize(400, 400)); });
        if (c.viewer >= 0) {
            EXPECT_EQ(!viewed.pixels.isNull(), c.viewer == 1);
        }
        if (c.viewer == 1) {
            EXPECT_EQ(viewed.pixels.pixelColor(20, 80), QColor(0, 128, 128));
        }
    }
    // The player's check refuses the playlists whatever their name.
    for (const char* name : {"song.ac3", "hls_fifo.mp4", "ffconcat_fifo.mp4"})
        EXPECT_FALSE(bounded("the player's check", fifos, [&] { return MediaContainer::isAllowed(dir.file(name)); }))
            << name;

    // Nothing was decoded in this process, and nothing named was opened.
    EXPECT_LT(peakKb() - before, 200 * 1024) << "kilobytes taken by this process";
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a name inside a file was opened";
    ::close(watch);

    // The next picture shows at once, in each place.
    PreviewRequest next;
    next.path = dir.file("good.png");
    next.box = QSize(150, 150);
    CancelToken token;
    const PreviewContent picture = PreviewLoader::load(next, token);
    ASSERT_EQ(int(picture.kind), int(PreviewContent::Kind::image));
    EXPECT_EQ(picture.image.size(), QSize(150, 100));
    EXPECT_EQ(MediaInfo::read(next.path), QStringLiteral("300 × 200"));
    EXPECT_EQ(ImageDecode::decode(next.path, {}).pixels.pixelColor(10, 10), QColor(Qt::darkMagenta));
}

// A FIFO named like a file of each kind: whatever looks at it refuses it
// without opening it, since even an instant's open would release a program
// waiting to write into it, into a pipe nobody reads.
TEST(HostileFiles, AFifoNamedLikeAFileIsNeverOpenedByWhatLooksAtIt)
{
    TempDir dir;
    std::vector<std::string> fifos;
    for (const char* name : {"photo.png", "clip.mp4", "notes.txt", "paper.pdf", "plan.svg"}) {
        fifos.push_back(dir.file(name));
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const std::string& fifo : fifos)
        ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    char events[4096];
    const int probe = ::open(fifos[0].c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    if (::read(watch, events, sizeof events) > 0) {
        ::close(watch);
        GTEST_SKIP() << "this kernel reports O_PATH opens";
    }

    const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> readers = {
        {"the preview", [](const std::string& path) {
             PreviewRequest request;
             request.path = path;
             request.box = QSize(200, 200);
             CancelToken token;
             return PreviewLoader::load(request, token).kind == PreviewContent::Kind::card;
         }},
        {"the media column", [](const std::string& path) { return MediaInfo::read(path).isEmpty(); }},
        {"the player's check", [](const std::string& path) { return !MediaContainer::isAllowed(path); }},
        {"the viewer", [](const std::string& path) { return ImageDecode::decode(path, QSize(200, 200)).pixels.isNull(); }},
        {"the checksum", [](const std::string& path) { return !Checksum::compute(path).has_value(); }},
        // A listing reads a folder's ".hidden"; it has only its open to show.
        {"the list of hidden names", [](const std::string& path) {
             HiddenList::read(path);
             return true;
         }},
    };
    for (const auto& [what, read] : readers)
        for (const std::string& fifo : fifos) {
            SCOPED_TRACE(std::string(what) + " of " + fifo);
            EXPECT_TRUE(bounded(what, fifos, [&] { return read(fifo); })) << "not refused";
            EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
        }
    ::close(watch);
}

// A desktop entry names its picture by path: a drawing that names a FIFO or a
// picture that claims a huge size is looked at in the helper program, and a
// plain picture arrives scaled to the tile.
TEST(HostileFiles, AShortcutsPictureIsDecodedOutsideTheProgram)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeFile(dir.file("names-fifo.svg"), drawingNaming(fifo));
    writeFile(dir.file("huge.jpg"), jpegClaiming65000());
    QImage good(300, 200, QImage::Format_RGB32);
    good.fill(Qt::darkMagenta);
    ASSERT_TRUE(good.save(QString::fromStdString(dir.file("good.png"))));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN | IN_ACCESS), 0);
    const long before = peakKb();

    struct Case {
        const char* picture;
        QSize shown; // 0 × 0: no picture
    };
    const Case cases[] = {
        {"good.png", QSize(64, 43)},
        {"names-fifo.svg", QSize(64, 32)},
        {"huge.jpg", QSize(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const std::string entry = dir.file(std::string(c.picture) + ".desktop");
        writeFile(entry, QByteArray("[Desktop Entry]\nType=Application\nName=Tool\nExec=true\nIcon=")
                             + QByteArray::fromStdString(dir.file(c.picture)) + "\n");
        const ShortcutEntry::Info info =
            bounded("the shortcut", {fifo}, [&] { return ShortcutEntry::describe(entry); });
        EXPECT_EQ(info.name, QStringLiteral("Tool"));
        EXPECT_EQ(info.iconImage.size(), c.shown);
        if (!c.shown.isEmpty()) {
            const QColor expected = c.picture[0] == 'g' ? QColor(Qt::darkMagenta) : QColor(0, 128, 128);
            EXPECT_EQ(info.iconImage.pixelColor(c.shown.width() / 2, c.shown.height() / 2).rgb(), expected.rgb());
        }
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
    ::close(watch);
    EXPECT_LT(peakKb() - before, 64 * 1024) << "kB more at the peak in this process";
}
