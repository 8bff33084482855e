/*
 * Checks two UTC text forms, one with a numeric offset and optional fraction, the other with whole
 * seconds and a Z, using fixed instants with known dates.
 */
#include "core/time_format.h"

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(Rfc3339, FractionHasTheFewestOfThreeSixOrNineDigits)
{
    struct Row {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        const char* expected;
    };
    // The fraction grows in groups of three digits: 120'000'000 ns is written .120, while a single
    // nanosecond needs nine digits. The last row is a leap day in a century year divisible by 400.
    const Row rows[] = {
        { 0, 0, "1970-01-01T00:00:00+00:00" },
        { 1700000000, 0, "2023-11-14T22:13:20+00:00" },
        { 1700000000, 120'000'000, "2023-11-14T22:13:20.120+00:00" },
        { 1700000000, 123'456'000, "2023-11-14T22:13:20.123456+00:00" },
        { 1700000000, 1, "2023-11-14T22:13:20.000000001+00:00" },
        { 951782400, 0, "2000-02-29T00:00:00+00:00" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_rfc3339_utc(row.seconds, row.nanoseconds), row.expected);
    }
}

TEST(Rfc3339, StampsCompareAsTextsInTimeOrder)
{
    // The seconds digit decides here, 20 against 21, before the fraction is reached, so the
    // differing lengths do no harm.
    const std::string earlier = format_rfc3339_utc(1700000000, 999'000'000);
    const std::string later = format_rfc3339_utc(1700000001, 0);
    EXPECT_LT(earlier, later);
    const std::string now = now_rfc3339_utc();
    EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
}

TEST(UtcSecondsZ, WholeSecondsAndTheLetterZ)
{
    using namespace std::chrono;
    const system_clock::time_point time { seconds { 1714555812 } };
    EXPECT_EQ(format_utc_seconds_z(time), "2024-05-01T09:30:12Z");
    // The part below a second is cut off, not rounded: 12.999 stays 12.
    EXPECT_EQ(format_utc_seconds_z(time + milliseconds(999)), "2024-05-01T09:30:12Z");
    EXPECT_EQ(format_utc_seconds_z(system_clock::time_point {}), "1970-01-01T00:00:00Z");
}

} // namespace
} // namespace quillmar::core
