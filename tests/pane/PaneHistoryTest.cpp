// Back, forward and the address history, without a pane.
#include "core/PathSetting.h"
#include "core/Settings.h"
#include "pane/PaneHistory.h"

#include <gtest/gtest.h>

namespace {

using Paths = std::vector<std::string>;

TEST(PaneHistory, BackAndForwardMoveBetweenTheLists)
{
    PaneHistory h;
    EXPECT_EQ(h.goBack("/a"), std::nullopt);
    EXPECT_EQ(h.goForward("/a"), std::nullopt);
    EXPECT_TRUE(h.back().empty());
    EXPECT_TRUE(h.forward().empty());

    h.leave("/a");
    h.leave("/b");
    EXPECT_EQ(h.back(), (Paths{"/a", "/b"}));
    // From /c: back to /b, then /a; each step puts the place left on the forward list.
    EXPECT_EQ(h.goBack("/c"), "/b");
    EXPECT_EQ(h.goBack("/b"), "/a");
    EXPECT_EQ(h.goBack("/a"), std::nullopt);
    EXPECT_EQ(h.forward(), (Paths{"/c", "/b"}));
    EXPECT_EQ(h.goForward("/a"), "/b");
    EXPECT_EQ(h.back(), Paths{"/a"});
    EXPECT_EQ(h.forward(), Paths{"/c"});
    // A new place chosen by hand drops the forward list.
    h.leave("/b");
    EXPECT_EQ(h.back(), (Paths{"/a", "/b"}));
    EXPECT_TRUE(h.forward().empty());
    h.goBack("/x");
    h.clearForward();
    EXPECT_EQ(h.goForward("/b"), std::nullopt);
}

// The address history lives in the shared settings store: the test gives it back.
class AddressHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Settings::stringList(key);
        Settings::set(key, QVariant());
    }
    void TearDown() override { Settings::set(key, saved_ ? QVariant(*saved_) : QVariant()); }
    const QString key = QStringLiteral("History");

private:
    std::optional<QStringList> saved_;
};

TEST_F(AddressHistory, MostRecentFirstOnceAtMostThirtyAndBytesKept)
{
    EXPECT_TRUE(PaneHistory::addresses().isEmpty());
    for (int i = 0; i < 35; ++i)
        PaneHistory::remember("/f" + std::to_string(i));
    QStringList stored = PaneHistory::addresses();
    ASSERT_EQ(stored.size(), PaneHistory::addressLimit);
    EXPECT_EQ(stored.front(), QStringLiteral("/f34"));
    EXPECT_EQ(stored.back(), QStringLiteral("/f5"));

    // Remembered again: moved to the front, not doubled.
    stored = PaneHistory::remember("/f20");
    EXPECT_EQ(stored.front(), QStringLiteral("/f20"));
    EXPECT_EQ(stored.count(QStringLiteral("/f20")), 1);
    EXPECT_EQ(stored.size(), PaneHistory::addressLimit);
    EXPECT_EQ(stored, PaneHistory::addresses());

    // A name that is not UTF-8 comes back as the same bytes.
    const std::string latin = "/data/caf\xE9";
    stored = PaneHistory::remember(latin);
    EXPECT_EQ(PathSetting::fromText(stored.front()), latin);
}

} // namespace
