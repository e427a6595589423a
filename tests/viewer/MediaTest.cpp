#include "viewer/Media.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string path;
    bool image;
    bool playable;
};

TEST(MediaTest, ClassifiesByExtensionOnly)
{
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
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("m3u")), QString());
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("pls")), QString());
    EXPECT_EQ(Media::mimeForExtension(QStringLiteral("png")), QStringLiteral("image/png"));
    EXPECT_EQ(Media::extension("/x/Photo.Final.JPG"), QStringLiteral("jpg"));
    EXPECT_EQ(Media::extension("/x.d/noext"), QString());
}

} // namespace
