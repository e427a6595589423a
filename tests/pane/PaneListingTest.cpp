/*
 * Checks how a listing loads a folder in the background, shapes the rows and hands over the
 * outcome. A reader function passed to the listing serves folders from a map, counts its calls and
 * can be held on a semaphore, which lets a test act while a read is under way. The outcome reaches
 * the load callback through the event loop, so tests pump events after letting a read go. A held
 * test sets the semaphore before it calls load, changes the listing, then releases the read.
 */
#include "PaneFixture.h"

#include "pane/PaneListing.h"
#include "platform/Background.h"
#include "support/EventWait.h"

#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <semaphore>

namespace {

// A listing over folders made in memory: no disk, no widget.
class Listing : public ::testing::Test {
protected:
    Listing()
    {
        // The items are deliberately out of order and mix hidden and plain files and folders, so
        // the expected order has to come from the listing's own sort.
        folders["/f"] = {makeItem("b.txt", false, 2), makeItem(".h", false, 1, 0, false, true), makeItem("a.txt", false, 3),
                         makeItem("d", true), makeItem(".hd", true, 0, 0, false, true)};
        folders["/g"] = {makeItem("z.txt", false)};
        listing = make();
    }
    std::unique_ptr<PaneListing> make()
    {
        // Runs on a pool thread while the test thread goes on, which is why the counter is atomic.
        // The call is counted before it blocks on the semaphore, and a folder that is not in the
        // map fails with ENOENT.
        return std::make_unique<PaneListing>([this](const std::string& folder) -> Result<FileItems> {
            ++reads;
            if (hold)
                hold->acquire();
            const auto found = folders.find(folder);
            if (found == folders.end())
                return SysError::fromErrno(ENOENT);
            return found->second;
        });
    }
    ~Listing() override
    {
        // A test that stops early may leave reads blocked. They are let go first, as waitForDone
        // would otherwise hang, and the pool must be idle before the members the reader uses are
        // destroyed.
        if (hold)
            hold->release(8);
        Background::pool()->waitForDone();
    }
    // Loads the shown path and waits for the outcome; nullopt when none came.
    std::optional<PaneListing::Loaded> load()
    {
        std::optional<PaneListing::Loaded> got;
        listing->load({}, [&](PaneListing::Loaded& loaded) { got = std::move(loaded); });
        waitForEvents([&] { return got.has_value(); }, 5000);
        return got;
    }
    static std::vector<std::string> names(const FileItems& rows)
    {
        std::vector<std::string> out;
        for (const FileItemPtr& item : rows)
            out.push_back(item->name);
        return out;
    }

    std::map<std::string, FileItems> folders;
    std::atomic<int> reads{0};
    std::unique_ptr<std::counting_semaphore<8>> hold; // set: each read waits for a release
    std::unique_ptr<PaneListing> listing;
};

TEST_F(Listing, ALoadReplacesTheItemsAndHandsOverTheRowsInOrder)
{
    listing->enter("/f", true, false);
    const std::optional<PaneListing::Loaded> loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->ok);
    EXPECT_FALSE(loaded->archive);
    // Folders come first, then files, each group by name with the dot ahead of letters. That puts
    // .hd before d and .h before a.txt.
    EXPECT_EQ(names(loaded->rows.rows), (std::vector<std::string>{".hd", "d", ".h", "a.txt", "b.txt"}));
    EXPECT_EQ(loaded->rows.folders, 2);
    EXPECT_EQ(loaded->rows.sized, 2);
    EXPECT_EQ(listing->items().size(), 5u);
    EXPECT_EQ(listing->path(), "/f");
    EXPECT_TRUE(listing->isFolder());
    EXPECT_FALSE(listing->inArchive());
}

TEST_F(Listing, TheRuleTheFilterAndTheSortReFilterWhatIsHeld)
{
    listing->enter("/f", true, false);
    ASSERT_TRUE(load());
    const int before = reads;
    struct Case {
        const char* what;
        bool showHidden;
        QString filter;
        QString key;
        bool ascending;
        std::vector<std::string> rows;
        int folders;
    };
    // Each case sets all three switches, so nothing carries over from the one before. The filter
    // applies to folders too: "a*" drops d and leaves a folder count of 0. Folders still lead when
    // sizes run downwards, followed by the files of size 3, 2 and 1.
    const std::vector<Case> cases = {
        {"everything", true, {}, "name", true, {".hd", "d", ".h", "a.txt", "b.txt"}, 2},
        {"hidden items left out", false, {}, "name", true, {"d", "a.txt", "b.txt"}, 1},
        {"filtered", false, "a*", "name", true, {"a.txt"}, 0},
        {"filtered, hidden shown", true, "*.txt", "name", true, {"a.txt", "b.txt"}, 0},
        {"by size, largest first", true, {}, "size", false, {"d", ".hd", "a.txt", "b.txt", ".h"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listing->setShowHidden(c.showHidden);
        listing->setFilter(c.filter);
        listing->setSort(c.key, c.ascending);
        const PaneListing::Rows rows = listing->rows();
        EXPECT_EQ(names(rows.rows), c.rows);
        EXPECT_EQ(rows.folders, c.folders);
        EXPECT_EQ(rows.sized, c.folders);
    }
    EXPECT_EQ(reads, before) << "a re-filter reads nothing";
    EXPECT_EQ(listing->items().size(), 5u);
}

TEST_F(Listing, ARuleChangedDuringTheReadShapesTheRowsHandedOver)
{
    listing->enter("/f", true, false);
    // With a count of 0 the read blocks, so the switch below is certain to flip before the items
    // arrive. The rows must follow the rule in force at hand-over, not the one at the start of the
    // load.
    hold = std::make_unique<std::counting_semaphore<8>>(0);
    std::optional<PaneListing::Loaded> got;
    listing->load({}, [&](PaneListing::Loaded& loaded) { got = std::move(loaded); });
    listing->setShowHidden(false);
    hold->release();
    ASSERT_TRUE(waitForEvents([&] { return got.has_value(); }, 5000));
    EXPECT_EQ(names(got->rows.rows), (std::vector<std::string>{"d", "a.txt", "b.txt"}));
}

TEST_F(Listing, TheNewestLoadWinsAndAStaleOneIsDropped)
{
    struct Case {
        const char* what;
        std::function<void(PaneListing&)> change; // made while the first read is held
        bool loadAgain;                           // then a newer load starts
        std::string path;                         // shown at the end
        size_t items;                             // held at the end
    };
    const std::vector<Case> cases = {
        {"a second load", [](PaneListing&) {}, true, "/f", 5},
        {"another path", [](PaneListing& l) { l.enter("/g", true, false); }, true, "/g", 1},
        {"the home screen", [](PaneListing& l) { l.enterHome(); }, false, PaneListing::homePath, 0},
        {"a stop", [](PaneListing& l) { l.stop(); }, false, "/f", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listing = make();
        hold = std::make_unique<std::counting_semaphore<8>>(0);
        listing->enter("/f", true, false);
        int stale = 0;
        listing->load({}, [&](PaneListing::Loaded&) { ++stale; });
        c.change(*listing);
        int applied = 0;
        // A failed outcome adds 100, so the final check for exactly 1 rejects a failure as well as
        // a second call.
        if (c.loadAgain)
            listing->load({}, [&](PaneListing::Loaded& loaded) { applied += loaded.ok ? 1 : 100; });
        // Two permits cover the held read and the newer one if there is one. Waiting for the pool
        // then ensures both reads have ended, though their outcomes may still be queued for the
        // event loop.
        hold->release(2);
        Background::pool()->waitForDone();
        if (c.loadAgain) {
            ASSERT_TRUE(waitForEvents([&] { return applied > 0; }, 5000));
        }
        // The condition is never true, so this just handles events for 50 ms and gives a stale
        // outcome the chance to turn up before the count is checked.
        waitForEvents([] { return false; }, 50);
        EXPECT_EQ(stale, 0);
        EXPECT_EQ(applied, c.loadAgain ? 1 : 0);
        EXPECT_EQ(listing->path(), c.path);
        EXPECT_EQ(listing->items().size(), c.items);
        // The semaphore can go only now that the pool is idle, since a read might still be waiting
        // on it earlier.
        hold.reset();
    }
}

TEST_F(Listing, AFailedReadKeepsTheItemsAndRevertComesBack)
{
    listing->enter("/f", true, false);
    ASSERT_TRUE(load());
    listing->enter("/missing", true, false);
    std::optional<PaneListing::Loaded> failed = load();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->error.message, SysError::fromErrno(ENOENT).message) << "the cause comes along";
    EXPECT_TRUE(failed->rows.rows.empty());
    EXPECT_EQ(listing->items().size(), 5u) << "the items stay until a read succeeds";
    // No load follows: the five items of /f were kept through the failure, so going back needs
    // just the path and its flags.
    listing->revert("/f");
    EXPECT_EQ(listing->path(), "/f");
    EXPECT_TRUE(listing->isFolder());
    EXPECT_FALSE(listing->inArchive());
}

TEST_F(Listing, NoOutcomeReachesAListingThatIsGone)
{
    listing->enter("/f", true, false);
    hold = std::make_unique<std::counting_semaphore<8>>(0);
    bool applied = false;
    listing->load({}, [&](PaneListing::Loaded&) { applied = true; });
    // The listing goes while its read is still blocked. Releasing the read afterwards makes the
    // outcome arrive with nobody left to take it, and the callback must stay uncalled.
    listing.reset();
    hold->release();
    Background::pool()->waitForDone();
    waitForEvents([] { return false; }, 50);
    EXPECT_FALSE(applied);
}

} // namespace
