/*
 * Checks the property map behind a launcher badge: a percentage becomes a count and a fraction of
 * one, so 42 gives 0.42.
 */
#include "app/LauncherBadge.h"

#include <gtest/gtest.h>

TEST(LauncherBadge, PropertiesShowOrClearTheCountAndProgress)
{
    const QVariantMap shown = LauncherBadge::properties(42);
    EXPECT_EQ(shown.value(QStringLiteral("count")).toLongLong(), 42);
    EXPECT_TRUE(shown.value(QStringLiteral("count-visible")).toBool());
    EXPECT_DOUBLE_EQ(shown.value(QStringLiteral("progress")).toDouble(), 0.42);
    EXPECT_TRUE(shown.value(QStringLiteral("progress-visible")).toBool());

    // Without a value both visibility flags must be false.
    const QVariantMap cleared = LauncherBadge::properties(std::nullopt);
    EXPECT_FALSE(cleared.value(QStringLiteral("count-visible")).toBool());
    EXPECT_FALSE(cleared.value(QStringLiteral("progress-visible")).toBool());
}
