/*
 * Calls report_deep_search_progress with chosen elapsed times and checks what one call does: it
 * sends a text with a fraction, then imports newly carved files if 20 seconds have passed since
 * the last import. The context carries the state from call to call, namely the time of the last
 * import and the set of files seen, whose size is the count in the text. No clock is involved, so
 * the order and the times of the calls decide the result.
 */
#include "tools/deep_search_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carving_task.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::CarvingTask;

// Tests append text to these bytes to get files whose content and size differ, so that they count
// as separate files.
const std::string jpeg_bytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF body";

TEST(DeepSearchProgress, EasedCurveOverTheBand)
{
    // Progress p = elapsed / 100 is kept within 0 and 0.99 and eased quadratically to e, and the
    // result is 0.15 + 0.75 * (0.02 + 0.9 * e). For 25 of 100, e = 2 * 0.25 * 0.25 = 0.125, which
    // gives 0.249375; 99 and 5000 meet at the upper limit.
    const struct {
        double elapsed;
        double expected;
    } rows[] = { { 0, 0.165 }, { 50, 0.5025 }, { 99, 0.839865 }, { 5000, 0.839865 }, { 25, 0.249375 }, { -3, 0.165 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_NEAR(deep_search_fraction(row.elapsed, 100, 0.15, 0.75), row.expected, 1e-12);
    }
    // An expected duration of zero must not divide by zero; it gives the upper limit at once.
    EXPECT_NEAR(deep_search_fraction(10, 0, 0.15, 0.75), 0.839865, 1e-12);
}

TEST(DeepSearchProgress, TextsCountTheSecondsAndTheFilesFound)
{
    CarvingTask task;
    DeepSearchProgress context = task.context();
    context.import_enabled = false;
    context.expected_duration_seconds = 200;
    // The text drops the fraction of a second and shows 7, while the curve uses the full 7.9 / 200
    // = 0.0395.
    report_deep_search_progress(context, 7900ms);
    for (int i = 0; i < 12; ++i)
        task.seen.insert("/carved/" + std::to_string(i));
    report_deep_search_progress(context, 100s);
    ASSERT_EQ(task.progress.messages.size(), 2u);
    EXPECT_EQ(task.progress.messages[0].text, "MSG|deepSearchProgressNoFiles|7");
    EXPECT_NEAR(task.progress.messages[0].fraction, 0.15 + 0.75 * (0.02 + 0.9 * 2 * 0.0395 * 0.0395), 1e-12);
    EXPECT_EQ(task.progress.messages[1].text, "MSG|deepSearchProgress|100|12");
    EXPECT_NEAR(task.progress.messages[1].fraction, 0.5025, 1e-12);
}

TEST(DeepSearchProgress, ImportsTheRunsCarvedFilesEveryInterval)
{
    CarvingTask task;
    // Written before context() is called, so the folder counts as an older search's and must stay
    // out of the index. Moving this line below the next one would change what the test means.
    task.folder.write_text("01_raw_photorec.1/f0001.jpg", "an earlier search's result");
    DeepSearchProgress context = task.context();
    task.folder.write_text("volume_mirror/volume.img", "another step's file");
    task.folder.write_text("01_raw_photorec.2/f0002.jpg", jpeg_bytes);
    task.folder.write_text("01_raw_photorec.2/report.xml", "<xml/>");

    // A tenth of a second short of the interval, so nothing is imported yet.
    report_deep_search_progress(context, 19900ms);
    EXPECT_THAT(task.indexed_files(), IsEmpty());
    report_deep_search_progress(context, 20s);
    EXPECT_THAT(task.indexed_files(), ElementsAre("/Lost/Images/01_raw_photorec.2/f0002.jpg"));
    EXPECT_EQ(task.seen.size(), 1u);
    // The next import is due 20 seconds after this one, which is why the call at 39 seconds skips
    // the new file and the call at 40 takes it.
    EXPECT_EQ(context.last_import, 20s);

    task.folder.write_text("01_raw_photorec.2/f0003.jpg", jpeg_bytes + "more");
    report_deep_search_progress(context, 39s);
    EXPECT_EQ(task.indexed_files().size(), 1u);
    report_deep_search_progress(context, 40s);
    EXPECT_THAT(task.indexed_files(),
        ElementsAre("/Lost/Images/01_raw_photorec.2/f0002.jpg", "/Lost/Images/01_raw_photorec.2/f0003.jpg"));
    // The text goes out before the import of the same call.
    EXPECT_EQ(task.progress.messages.back().text, "MSG|deepSearchProgress|40|1");
    report_deep_search_progress(context, 41s);
    EXPECT_EQ(task.progress.messages.back().text, "MSG|deepSearchProgress|41|2");
}

TEST(DeepSearchProgress, ABusyStoreSkipsTheImportAndTheNextOneTakesTheFiles)
{
    CarvingTask task;
    DeepSearchProgress context = task.context();
    context.drive_prefix = "E:";
    task.folder.write_text("01_raw_photorec.1/f0001.jpg", jpeg_bytes);
    {
        // Holding the read result keeps the store busy until the block ends. An import that waited
        // for the store instead of skipping would hang here.
        const auto listing = task.store.read();
        ASSERT_TRUE(listing.has_value());
        report_deep_search_progress(context, 25s);
    }
    EXPECT_THAT(task.seen, IsEmpty());
    EXPECT_THAT(task.indexed_files(), IsEmpty());
    // 20 seconds after the skipped attempt, so an import is due whether or not that attempt
    // restarted the interval.
    report_deep_search_progress(context, 45s);
    EXPECT_THAT(task.indexed_files(), ElementsAre("/E:/Lost/Images/01_raw_photorec.1/f0001.jpg"));
}

TEST(DeepSearchProgress, ContentTheIndexHoldsIsNotImportedAgain)
{
    CarvingTask task;
    DeepSearchProgress context = task.context();
    const std::string copy = task.folder.write_text("01_raw_photorec.1/f0001.jpg", jpeg_bytes);
    task.folder.write_text("01_raw_photorec.1/f0002.jpg", jpeg_bytes + "different");
    // An index entry is a fingerprint together with a size. The set must outlive the calls, since
    // the context only points to it.
    const index::FingerprintSet indexed { { index::file_fingerprint(copy).value(), jpeg_bytes.size() } };
    context.fingerprints = &indexed;
    report_deep_search_progress(context, 20s);
    EXPECT_THAT(task.indexed_files(), ElementsAre("/Lost/Images/01_raw_photorec.1/f0002.jpg"));
}

} // namespace
} // namespace quillmar::tools
