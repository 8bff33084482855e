/*
 * Checks the per-task flags and the progress value that ScanControl keeps by task id. Registering
 * an id resets its state, seeding sets the progress outright, and advancing only moves it forward.
 * Both ways keep the value within 0 to 1.
 */
#include "scan/scan_control.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quillmar::scan {
namespace {

TEST(ScanControl, UnregisteredIdsReadAsDefaultsAndIgnoreFlagChanges)
{
    ScanControl control;
    control.set_paused("ghost", true);
    control.request_cancel("ghost");
    EXPECT_FALSE(control.is_paused("ghost"));
    EXPECT_FALSE(control.is_cancelled("ghost"));
    EXPECT_FALSE(control.allow_system("ghost"));
    EXPECT_EQ(control.last_sent_progress("ghost"), 0.0);
}

TEST(ScanControl, RegisteringAgainClearsFlagsAndProgress)
{
    ScanControl control;
    control.register_scan_control("t");
    control.set_paused("t", true);
    control.request_cancel("t");
    control.seed_scan_progress("t", 0.6);
    control.set_allow_system("t", true);
    control.mark_partial("t", "fls stopped at its time limit of 60 s");
    // Shows that the values were really set; otherwise the checks after the second registration
    // could pass without anything having been cleared.
    ASSERT_TRUE(control.is_paused("t"));
    ASSERT_TRUE(control.is_cancelled("t"));
    ASSERT_EQ(control.partial_reason("t"), "fls stopped at its time limit of 60 s");

    control.register_scan_control("t");
    EXPECT_FALSE(control.is_paused("t"));
    EXPECT_FALSE(control.is_cancelled("t"));
    EXPECT_FALSE(control.allow_system("t"));
    EXPECT_EQ(control.partial_reason("t"), std::nullopt);
    EXPECT_EQ(control.last_sent_progress("t"), 0.0);
}

TEST(ScanControl, SeedClampsAndMayLower)
{
    // Each seed follows one of 0.7, so 0.2 shows that seeding may lower the value. Not-a-number is
    // stored as 0.
    const struct {
        const char* name;
        double seed;
        double stored;
    } rows[] = {
        { "above one", 1.5, 1.0 },
        { "below zero", -1.0, 0.0 },
        { "lower than before", 0.2, 0.2 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 0.0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScanControl control;
        // Seeding works without registration, unlike the pause and cancel flags.
        control.seed_scan_progress("t", 0.7);
        control.seed_scan_progress("t", row.seed);
        EXPECT_EQ(control.last_sent_progress("t"), row.stored);
    }
}

TEST(ScanControl, AdvanceNeverGoesBack)
{
    // Unlike a seed, a not-a-number report leaves the last value alone: after 0.3 it sends 0.3,
    // not 0.
    const struct {
        const char* name;
        double before;
        double report;
        double sent;
    } rows[] = {
        { "lower report keeps the higher", 0.6, 0.4, 0.6 },
        { "higher report moves on", 0.4, 0.6, 0.6 },
        { "above one is clamped", 0.4, 1.7, 1.0 },
        { "negative keeps the last", 0.3, -0.2, 0.3 },
        { "not a number keeps the last", 0.3, std::numeric_limits<double>::quiet_NaN(), 0.3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScanControl control;
        control.seed_scan_progress("t", row.before);
        // Starts outside 0 to 1, so a callback that is not called cannot pass for a delivered
        // value. The returned, delivered and stored fractions must agree.
        double delivered = -1.0;
        EXPECT_EQ(control.advance_progress("t", row.report, [&](double fraction) { delivered = fraction; }), row.sent);
        EXPECT_EQ(delivered, row.sent);
        EXPECT_EQ(control.last_sent_progress("t"), row.sent);
    }
}

TEST(ScanControl, AdvanceOfANewIdStartsAtZero)
{
    ScanControl control;
    EXPECT_EQ(control.advance_progress("new", -0.2, [](double) {}), 0.0);
}

} // namespace
} // namespace quillmar::scan
