#include "AppFixture.h"
#include "app/MainWindow.h"
#include "core/ArchiveFixture.h"
#include "pane/PaneTable.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"
#include "transfer/TransferQueue.h"

#include <QTest>
#include <gtest/gtest.h>
#include <random>

namespace {

std::string randomBytes(size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

std::string padded(std::string data)
{
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

} // namespace

// F5 of a member inside a .tar.xz whose check fails past it: the copy with
// wrong bytes never reaches the destination, and the queue's row fails and
// names the member.
TEST(ArchiveCopyOut, AMemberFromAStreamWhoseCheckFailedIsNotCopiedAndItsRowSaysSo)
{
    ScopedLanguage english(true);
    AppFixture f;
    const std::string dst = f.dir("dst");
    const std::string a = randomBytes(100 * 1024);
    // The text after it fills the stream's block well past a.bin, so the
    // check, at the block's end, fails once a.bin is written whole.
    const std::string text(640 * 1024, 't');
    const std::string tar = ustarHeader("d/a.bin", a.size()) + padded(a) + ustarHeader("d/c.txt", text.size())
                            + padded(text) + ustarHeader("d/b.txt", 2) + padded("bb") + std::string(1024, '\0');
    const std::string plain = f.root + "/t.tar";
    const std::string archive = f.root + "/t.tar.xz";
    writeFile(plain, tar);
    if (std::system(("xz -c '" + plain + "' > '" + archive + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "xz is not installed";
    // xz stores random bytes as they are: one of a.bin's, flipped.
    std::string packed = readFile(archive);
    const size_t at = packed.find(a.substr(50'000, 32));
    ASSERT_NE(at, std::string::npos);
    packed[at + 16] = char(packed[at + 16] ^ 0x10);
    writeFile(archive, packed);

    Settings::set(QStringLiteral("LeftTabs"), QStringList{QString::fromStdString(archive + "/d")});
    Settings::set(QStringLiteral("RightTabs"), QStringList{QString::fromStdString(dst)});
    MainController& c = f.start({});
    FilePane* left = c.tabSets()[0]->current();
    c.setActive(left);
    selectNames(left, {"a.bin"});
    QTest::keyClick(left->table(), Qt::Key_F5);
    ASSERT_TRUE(waitForEvents([&] { return !c.transferQueue()->jobs().empty(); }, 20000));
    const TransferJobPtr job = c.transferQueue()->jobs()[0];
    ASSERT_TRUE(waitForEvents([&] { return job->isFinished(); }, 20000));
    EXPECT_EQ(job->state.load(), JobState::failed);
    EXPECT_EQ(job->errors().join(QLatin1Char('\n')).toStdString(), "d/a.bin : written from a stream whose checksum failed");
    EXPECT_EQ(job->sourceText(), QString::fromStdString(archive + "/d/a.bin"));
    struct stat st {};
    EXPECT_NE(::lstat((dst + "/a.bin").c_str(), &st), 0) << "a copy with a wrong byte reached the destination";
}
