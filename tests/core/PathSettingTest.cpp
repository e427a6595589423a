/*
 * Turns paths into setting text and back, and requires the same bytes at the end, one path at a
 * time and then as a whole list. The table also fixes the exact stored text of each path.
 */
#include "core/PathSetting.h"

#include <gtest/gtest.h>

TEST(PathSetting, EveryPathComesBackByteForByte)
{
    struct Case {
        std::string path;
        QString stored;
    };
    const std::vector<Case> cases = {
        // Valid UTF-8: the same text as always, so existing stores keep working.
        {"/home/me/Documents", QStringLiteral("/home/me/Documents")},
        {"/home/me/café", QStringLiteral("/home/me/café")},
        {"::home", QStringLiteral("::home")},
        {"/data/a b%20c", QStringLiteral("/data/a b%20c")},
        {"/arch/x.zip/inner dir", QStringLiteral("/arch/x.zip/inner dir")},
        // Anything else: escaped, reversibly.
        {"/data/caf\xE9", QStringLiteral("file:///data/caf%E9")},
        {"/data/caf\xE9 100%", QStringLiteral("file:///data/caf%E9%20100%25")},
        {"/x/\xC3\x28/\xFF\xFE", QStringLiteral("file:///x/%C3%28/%FF%FE")},
        {"/x/\xED\xA0\x80", QStringLiteral("file:///x/%ED%A0%80")}, // an encoded surrogate is no valid UTF-8
    };
    // Both directions are compared with the table, not with each other, so a changed format fails
    // even if it still round-trips: the lone byte E9 must be stored as %E9.
    for (const Case& c : cases) {
        EXPECT_EQ(PathSetting::toText(c.path), c.stored) << c.path;
        EXPECT_EQ(PathSetting::fromText(c.stored), c.path) << c.path;
    }
    std::vector<std::string> all;
    for (const Case& c : cases)
        all.push_back(c.path);
    EXPECT_EQ(PathSetting::fromTexts(PathSetting::toTexts(all)), all);
}
