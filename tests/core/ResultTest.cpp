/*
 * Exercises a type that holds either a value or a system error, first built directly, then through
 * a helper that runs a callable and turns what it throws into the error side.
 */
#include "core/Result.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

TEST(Result, HoldsAValueOrTheErrorWithItsSystemText)
{
    Result<std::string> good(std::string("folder"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "folder");
    EXPECT_EQ(good->size(), 6u);
    EXPECT_EQ(good.value_or("other"), "folder");

    // The error side is built from an errno, and value_or falls back to its argument here.
    Result<std::string> bad(SysError::fromErrno(ENOENT));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, ENOENT);
    EXPECT_EQ(bad.error().message, SysError::fromErrno(ENOENT).message);
    EXPECT_FALSE(bad.error().message.isEmpty());
    EXPECT_EQ(bad.value_or("other"), "other");
}

TEST(Result, AttemptTurnsThrownErrorsIntoResults)
{
    EXPECT_EQ(*attempt([] { return 7; }), 7);

    const Result<int> sys = attempt([]() -> int { throw SysError::fromErrno(EACCES); });
    ASSERT_FALSE(sys);
    EXPECT_EQ(sys.error().code, EACCES);

    const Result<int> other = attempt([]() -> int { throw std::runtime_error("archive damaged"); });
    ASSERT_FALSE(other);
    // An exception without an errno gets code 0, and its what() text becomes the message.
    EXPECT_EQ(other.error().code, 0);
    EXPECT_EQ(other.error().message, QStringLiteral("archive damaged"));

    // A cancellation ends the work; it never becomes an error line.
    EXPECT_THROW(attempt([]() -> int { throw CancelledError(); }), CancelledError);
}

} // namespace
