#include "InteractionFixture.h"

#include "platform/CancelToken.h"
#include "core/Fmt.h"
#include "pane/PaneModel.h"
#include "pane/SizeLookup.h"

#include "core/DirSizes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class SizeFreshness : public Interaction {
protected:
    bool measured(const std::string& relative, int64_t bytes) const
    {
        const auto info = SizeLookup::get(path(relative));
        return info && info->complete && info->bytes == bytes;
    }
};

// Another program swaps a listed folder for a bigger one: the watch sees the
// names change, the sizes they touch go, and the one shown is measured again.
TEST_F(SizeFreshness, AChangeTheWatchSeesDropsTheSizesItTouches)
{
    write("f/d1/x", std::string(100, 'x'));
    write("f/d2/y", std::string(300, 'y'));
    go(path("f"));
    // The shown folder's own size, as its parent's listing would have measured it.
    SizeLookup::compute({path("f")}, SizeLookup::Measure::cached, std::make_shared<CancelToken>(), [](const std::string&, bool) {});
    ASSERT_TRUE(SizeLookup::get(path("f")));
    key(Qt::Key_F3);
    ASSERT_TRUE(waitFor([&] { return measured("f/d1", 100) && measured("f/d2", 300); }));

    mkdir("f/new");
    write("f/new/z", std::string(5000, 'z'));
    ASSERT_EQ(std::rename(path("f/d1").c_str(), path("f/old").c_str()), 0);
    ASSERT_EQ(std::rename(path("f/new").c_str(), path("f/d1").c_str()), 0);

    ASSERT_TRUE(waitFor([&] { return measured("f/d1", 5000); }, 10000));
    ASSERT_TRUE(waitFor([&] { return row("old") >= 0 && pane->model()->text(row("d1"), PaneModel::Size) == Fmt::size(5000); }));
    EXPECT_FALSE(SizeLookup::get(path("f"))) << "the folder above keeps a size it no longer has";
    EXPECT_TRUE(measured("f/d2", 300)) << "an untouched folder keeps its size";
}

// Another program fills a sub-folder while the user is elsewhere: coming back
// to the parent measures it again, its old size shown meanwhile, marked.
TEST_F(SizeFreshness, EnteringAFolderMeasuresItsFoldersAgain)
{
    options->setAutoSizes(true);
    mkdir("f/photos");
    go(path("f"));
    ASSERT_TRUE(waitFor([&] { return measured("f/photos", 0); }));
    ASSERT_TRUE(waitFor([&] { return pane->model()->text(row("photos"), PaneModel::Size) == Fmt::size(0); }));

    // Return on the folder, then Backspace, as the user leaves and comes back.
    pane->moveCursor(row("photos"));
    afterLoad([&] { key(Qt::Key_Return); }, path("f/photos"));
    ASSERT_EQ(pane->path(), path("f/photos"));
    write("f/photos/a.jpg", std::string(10500, 'p'));

    // The new walk is held until the old size has been seen standing, marked.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    DirSizes::beforeWalk = [&](const std::string& folder, const CancelTokenPtr&) {
        if (folder != path("f/photos"))
            return;
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    afterLoad([&] { key(Qt::Key_Backspace); }, path("f"));
    ASSERT_EQ(pane->path(), path("f"));
    const bool wasHeld = waitFor([&] { return held.load(); });
    const QString standing = pane->model()->text(row("photos"), PaneModel::Size);
    release = true;
    ASSERT_TRUE(wasHeld) << "the folder was not measured again";
    EXPECT_EQ(standing, QStringLiteral("… ") + Fmt::size(0));
    EXPECT_TRUE(waitFor([&] { return measured("f/photos", 10500); }));
    EXPECT_TRUE(waitFor([&] { return pane->model()->text(row("photos"), PaneModel::Size) == Fmt::size(10500); }));
    // The walk thread leaves the seam before it goes.
    EXPECT_TRUE(waitFor([&] {
        const auto info = SizeLookup::get(path("f/photos"));
        return info && !info->remeasuring;
    }));
    DirSizes::beforeWalk = nullptr;
}

} // namespace
