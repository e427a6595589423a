#include "PaneFixture.h"

#include "pane/PaneWatcher.h"

#include <QSignalSpy>
#include <cstdio>

namespace {

class Watcher : public PaneFixture {};

TEST_F(Watcher, FileSavedByWriteThenRenameIsWatchedAgain)
{
    write("doc.zip", "v1");
    PaneWatcher watcher;
    ASSERT_TRUE(watcher.watch(path("doc.zip")));
    QSignalSpy spy(&watcher, &PaneWatcher::changed);
    for (int round = 0; round < 3; ++round) {
        const int before = spy.count();
        write("doc.zip.tmp", "v" + std::to_string(round + 2));
        ASSERT_EQ(std::rename(path("doc.zip.tmp").c_str(), path("doc.zip").c_str()), 0);
        ASSERT_TRUE(waitFor([&] { return spy.count() > before; }, 2000)) << "round " << round;
        waitFor([] { return false; }, 30);
    }
    // An in-place write of the new file is still seen.
    const int before = spy.count();
    write("doc.zip", "v9");
    EXPECT_TRUE(waitFor([&] { return spy.count() > before; }, 2000));
}

TEST_F(Watcher, StoppedWatcherIsSilentAndOthersOnTheSameFolderStillHear)
{
    mkdir("w");
    PaneWatcher one, two;
    ASSERT_TRUE(one.watch(path("w")));
    ASSERT_TRUE(two.watch(path("w")));
    QSignalSpy spyOne(&one, &PaneWatcher::changed);
    QSignalSpy spyTwo(&two, &PaneWatcher::changed);
    one.stop();
    write("w/x");
    ASSERT_TRUE(waitFor([&] { return spyTwo.count() > 0; }, 2000));
    EXPECT_EQ(spyOne.count(), 0);
    EXPECT_FALSE(one.isWatching());
}

} // namespace
