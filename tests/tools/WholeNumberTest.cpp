#include "tools/WholeNumber.h"

#include <gtest/gtest.h>
#include <limits>

// The one reading of a typed whole number, shared by the search query (sizes,
// day counts) and the rename tool's counter fields.
TEST(WholeNumber, ReadsSignedDecimalsAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt}, // digits of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}
