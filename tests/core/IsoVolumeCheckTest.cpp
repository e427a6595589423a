// Disk images whose volume descriptors give a root folder larger than the whole
// volume: refused before the archive reader allocates that size.
#include "core/Archives.h"
#include "core/IsoVolumeCheck.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr size_t kSector = 2048;

void putLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Sectors 0-15 empty, a primary and a supplementary descriptor for a volume of
// 20 sectors, the terminator, then the rest of the volume.
std::string image(uint32_t primaryRoot, uint32_t supplementaryRoot)
{
    std::string s(20 * kSector, '\0');
    const auto descriptor = [&](size_t sector, char type, uint32_t root) {
        const size_t at = sector * kSector;
        s[at] = type;
        s.replace(at + 1, 5, "CD001");
        s[at + 6] = 1;
        putLe32(s, at + 80, 20); // volume space size, in sectors
        s[at + 128] = char(kSector & 0xFF);
        s[at + 129] = char(kSector >> 8);
        s[at + 156] = 34; // the root folder's record
        putLe32(s, at + 156 + 2, 18);
        putLe32(s, at + 156 + 10, root);
    };
    descriptor(16, 1, primaryRoot);
    descriptor(17, 2, supplementaryRoot);
    s[18 * kSector] = char(255);
    s.replace(18 * kSector + 1, 5, "CD001");
    return s;
}

bool soundIn(const std::string& bytes, size_t piece)
{
    IsoVolumeCheck check;
    for (size_t at = 0; at < bytes.size(); at += piece)
        if (!check.sound(int64_t(at), bytes.data() + at, std::min(piece, bytes.size() - at)))
            return false;
    return true;
}

} // namespace

TEST(IsoVolumeCheck, ARootFolderLargerThanItsVolumeIsDamageInWhateverPiecesTheBytesCome)
{
    const struct {
        const char* what;
        uint32_t primary, supplementary;
        bool sound;
    } cases[] = {
        {"both within the volume", kSector, kSector, true},
        {"the whole volume", 20 * kSector, kSector, true},
        {"a primary one sector too large", 21 * kSector, kSector, false},
        {"a supplementary of spaces", kSector, 0x20202020, false},
    };
    for (const auto& c : cases)
        for (size_t piece : {size_t(1), size_t(700), kSector, size_t(65536)}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(soundIn(image(c.primary, c.supplementary), piece), c.sound);
        }
    // Not a disk image: the same bytes without the descriptors' mark.
    std::string other = image(kSector, 0x20202020);
    other.replace(17 * kSector + 1, 5, "XX001");
    EXPECT_TRUE(soundIn(other, 4096));
}

TEST(IsoVolumeCheck, AListingOfSuchAnImageFailsAndSaysWhy)
{
    ScopedLanguage english(true);
    TempDir dir;
    const std::string iso = dir.file("damaged.iso");
    std::ofstream(iso, std::ios::binary) << image(kSector, 0x20202020);
    // Also compressed: the check reads the decoded stream.
    ASSERT_EQ(QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-k"), QString::fromStdString(iso)}), 0);
    for (const std::string& path : {iso, iso + ".gz"}) {
        SCOPED_TRACE(path);
        try {
            const Archives::Listing listing = Archives::listing(path);
            ADD_FAILURE() << "listed " << listing.entries.size() << " entries";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("root folder is larger than the volume"), std::string::npos)
                << error.what();
        }
    }
}
