/*
 * Pins the phase message format, the band tables and limits of the fixed scan plans, and the
 * lookups made on a plan. The expected values are written out by hand, so a change to a plan has
 * to be repeated here. A band is a stretch of the task's progress bar from 0 to 1 given to one
 * phase.
 */
#include "scan/phase_plan.h"

#include <gtest/gtest.h>

namespace quillmar::scan {
namespace {

using std::chrono::seconds;

TEST(PhasePlan, FormatsPhaseTexts)
{
    // A missing detail and an empty one give the same text, both ending in the separator. The
    // detail is not escaped: "a|b" goes in as it is, so a reader splitting on every bar would see
    // one field more.
    const struct {
        ScanPhase phase;
        const char* target;
        std::optional<std::string_view> detail;
        const char* expected;
    } rows[] = {
        { ScanPhase::Carve, "E:\\", std::nullopt, "PHASE|scanPhaseCarve|E:\\|" },
        { ScanPhase::Mft, "D:\\", "Time limit 15 seconds", "PHASE|scanPhaseMft|D:\\|Time limit 15 seconds" },
        { ScanPhase::Prepare, "C:\\", "", "PHASE|scanPhasePrepare|C:\\|" },
        { ScanPhase::Mirror, "F:\\", std::nullopt, "PHASE|scanPhaseMirror|F:\\|" },
        { ScanPhase::LiveFiles, "F:\\", std::nullopt, "PHASE|scanPhaseLiveFiles|F:\\|" },
        { ScanPhase::Recycle, "F:\\", std::nullopt, "PHASE|scanPhaseRecycle|F:\\|" },
        { ScanPhase::Done, "F:\\", "a|b", "PHASE|scanPhaseDone|F:\\|a|b" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_phase_message(row.phase, row.target, row.detail), row.expected);
    }
}

struct Band {
    double start;
    double end;
    ScanPhase phase;
};

// One plan as built next to the values expected of it. An empty mft or carve means that the plan
// sets no limit for that phase.
struct PlanRow {
    const char* name;
    ScanPhasePlan plan;
    std::vector<Band> bands;
    std::optional<seconds> mft;
    std::optional<seconds> carve;
    bool deep_mode, virtual_roots, live_files, recycle_whole_drive, carve_on;
};

TEST(PhasePlan, FixedPlans)
{
    using P = ScanPhase;
    // In each table a band starts where the previous one ends, so progress does not jump between
    // phases. The quick volume plan stops at 0.92 and the deep one at 0.96, short of a full bar.
    const PlanRow rows[] = {
        { "quick volume", plan_volume_quick(),
            { { 0.02, 0.05, P::Prepare }, { 0.05, 0.72, P::LiveFiles }, { 0.72, 0.78, P::Recycle },
                { 0.78, 0.92, P::Mft } },
            seconds(15), std::nullopt, false, true, true, true, false },
        { "deep volume", plan_volume_deep(),
            { { 0.02, 0.04, P::Prepare }, { 0.04, 0.78, P::Mft }, { 0.78, 0.84, P::Recycle },
                { 0.84, 0.96, P::Carve } },
            seconds(1800), std::nullopt, true, true, false, true, true },
        { "removable FAT deep", plan_removable_fat_deep(),
            { { 0.02, 0.04, P::Prepare }, { 0.04, 0.20, P::Mirror }, { 0.20, 0.55, P::Mft }, { 0.55, 0.98, P::Carve } },
            seconds(900), seconds(1200), true, true, false, false, true },
        { "removable FAT quick", plan_removable_fat_quick(),
            { { 0.02, 0.04, P::Prepare }, { 0.04, 0.22, P::Mirror }, { 0.22, 0.58, P::Mft }, { 0.58, 0.98, P::Carve } },
            seconds(480), seconds(600), false, true, false, false, true },
        { "exFAT deep", plan_exfat_deep(),
            { { 0.02, 0.05, P::Prepare }, { 0.05, 0.88, P::Mft }, { 0.88, 0.98, P::Carve } }, seconds(3600),
            seconds(480), true, true, false, false, true },
        { "exFAT quick", plan_exfat_quick(), { { 0.02, 0.05, P::Prepare }, { 0.05, 0.98, P::Mft } }, seconds(2400),
            std::nullopt, false, true, false, false, false },
    };
    for (const PlanRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test on a count mismatch, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(row.plan.bands.size(), row.bands.size());
        for (std::size_t i = 0; i < row.bands.size(); ++i) {
            EXPECT_EQ(row.plan.bands[i].start, row.bands[i].start);
            EXPECT_EQ(row.plan.bands[i].end, row.bands[i].end);
            EXPECT_EQ(row.plan.bands[i].phase, row.bands[i].phase);
        }
        EXPECT_EQ(row.plan.mft_time_limit, row.mft);
        EXPECT_EQ(row.plan.carve_time_limit, row.carve);
        EXPECT_EQ(row.plan.deep_mode, row.deep_mode);
        EXPECT_EQ(row.plan.virtual_roots, row.virtual_roots);
        EXPECT_EQ(row.plan.live_files, row.live_files);
        EXPECT_EQ(row.plan.recycle_whole_drive, row.recycle_whole_drive);
        EXPECT_EQ(row.plan.carve, row.carve_on);
    }
}

TEST(PhasePlan, BandLookupTakesTheFirstBandOfAPhaseElseTheWholeBar)
{
    ScanPhasePlan plan;
    // Two bands for one phase show that the lookup returns the first, 0.1 to 0.2, and does not
    // merge them into 0.1 to 0.4.
    plan.bands = { { 0.1, 0.2, ScanPhase::Mft }, { 0.3, 0.4, ScanPhase::Mft } };
    EXPECT_EQ(plan.band_of(ScanPhase::Mft).lo, 0.1);
    EXPECT_EQ(plan.band_of(ScanPhase::Mft).hi, 0.2);
    // A plan with no Carve band carves in 0..1.
    EXPECT_EQ(plan.band_of(ScanPhase::Carve).lo, 0.0);
    EXPECT_EQ(plan.band_of(ScanPhase::Carve).hi, 1.0);
    EXPECT_FALSE(plan.find_band(ScanPhase::Carve));
    EXPECT_EQ(plan.largest_band_end(), 0.4);
    // A plan without bands has no largest end, which differs from an end of 0.
    EXPECT_FALSE(ScanPhasePlan {}.largest_band_end());
}

TEST(PhasePlan, WholeSecondsOfALimit)
{
    EXPECT_EQ(whole_seconds(seconds(15)), 15u);
    // Part seconds are dropped, not rounded: 1999 ms gives 1. An absent limit gives 0, so the
    // result alone cannot tell it from a limit below one second.
    EXPECT_EQ(whole_seconds(std::chrono::milliseconds(1999)), 1u);
    EXPECT_EQ(whole_seconds(std::nullopt), 0u);
}

} // namespace
} // namespace quillmar::scan
