/*
 * Checks where the home screen's places come from: standard folders, mounted volumes, recent files
 * and saved network places. Folder tests work on a test home with real files and links, whereas
 * volume tests feed mount table text to volumesFrom and pass its result to volumesFolder, so they
 * do not depend on the machine's disks. Language, environment and the mount table source are
 * replaced through scoped objects declared before the call that reads them.
 */
#include "HomeFixture.h"

#include "pane/HomeData.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"

#include <QStandardPaths>
#include <cstdlib>

namespace {

std::vector<std::string> paths(const std::vector<Places::Standard>& list)
{
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(s.path);
    return out;
}

} // namespace

TEST_F(HomeFixture, StandardFoldersThatExistInOrder)
{
    ScopedLanguage english(true);
    mkdir("Videos");
    write("Music"); // a plain file where the folder should be
    // Desktop becomes a link to Documents, yet both are expected below: a link is listed under its
    // own path and not merged with its target. Music, being a plain file, is left out.
    ASSERT_EQ(::symlink(path("Documents").c_str(), path("Desktop").c_str()), 0); // a link to a folder counts
    const std::vector<Places::Standard> list = Places::standard(Places::folders());
    EXPECT_EQ(paths(list), (std::vector<std::string>{Places::folders().home, path("Desktop"), path("Documents"), path("Downloads"),
                                                     path("Pictures"), path("Videos")}));
    std::vector<QString> symbols;
    for (const auto& s : list)
        symbols.push_back(s.symbol);
    EXPECT_EQ(symbols, (std::vector<QString>{"house", "menubar.dock.rectangle", "doc", "arrow.down.circle", "photo",
                                             "film"}));
    EXPECT_EQ(list.back().title, "Movies");
    // Titles are fixed when standard() runs, so the list is built again under the new language.
    // Paths must stay the same, as the title does not come from the folder's name on disk.
    ScopedLanguage french(false);
    const std::vector<Places::Standard> fr = Places::standard(Places::folders());
    EXPECT_EQ(fr.front().title, "Départ");
    EXPECT_EQ(fr.back().title, "Vidéos");
    EXPECT_EQ(paths(fr), paths(list));
}

TEST_F(HomeFixture, UserFoldersComeFromTheXdgSettings)
{
    const std::string config = mkdir("config");
    mkdir("Docs");
    // The temporary stream closes at the end of this statement, so the settings are fully on disk
    // before userFolders() reads them.
    std::ofstream(config + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n";
    // The last character of path("") is cut off so that HOME has no trailing separator. Both
    // variables point into the test's folders, which keeps the real user's settings out.
    ScopedEnv home("HOME", path("").substr(0, path("").size() - 1));
    ScopedEnv configHome("XDG_CONFIG_HOME", config);
    const Places::Folders f = Places::userFolders();
    const std::vector<Places::Standard> list = Places::standard(f);
    EXPECT_EQ(f.home, path("").substr(0, path("").size() - 1));
    EXPECT_EQ(f.documents, path("Docs"));
    // The desktop set to the home folder itself is switched off.
    std::vector<std::string> want{f.home, path("Docs"), path("Downloads"), path("Pictures")};
    // This folder lies outside the test home and may or may not exist on the machine, so it is
    // expected only where it is found.
    struct stat st {};
    if (::stat("/usr/share/applications", &st) == 0 && S_ISDIR(st.st_mode))
        want.push_back("/usr/share/applications");
    EXPECT_EQ(paths(list), want);
}

TEST(Places, VolumesFromAMountTable)
{
    // Six of the thirteen lines become volumes. Left out are the proc, tmpfs, squashfs and portal
    // mounts, /boot, another user's medium and the second mount on /mnt/data. In a mount table
    // \040 is octal for a space, so USB\040KEY must come out as "USB KEY".
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
        "25 22 0:30 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "26 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "30 22 8:17 / /media/alice/USB\\040KEY rw - vfat /dev/sdb1 rw\n"
        "31 22 8:33 / /run/media/alice/Photos rw - ext4 /dev/sdc1 rw\n"
        "32 22 8:49 / /run/media/bob/Theirs rw - ext4 /dev/sdd1 rw\n"
        "33 22 0:50 / /srv/share rw - nfs4 server:/export rw\n"
        "34 22 0:51 / /home/alice/.cache/doc rw - fuse.portal portal rw\n"
        "35 22 0:52 / /home/alice/remote rw - fuse.sshfs alice@host: rw\n"
        "36 22 8:65 / /mnt/data rw - ext4 /dev/sde1 rw\n"
        "37 22 8:66 / /mnt/data rw - ext4 /dev/sdf1 rw\n";
    // A label replaces the name taken from the path, so Photos shows as "Holiday 2024". An empty
    // label counts as none, and the root keeps "/".
    const std::map<std::string, std::string> labels{{"/dev/sdc1", "Holiday 2024"}, {"/dev/sda1", ""}};
    const std::vector<Places::Volume> v = Places::volumesFrom(table, labels, "/home/alice", "alice");
    struct Want {
        const char* name;
        const char* path;
        bool network;
    };
    const std::vector<Want> want = {
        {"/", "/", false},
        {"USB KEY", "/media/alice/USB KEY", false},
        {"Holiday 2024", "/run/media/alice/Photos", false},
        {"share", "/srv/share", true},
        {"remote", "/home/alice/remote", true},
        {"data", "/mnt/data", false},
    };
    // Must stop the test on a mismatch, as the loop indexes v by the size of want.
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(v[i].name, QString::fromUtf8(want[i].name)) << i;
        EXPECT_EQ(v[i].path, want[i].path) << i;
        EXPECT_EQ(v[i].network, want[i].network) << i;
    }
    EXPECT_TRUE(Places::volumesFrom("", {}, "/home/alice", "alice").empty());
}

TEST(Places, VolumesFolderIsTheFirstStandardFolderThatHoldsAMount)
{
    const std::string root = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    auto mount = [](const char* point) { return std::string("30 22 8:17 / ") + point + " rw - vfat /dev/sdb1 rw\n"; };
    struct Case {
        std::string mounts;
        std::optional<std::string> folder;
    };
    // Where two folders qualify, the winner is on the later line, so preference decides and not
    // table order: /run/media/alice beats /media/alice, which beats /mnt. A folder directly under
    // /media, such as cdrom0, gives /media itself.
    const std::vector<Case> cases = {
        {root, std::nullopt}, // nothing but the system: the home screen's disks
        {root + mount("/media/alice/KEY"), "/media/alice"},
        {root + mount("/run/media/alice/KEY"), "/run/media/alice"},
        {root + mount("/media/alice/A") + mount("/run/media/alice/B"), "/run/media/alice"},
        {root + mount("/media/cdrom0"), "/media"},
        {root + mount("/mnt/data"), "/mnt"},
        {root + mount("/mnt/data") + mount("/media/alice/KEY"), "/media/alice"},
        {root + mount("/run/media/bob/Theirs") + mount("/mnt/data"), "/mnt"}, // another user's mounts are not ours
        {root + mount("/run/media/bob/Theirs"), std::nullopt},
        {root + mount("/mnt/.hidden/x"), std::nullopt},   // a hidden mount holds nothing to show
        {root + mount("/media2/x"), std::nullopt},         // a name that only starts like /media
        {root + mount("/home/alice/remote"), std::nullopt}, // a volume, but in none of the four
    };
    for (const Case& c : cases) {
        const std::vector<Places::Volume> volumes = Places::volumesFrom(c.mounts, {}, "/home/alice", "alice");
        EXPECT_EQ(Places::volumesFolder(volumes, "alice"), c.folder) << c.mounts;
    }
    // The live form reads the mount table through its seam.
    ScopedValue mounts(Places::mountInfo, [&] { return root + mount("/mnt/data"); });
    EXPECT_EQ(Places::volumesFolder(), std::optional<std::string>("/mnt"));
    Places::mountInfo = [&] { return root; };
    EXPECT_EQ(Places::volumesFolder(), std::nullopt);
}

TEST_F(HomeFixture, RecentFilesKeepOrderAndDuplicatesAndDropMissingOnes)
{
    const std::string a = write("a"), c = write("c");
    const std::string broken = path("broken");
    ASSERT_EQ(::symlink("/nonexistent", broken.c_str()), 0);
    // The broken link is kept, so an entry counts as existing when the link itself is there,
    // whatever its target. The missing b and the empty path are dropped, and the second a stays.
    EXPECT_EQ(Places::existing({a, path("b"), c, a, broken, ""}), (std::vector<std::string>{a, c, a, broken}));
    // Not a list of texts: nothing.
    Settings::set("RecentFiles", QString("x"));
    EXPECT_TRUE(HomeInputs::read().recent.empty());
}

TEST(NetworkTool, SavedPlacesSplitAtOneTab)
{
    const std::vector<NetworkTool::Place> places =
        NetworkTool::parse({"NAS\tsmb://nas/share", "no tab", "two\ttabs\there", "\tsftp://x", "Web\thttps://h/"});
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].name, "NAS");
    EXPECT_EQ(places[0].url, "smb://nas/share");
    EXPECT_EQ(places[1].name, "");
    EXPECT_EQ(places[2].url, "https://h/");
    // An invalid QVariant stands for nothing saved, which must read back as an empty list.
    Settings::set("NetPlaces", QVariant());
    EXPECT_TRUE(NetworkTool::places().empty());
}
