/*
 * Checks the integer helpers at the exact values where a result stops fitting its type: the
 * checked forms give nullopt, the saturating forms stop at the limit, and range_fits tests an
 * offset and length against a size.
 */
#include "core/checked_math.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(CheckedMath, OverflowGivesNone)
{
    EXPECT_EQ(checked_add<std::uint64_t>(max64, 1), std::nullopt);
    EXPECT_EQ(checked_add<std::uint64_t>(max64 - 1, 1), max64);
    EXPECT_EQ(checked_sub<std::uint32_t>(1, 2), std::nullopt);
    // 2^32 times 2^32 is 2^64, one more than the largest 64-bit value.
    EXPECT_EQ(checked_mul<std::uint64_t>(std::uint64_t { 1 } << 32, std::uint64_t { 1 } << 32), std::nullopt);
    EXPECT_EQ(checked_mul<std::uint64_t>(4096, 1'000'000), 4'096'000'000u);
    EXPECT_EQ(checked_cast<std::uint32_t>(std::uint64_t { 1 } << 32), std::nullopt);
    EXPECT_EQ(checked_cast<std::uint32_t>(-1), std::nullopt);
    EXPECT_EQ(saturating_sub<std::uint64_t>(3, 5), 0u);
    EXPECT_EQ(saturating_add<std::uint64_t>(max64, 5), max64);
}

TEST(CheckedMath, RangeFitsWithoutWrapping)
{
    EXPECT_TRUE(range_fits(0, 10, 10));
    EXPECT_TRUE(range_fits(10, 0, 10));
    EXPECT_FALSE(range_fits(11, 0, 10));
    EXPECT_FALSE(range_fits(5, 6, 10));
    // A plain sum would wrap: 5 + max64 becomes 4, which looks smaller than 10.
    EXPECT_FALSE(range_fits(5, max64, 10));
    EXPECT_FALSE(range_fits(max64, 2, max64));
}

} // namespace
} // namespace quillmar::core
