#include "InteractionFixture.h"

#include "platform/CancelToken.h"
#include "core/Fmt.h"
#include "pane/PaneModel.h"
#include "pane/SizeLookup.h"

#include <cstdio>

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
    SizeLookup::compute({path("f")}, false, std::make_shared<CancelToken>(), [](const std::string&, bool) {});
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

} // namespace
