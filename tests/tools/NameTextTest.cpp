#include "tools/NameText.h"

#include <gtest/gtest.h>

namespace {

TEST(NameText, EveryByteStringComesBackAsItWas)
{
    const std::vector<std::string> names = {
        "", "plain.txt", "été", "日本語", "😀.png", "caf\xe9", "\xff\xfe", "a\xc3", "\xc3\x28", "\xed\xa0\x80",
        "\xf0\x9f\x98", "\xe2\x82\xac\x80", std::string("a\0b", 3),
    };
    for (const std::string& name : names)
        EXPECT_EQ(NameText::encode(NameText::decode(name)), name);
    // Valid UTF-8 decodes to the same text as any decoder gives.
    EXPECT_EQ(NameText::decode("été"), icu::UnicodeString::fromUTF8("été"));
    EXPECT_EQ(NameText::decode("caf\xe9").length(), 4);
}

TEST(NameText, FoldingIgnoresCaseAndKeepsOtherBytes)
{
    EXPECT_EQ(NameText::folded("README.Md"), "readme.md");
    EXPECT_EQ(NameText::folded("STRASSE"), NameText::folded("straße"));
    EXPECT_EQ(NameText::folded("CAF\xe9"), "caf\xe9");
}

} // namespace
