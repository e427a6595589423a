/*
 * Checks that a watcher reports changes to a file or folder, keeps doing so when the path is
 * replaced, and falls silent once stopped or moved elsewhere. Each test counts change signals with
 * a spy, touches the disk, then runs the event loop until the count grows or time runs out. Counts
 * are taken just before a change, so earlier signals do not pass for new ones.
 */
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
    // Each rename puts a different file at the path. A watch tied to the first file would miss
    // later rounds.
    for (int round = 0; round < 3; ++round) {
        const int before = spy.count();
        write("doc.zip.tmp", "v" + std::to_string(round + 2));
        ASSERT_EQ(std::rename(path("doc.zip.tmp").c_str(), path("doc.zip").c_str()), 0);
        ASSERT_TRUE(waitFor([&] { return spy.count() > before; }, 2000)) << "round " << round;
        // Lets trailing signals of this round arrive before the next count is taken.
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
    // Once the second watcher has heard the write, a zero count on the first means silence, not a
    // check made too early.
    ASSERT_TRUE(waitFor([&] { return spyTwo.count() > 0; }, 2000));
    EXPECT_EQ(spyOne.count(), 0);
    EXPECT_FALSE(one.isWatching());
}

TEST_F(Watcher, BackgroundWatchHearsChangesMadeAsSoonAsItIsReady)
{
    mkdir("s");
    PaneWatcher watcher;
    QSignalSpy spy(&watcher, &PaneWatcher::changed);
    // The change comes before the main thread has taken the new descriptor.
    watcher.watchSoon(path("s")).wait();
    write("s/new");
    EXPECT_TRUE(waitFor([&] { return spy.count() > 0; }, 2000));
    EXPECT_TRUE(watcher.isWatching());
}

TEST_F(Watcher, BackgroundWatchFollowsTheFolderMadeAgainUnderItsName)
{
    mkdir("s");
    PaneWatcher watcher;
    QSignalSpy spy(&watcher, &PaneWatcher::changed);
    watcher.watchSoon(path("s")).wait();
    // Moved away: the folder's own watch says so, and nothing is at the path.
    ASSERT_EQ(std::rename(path("s").c_str(), path("s.old").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 2000));
    waitFor([] { return false; }, 50);
    // Only the parent's watch hears the name made again.
    int before = spy.count();
    mkdir("s");
    ASSERT_TRUE(waitFor([&] { return spy.count() > before; }, 2000));
    waitFor([] { return false; }, 50);
    before = spy.count();
    // This write lands in the new folder; a watch still tied to the moved one would not see it.
    write("s/new");
    EXPECT_TRUE(waitFor([&] { return spy.count() > before; }, 2000));
    EXPECT_TRUE(watcher.isWatching());
}

TEST_F(Watcher, BackgroundWatchGivenUpOrReplacedIsSilent)
{
    mkdir("p");
    mkdir("r");
    PaneWatcher stopped, moved;
    QSignalSpy spyStopped(&stopped, &PaneWatcher::changed);
    QSignalSpy spyMoved(&moved, &PaneWatcher::changed);
    stopped.watchSoon(path("p")).wait();
    stopped.stop();
    // Not waited for, so the second request can overtake this one while it is still under way.
    moved.watchSoon(path("p"));
    moved.watchSoon(path("r")).wait();
    write("p/x");
    waitFor([] { return false; }, 200);
    EXPECT_EQ(spyStopped.count(), 0);
    EXPECT_EQ(spyMoved.count(), 0);
    EXPECT_FALSE(stopped.isWatching());
    // Shows that the watcher was alive on its new folder, and not merely deaf to both.
    write("r/x");
    EXPECT_TRUE(waitFor([&] { return spyMoved.count() > 0; }, 2000));
}

} // namespace
