// The progress band and the "MSG|" progress text.
#include "devices/scan_progress.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/recording_progress.h"

namespace quillmar::devices {
namespace {

TEST(ProgressBand, MapsAStepsOwnFractionIntoTheBand)
{
    // The result is start + fraction × width: for 0.5 that is 0.2 + 0.5 × 0.4 = 0.4, and the ratio
    // 8 of 16 is the same half.
    const ProgressBand band { 0.2, 0.6 };
    EXPECT_DOUBLE_EQ(band.map(0.0), 0.2);
    EXPECT_DOUBLE_EQ(band.map(0.5), 0.4);
    EXPECT_DOUBLE_EQ(band.map(1.0), 0.6);
    EXPECT_DOUBLE_EQ(band.map_ratio(8.0, 16.0), 0.4);
    // A default band must leave the fraction exactly as it was, hence the strict comparison.
    EXPECT_EQ(ProgressBand {}.map(0.37), 0.37);

    testing::RecordingProgress recorder;
    BandedProgress banded(ProgressBand { 0.82, 0.88 }, recorder);
    // Halfway through a band 0.06 wide gives 0.82 + 0.03 = 0.85; the text passes unchanged.
    banded.emit_scan_progress(0.5, "half");
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.messages[0].fraction, 0.85);
    EXPECT_EQ(recorder.messages[0].text, "half");

    EXPECT_EQ(progress_fraction(3, 4), 0.75);
    EXPECT_EQ(progress_fraction(0, 1), 0.0);
    // A total of zero gives 0 and avoids a division by zero.
    EXPECT_EQ(progress_fraction(5, 0), 0.0);
}

TEST(FormatMsg, JoinsKeyAndParametersUnescaped)
{
    const std::vector<std::string> counts { "500", "1200" };
    EXPECT_EQ(format_msg("buildingIndex", counts), "MSG|buildingIndex|500|1200");
    EXPECT_EQ(format_msg("tipAdminDeleted"), "MSG|tipAdminDeleted");
    // A reader that splits at the bars sees three parameters here, though two were passed.
    const std::vector<std::string> piped { "a|b", "" };
    EXPECT_EQ(format_msg("k", piped), "MSG|k|a|b|");
}

} // namespace
} // namespace quillmar::devices
