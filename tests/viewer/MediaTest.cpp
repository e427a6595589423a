/*
 * Checks the path-based classification in Media and the content-based format check in
 * MediaContainer. The Media tests pass strings and touch no disk, since an answer there depends on
 * the extension alone. The MediaContainer tests build bytes in memory, write them into a TempDir
 * under a chosen name and ask isAllowed about the closed file. Lists and manifests have to be
 * refused and real sound accepted, whatever extension the file carries.
 */
#include "support/TempDir.h"
#include "viewer/Media.h"
#include "viewer/MediaContainer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// One path with the two answers expected for it; both flags false means the path is neither
// picture nor playable.
struct Case {
    std::string path;
    bool image;
    bool playable;
};

TEST(MediaTest, ClassifiesByExtensionOnly)
{
    // Besides plain names, the rows cover upper and mixed case, a leading dot that starts no
    // extension (".jpg"), a trailing dot with nothing after it, a dot in a folder name, and a name
    // whose bytes are not valid UTF-8.
    const Case cases[] = {
        {"/photos/a.JPG", true, false},
        {"b.jpeg", true, false},
        {"c.png", true, false},
        {"d.gif", true, false},
        {"e.webp", true, false},
        {"f.HEIC", true, false},
        {"g.heif", true, false},
        {"h.svg", true, false},
        {"i.tiff", true, false},
        {"j.mp4", false, true},
        {"k.MOV", false, true},
        {"l.mkv", false, true},
        {"m.mp3", false, true},
        {"n.flac", false, true},
        {"o.wav", false, true},
        // The ambiguous ones: a transport stream is a video, playlists are neither.
        {"p.ts", false, true},
        {"q.m3u", false, false},
        {"r.pls", false, false},
        {"README", false, false},
        {".jpg", false, false},
        {"s.", false, false},
        {"t.txt", false, false},
        {"u.pdf", false, false},
        {"v.tar.gz", false, false},
        {"/a.jpg/inside", false, false},
        {"/w/\xff\xfe.Png", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Media::isImage(c.path), c.image) << c.path;
        EXPECT_EQ(Media::isPlayable(c.path), c.playable) << c.path;
    }
}

TEST(MediaTest, OverridesBeatTheMimeDatabase)
{
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("ts")), QStringLiteral("video/mp2t"));
    // An empty and a null QString compare equal, so either one passes as "no type".
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("m3u")), QString());
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("pls")), QString());
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("png")), QStringLiteral("image/png"));
    // The text after the last dot counts, in lower case: "Photo.Final.JPG" gives "jpg", not
    // "final.jpg".
    EXPECT_EQ(Media::extension("/x/Photo.Final.JPG"), QStringLiteral("jpg"));
    EXPECT_EQ(Media::extension("/x.d/noext"), QString());
}

} // namespace

// The player's format check goes by what the file holds, never by its name.
TEST(MediaContainer, APlaylistPassesUnderNoNameAndARealFileUnderAnyName)
{
    TempDir dir;
    // Lists that libavformat's own probes do not recognise are the ones its
    // extension match lets through.
    const std::pair<const char*, QByteArray> lists[] = {
        {"playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://example.org/a.ts\n#EXT-X-ENDLIST\n"},
        {"bare playlist", "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:1,\nhttp://example.org/a.ts\n"},
        {"concat list", "ffconcat version 1.0\nfile 'a.ts'\n"},
        {"bare concat list", "file 'a.ts'\nfile 'b.ts'\n"},
    };
    // One second of 8 kHz mono 16-bit silence.
    auto le32 = [](quint32 v) {
        // Shifting writes the low byte first whatever the host's byte order: 8000 is 0x1F40 and
        // becomes 40 1F 00 00.
        const char b[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        // The length is given because the array has no terminator and may hold zero bytes.
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        const char b[] = {char(v), char(v >> 8)};
        return QByteArray(b, 2);
    };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus 16000 of samples. 8000 samples of 2 bytes give the byte
    // rate 16000.
    const QByteArray wav = "RIFF" + le32(36 + 16000) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000)
                           + le32(16000) + le16(2) + le16(16) + "data" + le32(16000) + QByteArray(16000, '\0');
    for (const char* ext : {"ac3", "flac", "eac3", "dts", "tak", "m4v", "h264", "hevc", "mp4", "mp3"}) {
        for (const auto& [kind, bytes] : lists) {
            const std::string file = dir.file(std::string(kind) + "." + ext);
            QFile out(QString::fromStdString(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            // Closing flushes the bytes, so the check reads a complete file.
            out.close();
            EXPECT_FALSE(MediaContainer::isAllowed(file)) << kind << " named ." << ext;
        }
        const std::string sound = dir.file(std::string("sound.") + ext);
        QFile out(QString::fromStdString(sound));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(wav);
        out.close();
        EXPECT_TRUE(MediaContainer::isAllowed(sound)) << "a WAV sound named ." << ext;
    }
}

// A DASH manifest with MP3 frames after it: the frames would pass for a sound,
// and the manifest names the files and addresses to fetch.
TEST(MediaContainer, AManifestBeforeSoundFramesIsRefused)
{
    TempDir dir;
    // MPEG-1 layer III frames of 128 kb/s at 44.1 kHz: 417 bytes each.
    QByteArray frames;
    // 144 × 128000 / 44100 is 417 rounded down: 4 header bytes and 413 of zeros. Forty frames last
    // about a second.
    for (int i = 0; i < 40; ++i)
        frames += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0');
    const QByteArray manifest =
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\"><Period><AdaptationSet><Representation>"
        "<BaseURL>http://example.org/a.mp3</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    const std::pair<const char*, QByteArray> files[] = {
        {"frames.mp3", frames},
        {"manifest.mp3", manifest + frames},
        {"declared.mp3", "<?xml version=\"1.0\"?>\n" + manifest + frames},
        {"smooth.mp3", "<SmoothStreamingMedia MajorVersion=\"2\"></SmoothStreamingMedia>\n" + frames},
        {"manifest.mpd", manifest + frames},
    };
    for (const auto& [name, bytes] : files) {
        const std::string file = dir.file(name);
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // Just the first row equals the bare frames; the others put text before them and must be
        // refused.
        EXPECT_EQ(MediaContainer::isAllowed(file), bytes == frames) << name;
    }
}
