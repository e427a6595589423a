#include "core/Icons.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>
#include <set>

namespace {

FileItem file(const std::string& name)
{
    return FileItem(name, "/x/" + name, false, false, false, false, 1, Timestamp::none());
}

} // namespace

TEST(Icons, TheThemeIsAskedOncePerContentTypeAndEachPictureDrawnOncePerSize)
{
    // Nine extensions, four content types.
    const std::vector<std::string> extensions = {"jpg", "JPEG", "jpe", "htm", "html", "tif", "tiff", "mpg", "mpeg"};
    std::set<QString> types;
    for (const std::string& e : extensions)
        types.insert(QMimeDatabase().mimeTypeForFile(QString::fromStdString("x." + e), QMimeDatabase::MatchExtension).name());
    ASSERT_EQ(types.size(), 4u);

    const int before = Icons::themeLookups();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 1000; ++i) {
            const FileItem item = file("f" + std::to_string(i) + "." + extensions[size_t(i) % extensions.size()]);
            EXPECT_FALSE(Icons::icon(item).isNull());
            EXPECT_FALSE(Icons::pixmap(item, 16, 1.0).isNull());
            EXPECT_FALSE(Icons::pixmap(item, 20, 2.0).isNull());
        }
        // At most one look-up per type, whatever the number of files, sizes or passes.
        EXPECT_LE(Icons::themeLookups() - before, 4) << "pass " << pass;
    }
    // Files of one type share one picture per size.
    const QPixmap a = Icons::pixmap(file("a.jpg"), 16, 1.0);
    const QPixmap b = Icons::pixmap(file("b.JPEG"), 16, 1.0);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(a.deviceIndependentSize().toSize(), QSize(16, 16));
    EXPECT_NE(Icons::pixmap(file("a.jpg"), 20, 1.0).cacheKey(), a.cacheKey());

    // Folders share one type; packages another, asked once too.
    const int folders = Icons::themeLookups();
    for (int i = 0; i < 50; ++i) {
        Icons::pixmap(FileItem("d" + std::to_string(i), "/x/d", true, false, false, false, -1, Timestamp::none()), 16, 1.0);
        Icons::icon(FileItem("p" + std::to_string(i) + ".app", "/x/p.app", false, true, false, false, -1, Timestamp::none()));
    }
    EXPECT_LE(Icons::themeLookups() - folders, 2);
}
