/*
 * Checks that the switch for hidden items reshapes what panes already show, without reading the
 * disk again. The fixture fills a real folder and gives the pane a lister that counts its reads;
 * tests note the count, flip the switch on the shared options object and compare names, selection
 * and cursor straight away. Panes given the same options must follow, while a pane made without
 * them must not. The last test flips the switch in the middle of a read.
 */
#include "PaneFixture.h"

#include "pane/PaneModel.h"
#include "pane/PaneTable.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <atomic>
#include <semaphore>

namespace {

class Options : public PaneFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the lines below need its pane and its test folder.
        PaneFixture::SetUp();
        mkdir("f");
        for (const char* name : {".h1", ".h2", "a.txt", "b.txt", "c.txt"})
            write(std::string("f/") + name, name);
        mkdir("f/.hd");
        mkdir("f/d");
        // Installed before go(), so the first read is counted too. Tests therefore compare against
        // a count taken after loading, not against zero.
        pane->setLister([this](const std::string& folder) {
            ++listed;
            return FileItem::list(folder);
        });
        go(path("f"));
    }
    void selectNames(FilePane& p, const std::vector<std::string>& wanted)
    {
        // Ranges are gathered first and applied in one select call across all columns, so the old
        // selection is replaced in a single change. Names that are not shown are skipped.
        QItemSelection selection;
        for (int r = 0; r < int(p.shown().size()); ++r)
            for (const std::string& name : wanted)
                if (p.shown()[size_t(r)]->name == name)
                    selection.select(p.model()->index(r, 0), p.model()->index(r, PaneModel::ColumnCount - 1));
        p.table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    std::string cursorName() const
    {
        // An empty name stands for a cursor that is on no row, whether it is negative or past the
        // end.
        const int c = pane->table()->cursorRow();
        return c >= 0 && c < int(pane->shown().size()) ? pane->shown()[size_t(c)]->name : std::string();
    }
    std::atomic<int> listed{0};
};

TEST_F(Options, HidingHiddenItemsRefiltersTheLoadedListingAtOnce)
{
    ASSERT_EQ(names(), (std::vector<std::string>{".hd", "d", ".h1", ".h2", "a.txt", "b.txt", "c.txt"}));
    const int reads = listed;
    QSignalSpy applied(pane.get(), &FilePane::listingApplied);

    struct Case {
        const char* what;
        std::vector<std::string> selected; // empty: the cursor rests on `cursor`
        std::string cursor;
        bool show;
        std::vector<std::string> names;
        std::vector<std::string> selectedAfter;
        std::string cursorAfter; // a selection puts it on its first row
    };
    // The cases build on each other: each starts from the rows the previous one left, hiding and
    // showing in turn. When .h1, a.txt and c.txt are selected and hidden items go, .h1 drops out
    // and the cursor lands on a.txt.
    const std::vector<Case> cases = {
        {"hide, cursor on a shown file", {}, "b.txt", false, {"d", "a.txt", "b.txt", "c.txt"}, {}, "b.txt"},
        {"show again, cursor kept", {}, "b.txt", true, {".hd", "d", ".h1", ".h2", "a.txt", "b.txt", "c.txt"}, {},
         "b.txt"},
        {"hide with hidden and shown items selected", {".h1", "a.txt", "c.txt"}, "", false,
         {"d", "a.txt", "b.txt", "c.txt"}, {"a.txt", "c.txt"}, "a.txt"},
        {"show again, the selection kept", {"d", "b.txt"}, "", true,
         {".hd", "d", ".h1", ".h2", "a.txt", "b.txt", "c.txt"}, {"d", "b.txt"}, "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selected.empty()) {
            pane->table()->selectionModel()->clearSelection();
            const auto& rows = pane->shown();
            // The row is looked up by name because hiding shifts it: b.txt is row 5 among all
            // seven items but row 2 once the hidden ones are gone.
            for (int r = 0; r < int(rows.size()); ++r)
                if (rows[size_t(r)]->name == c.cursor)
                    pane->moveCursor(r);
        } else {
            selectNames(*pane, c.selected);
        }
        options->setShowHidden(c.show);
        // Applied before any event is handled: nothing was read from the disk.
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(selectedNames(), c.selectedAfter);
        EXPECT_EQ(cursorName(), c.cursorAfter);
    }
    EXPECT_EQ(listed, reads);
    EXPECT_EQ(applied.count(), 0);
}

TEST_F(Options, EveryPaneSharingTheOptionsFollowsTheSwitch)
{
    FilePane other(options);
    other.setLister([this](const std::string& folder) {
        ++listed;
        return FileItem::list(folder);
    });
    // The spy must exist before navigate, or the signal it waits for could be missed.
    QSignalSpy spy(&other, &FilePane::listingApplied);
    other.navigate(path("f/.hd"), true);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    FilePane apart; // switches of its own
    QSignalSpy apartSpy(&apart, &FilePane::listingApplied);
    apart.navigate(path("f"), true);
    ASSERT_TRUE(waitFor([&] { return apartSpy.count() == 1; }));
    const size_t apartRows = apart.shown().size();
    ASSERT_EQ(apartRows, 7u);
    FilePane home(options);
    home.navigate(FilePane::homePath, true);
    // Taken once the panes have loaded, so a read counted after this point could only come from
    // the switch.
    const int reads = listed;

    options->setShowHidden(false);
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(other.shown().empty()) << "the shown folder may be hidden; its hidden items go";
    EXPECT_EQ(other.path(), path("f/.hd"));
    EXPECT_EQ(apart.shown().size(), apartRows);
    EXPECT_TRUE(home.shown().empty());
    EXPECT_EQ(home.path(), FilePane::homePath);
    EXPECT_EQ(listed, reads);
    // Setting the same value again changes nothing.
    options->setShowHidden(false);
    EXPECT_EQ(names().size(), 4u);
    other.shutdown();
    apart.shutdown();
    home.shutdown();
}

TEST_F(Options, AListingUnderWayWhenTheSwitchFlipsFollowsIt)
{
    // The reader waits here until the switch has flipped, so its items arrive under the new rule.
    // One permit is enough for the single reload, and waiting for the signal keeps this local
    // alive until the read is over.
    std::binary_semaphore release{0};
    pane->setLister([&](const std::string& folder) {
        release.acquire();
        return FileItem::list(folder);
    });
    QSignalSpy applied(pane.get(), &FilePane::listingApplied);
    pane->reload();
    options->setShowHidden(false);
    release.release();
    ASSERT_TRUE(waitFor([&] { return applied.count() == 1; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "a.txt", "b.txt", "c.txt"}));
}

} // namespace
