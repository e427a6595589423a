/*
 * Checks what ShellSettings makes of stored values that are absent, out of range or of the wrong
 * type. The tests write raw values into the shared Settings store and read them back through
 * ShellSettings, so each test that writes a key ends by storing an empty QVariant, which keeps its
 * last value from reaching a later test.
 */
#include "app/ShellSettings.h"

#include "core/Settings.h"

#include <gtest/gtest.h>

TEST(ShellSettings, PanesAreClampedToOneToFour)
{
    // Out-of-range numbers go to the nearer end (7 gives 4, -3 gives 1); an unset value, a string
    // or a bool gives the default of 2.
    struct Case {
        QVariant stored;
        int expected;
    } cases[] = {
        {QVariant(), 2}, {0, 1}, {-3, 1}, {1, 1}, {3, 3}, {4, 4}, {7, 4}, {QStringLiteral("3"), 2}, {true, 2},
    };
    for (const Case& c : cases) {
        Settings::set(QStringLiteral("Panes"), c.stored);
        EXPECT_EQ(ShellSettings::paneCount(), c.expected) << c.stored.toString().toStdString();
    }
    Settings::set(QStringLiteral("Panes"), QVariant());
}

TEST(ShellSettings, OpacityIsClampedToThirtyToHundredPercent)
{
    struct Case {
        QVariant stored;
        // A fraction of the stored percentage: 75 gives 0.75, and 10 is raised to 0.3.
        double expected;
    } cases[] = {
        {QVariant(), 1.0}, {10, 0.3}, {30, 0.3}, {75, 0.75}, {100, 1.0}, {250, 1.0}, {-5, 0.3}, {QStringLiteral("50"), 1.0},
    };
    for (const Case& c : cases) {
        Settings::set(QStringLiteral("Opacity"), c.stored);
        EXPECT_DOUBLE_EQ(ShellSettings::windowOpacity(), c.expected) << c.stored.toString().toStdString();
    }
    Settings::set(QStringLiteral("Opacity"), QVariant());
}

TEST(ShellSettings, EachSideCountHasItsOwnSplitName)
{
    EXPECT_EQ(ShellSettings::panesSplitName(2), QStringLiteral("TarveloPanes"));
    EXPECT_EQ(ShellSettings::panesSplitName(1), QStringLiteral("TarveloPanes1"));
    EXPECT_EQ(ShellSettings::panesSplitName(3), QStringLiteral("TarveloPanes3"));
    EXPECT_EQ(ShellSettings::panesSplitName(4), QStringLiteral("TarveloPanes4"));
}

TEST(ShellSettings, StatesRoundTripAsBase64AndRejectGarbage)
{
    // The size is explicit because the state begins with a zero byte; 12 counts the 11 written
    // bytes and the literal's closing zero.
    const QByteArray state("\x00\x01geometry\xff", 12);
    ShellSettings::saveState(QStringLiteral("TarveloMain"), state);
    EXPECT_TRUE(Settings::value(QStringLiteral("TarveloMain")).typeId() == QMetaType::QString);
    EXPECT_EQ(ShellSettings::restoreState(QStringLiteral("TarveloMain")), state);

    Settings::set(QStringLiteral("TarveloMain"), QStringLiteral("not base64 !!"));
    EXPECT_TRUE(ShellSettings::restoreState(QStringLiteral("TarveloMain")).isEmpty());
    Settings::set(QStringLiteral("TarveloMain"), 12);
    EXPECT_TRUE(ShellSettings::restoreState(QStringLiteral("TarveloMain")).isEmpty());
    Settings::set(QStringLiteral("TarveloMain"), QVariant());
    EXPECT_TRUE(ShellSettings::restoreState(QStringLiteral("TarveloMain")).isEmpty());
}
