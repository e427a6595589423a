/*
 * Checks the visit counts and the pinned list of Favorites, both of which are kept in Settings.
 * Counts are stored under "Visits" as a map from path to number, pinned entries under "Favorites"
 * as an ordered list. Some tests build their state through visit, others write it straight into
 * the settings to start from a full, damaged or duplicated one.
 */
#include "core/Favorites.h"
#include "core/Settings.h"
#include "support/TempDir.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

class FavoritesStore : public ::testing::Test {
protected:
    // The current store is shared by all callers of Settings, so each test switches to a file in
    // its own new folder and no counts carry over.
    void SetUp() override { Settings::useStore(QString::fromStdString(dir.file("s.json"))); }
    void TearDown() override { Settings::useStore(QString::fromStdString(dir.file("after.json"))); }
    TempDir dir;
};

TEST_F(FavoritesStore, TopOrdersByCountThenPath)
{
    Favorites::visit("/a");
    Favorites::visit("/b");
    Favorites::visit("/b");
    Favorites::visit("/y");
    Favorites::visit("/x");
    Favorites::visit("");
    // /b leads with 2 visits. /a, /x and /y tie with 1, so the path decides: /x comes before /y
    // although it was visited later, and /y falls off the end.
    const auto top = Favorites::top(3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].path, "/b");
    EXPECT_EQ(top[0].count, 2);
    EXPECT_EQ(top[1].path, "/a");
    EXPECT_EQ(top[2].path, "/x");
    EXPECT_EQ(Favorites::top(50).size(), 4u); // the empty path was never counted
}

TEST_F(FavoritesStore, ComposedAndDecomposedSpellingsCompareEqual)
{
    // The first key spells é as e plus a combining accent, the second as one character. Compared
    // byte by byte, the first would win, because a plain e sorts before the bytes of é.
    Settings::set("Visits", QVariantMap{{QString::fromUtf8("/e\xcc\x81z"), 1}, {QString::fromUtf8("/\xc3\xa9y"), 1}});
    const auto top = Favorites::top(2);
    ASSERT_EQ(top.size(), 2u);
    // Both start with "é" once composed, so "y" < "z" decides.
    EXPECT_EQ(top[0].path, QString::fromUtf8("/\xc3\xa9y"));
}

TEST_F(FavoritesStore, TrimKeepsTheStoreBounded)
{
    QVariantMap full;
    for (int i = 0; i < 200; ++i)
        full.insert(QStringLiteral("/p%1").arg(i), 1);
    Settings::set("Visits", full);

    Favorites::visit("/p7"); // 200 entries: no cut, only the count grows
    auto map = Settings::intMap("Visits").value();
    EXPECT_EQ(map.size(), 200);
    EXPECT_EQ(map.value("/p7"), 2);

    Favorites::visit("/new"); // 201 entries: cut to the 100 most visited + the new path
    map = Settings::intMap("Visits").value();
    EXPECT_GE(map.size(), 100);
    // The new path has 1 visit, like nearly all the others, and could lose the tie. It is kept
    // regardless, which gives 100 entries if it made the cut and 101 if it was added on top.
    EXPECT_LE(map.size(), 101);
    EXPECT_EQ(map.value("/new", -1), 1);
    EXPECT_EQ(map.value("/p7", -1), 2);
}

TEST_F(FavoritesStore, DamagedVisitsAreReplaced)
{
    Settings::set("Visits", QVariantMap{{"/a", 4}, {"/b", QStringLiteral("many")}});
    Favorites::visit("/c");
    const auto map = Settings::intMap("Visits").value();
    // One value that is not a number makes the whole map unusable, so the valid count of /a goes
    // too and counting starts afresh.
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value("/c"), 1);
}

TEST_F(FavoritesStore, ToggleRemovesFirstOccurrenceOrAppends)
{
    Settings::set("Favorites", QStringList{"A", "B", "C"});
    Favorites::toggle("B");
    EXPECT_EQ(Favorites::pinned(), (QStringList{"A", "C"}));
    Favorites::toggle("B");
    EXPECT_EQ(Favorites::pinned(), (QStringList{"A", "C", "B"}));
    // With a duplicate in the list, one toggle removes only the first X and the later one stays
    // pinned.
    Settings::set("Favorites", QStringList{"X", "Y", "X"});
    Favorites::toggle("X");
    EXPECT_EQ(Favorites::pinned(), (QStringList{"Y", "X"}));
}

} // namespace
