#include "ArchiveFixture.h"
#include "core/Archives.h"
#include "core/SysError.h"
#include "support/TestLanguage.h"

#include <dirent.h>

namespace {

std::vector<std::string> folderNames(const std::string& path)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string extractError(const std::string& archive, const std::vector<std::string>& items, const std::string& to)
{
    try {
        Archives::extract(archive, items, to);
    } catch (const SysError& error) {
        return error.message.toStdString();
    }
    return "no error";
}

} // namespace

TEST(ArchiveExtract, AFolderItemLandsUnderItsOwnName)
{
    Scratch s;
    const std::string zip = s / "a.zip";
    writeArchive(zip, Kind::Zip, {file("dir/sub/file", "data"), file("dir/other", "o"), dir("dir/sub/empty/")});
    const std::string to = s / "T";
    EXPECT_EQ(Archives::extract(zip, {"dir/sub"}, to), (std::vector<std::string>{to + "/sub"}));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(folderNames(to + "/sub"), (std::vector<std::string>{"empty", "file"}));
    EXPECT_EQ(readFile(to + "/sub/file"), "data");
}

TEST(ArchiveExtract, SeveralItemsComeBackSorted)
{
    Scratch s;
    const std::string tgz = s / "a.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("a/x", "1"), file("b", "2"), file("c.txt", "3"), file("a/y", "4")});
    const std::string to = s / "T";
    EXPECT_EQ(Archives::extract(tgz, {"b", "a"}, to), (std::vector<std::string>{to + "/a", to + "/b"}));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readFile(to + "/a/y"), "4");

    const std::string single = s / "S";
    EXPECT_EQ(Archives::extract(tgz, {"/c.txt"}, single), (std::vector<std::string>{single + "/c.txt"}));
    EXPECT_EQ(readFile(single + "/c.txt"), "3");

    // Items that name no member, or clean to nothing, extract nothing without an error.
    EXPECT_TRUE(Archives::extract(tgz, {"nothing", "../a", ""}, s / "N").empty());
}

TEST(ArchiveExtract, NothingIsWrittenOutsideTheDestination)
{
    Scratch s;
    const std::string tgz = s / "evil.tar.gz";
    writeArchive(tgz, Kind::TarGz,
                 {file("../evil", "x"), file("/etc/x", "abs"), symlinkMember("ln", s.path()), file("ok", "fine")});
    const std::string to = s / "T";
    const std::vector<std::string> made = Archives::extract(tgz, {"etc", "ln", "ok", "../evil"}, to);
    EXPECT_EQ(made, (std::vector<std::string>{to + "/etc", to + "/ok"}));
    EXPECT_EQ(readFile(to + "/etc/x"), "abs");
    EXPECT_FALSE(exists(s / "evil"));
    EXPECT_FALSE(exists(to + "/ln"));
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"etc", "ok"}));
}

TEST(ArchiveExtract, ALinkAlreadyInTheDestinationIsNeverFollowed)
{
    Scratch s;
    const std::string outside = s / "outside";
    ::mkdir(outside.c_str(), 0755);
    const std::string to = s / "T";
    ::mkdir(to.c_str(), 0755);
    ::symlink(outside.c_str(), (to + "/d").c_str());
    const std::string tgz = s / "a.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("d/x", "through the link")});
    EXPECT_THROW(Archives::extract(tgz, {"d"}, to), SysError);
    EXPECT_TRUE(folderNames(outside).empty());
}

TEST(ArchiveExtract, ModificationTimesArePositiveOnly)
{
    Scratch s;
    const std::string tgz = s / "t.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("dated", "1", 1'234'567'890), file("epoch", "2", 0)});
    const std::string to = s / "T";
    const time_t before = ::time(nullptr);
    Archives::extract(tgz, {"dated", "epoch"}, to);
    struct stat st {};
    ASSERT_EQ(::stat((to + "/dated").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567'890);
    ASSERT_EQ(::stat((to + "/epoch").c_str(), &st), 0);
    EXPECT_GE(st.st_mtim.tv_sec, before);
}

TEST(ArchiveExtract, EncryptedMembersAreSkippedOrReported)
{
    Scratch s;
    const std::string zip = s / "enc.zip";
    writeArchive(zip, Kind::ZipEncrypted, {file("secret.txt", "hidden")});
    {
        ScopedLanguage english(true);
        EXPECT_EQ(extractError(zip, {"secret.txt"}, s / "E"), "Encrypted (not supported): secret.txt");
    }
    EXPECT_EQ(extractError(zip, {"secret.txt"}, s / "F"), "Chiffré (non pris en charge) : secret.txt");
    EXPECT_FALSE(exists(s / "F/secret.txt"));

    // Next to an extracted member an encrypted one is left out silently.
    const std::string mixed = s / "mixed.zip";
    writeArchive(mixed, Kind::ZipEncrypted, {dir("d/"), file("d/secret.txt", "hidden")});
    const std::string to = s / "M";
    EXPECT_EQ(Archives::extract(mixed, {"d"}, to), (std::vector<std::string>{to + "/d"}));
    EXPECT_TRUE(folderNames(to + "/d").empty());
}

TEST(ArchiveExtract, CancellationLeavesNoPartialFile)
{
    Scratch s;
    const std::string tgz = s / "big.tar.gz";
    writeArchive(tgz, Kind::TarGz, {file("first", "done"), file("big.bin", std::string(1 << 20, 'z')), file("last", "l")});
    const std::string to = s / "T";
    auto token = std::make_shared<CancelToken>();
    std::vector<std::string> announced;
    EXPECT_THROW(Archives::extract(tgz, {"first", "big.bin", "last"}, to, token,
                                   [&](const std::string& name) {
                                       announced.push_back(name);
                                       if (name == "big.bin")
                                           token->cancel();
                                   }),
                 CancelledError);
    EXPECT_EQ(announced, (std::vector<std::string>{"first", "big.bin"}));
    // The finished file stays; the interrupted one leaves nothing, not even its temporary.
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"first"}));
}

TEST(ArchiveExtract, DamagedDataLeavesNoTruncatedFile)
{
    Scratch s;
    const std::string tar = s / "data.tar";
    std::string noise(300000, 0);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 5));
    writeArchive(tar, Kind::Pax, {file("ok", "fine"), file("noise.bin", noise)});
    const std::string bytes = readFile(tar);
    const std::string cut = s / "cut.tar";
    writeFile(cut, bytes.substr(0, bytes.size() - 200000));
    const std::string to = s / "T";
    const std::string error = extractError(cut, {"ok", "noise.bin"}, to);
    EXPECT_EQ(error.rfind("noise.bin : ", 0), 0u) << error;
    EXPECT_EQ(folderNames(to), (std::vector<std::string>{"ok"}));
}

TEST(ArchiveExtract, HardLinkMembersGetTheirData)
{
    Scratch s;
    const std::string tar = s / "links.tar";
    writeArchive(tar, Kind::Pax, {file("a.txt", "hello"), hardlink("b.txt", "a.txt"), hardlink("sub/c.txt", "a.txt")});

    // The link alone: its data lies in a member outside the items.
    const std::string alone = s / "A";
    EXPECT_EQ(Archives::extract(tar, {"b.txt"}, alone), (std::vector<std::string>{alone + "/b.txt"}));
    EXPECT_EQ(readFile(alone + "/b.txt"), "hello");

    // With the target extracted in the same call.
    const std::string all = s / "B";
    Archives::extract(tar, {"a.txt", "b.txt", "sub"}, all);
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
        EXPECT_EQ(readFile(all + "/" + name), "hello") << name;

    // cpio's newc carries the data with the last name of the group.
    const std::string cpio = s / "links.cpio";
    writeArchive(cpio, Kind::CpioNewc,
                 {file("a.txt", ""), hardlink("b.txt", "a.txt"), hardlink("c.txt", "a.txt", "hello")});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const std::string to = s / (std::string("C-") + name);
        Archives::extract(cpio, {name}, to);
        EXPECT_EQ(readFile(to + "/" + name), "hello") << name;
    }

    // A link whose target is not in the archive is a damaged archive, not an empty file.
    const std::string broken = s / "broken.tar";
    writeArchive(broken, Kind::Pax, {hardlink("b.txt", "gone.txt")});
    EXPECT_EQ(extractError(broken, {"b.txt"}, s / "D"), "b.txt : Archive abîmée");
    EXPECT_FALSE(exists(s / "D/b.txt"));
}

TEST(ArchiveExtract, UnreadableArchiveFailsBeforeWriting)
{
    Scratch s;
    writeFile(s / "bad.zip", "nothing like an archive");
    EXPECT_THROW(Archives::extract(s / "bad.zip", {"x"}, s / "T"), SysError);
    EXPECT_FALSE(exists(s / "T"));
}
