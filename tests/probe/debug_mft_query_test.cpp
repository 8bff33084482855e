/*
 * Lists what a volume's file table and a folder's index say about the folder, run against a scan
 * volume built for tests. The query resolves the folder to its record number, derives a window of
 * records around it and reports the index entries followed by matching names in that window. The
 * tests pin down the window's arithmetic, the order and text of the lines, and which failures end
 * the query before any scan.
 */
#include "probe/debug_mft_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/probe_scan.h"
#include "scan_test_volume.h"
#include "support/result_matchers.h"

namespace quillmar::probe {
namespace {

using quillmar::testing::IsError;
using quillmar::testing::IsOk;
using Volume = ntfs::testing::ScanTestVolume;

// The end is exclusive and both ends stop at the limits of 64 bits. Record 10000 gives 10000 -
// 4096 = 5904 and 10000 + 32768 = 42768; record 100 starts at 0 instead of wrapping below it, and
// the largest row ends at the maximum value.
TEST(DebugMftQuery, ScansFrom4096BelowTo32768AboveTheFolder)
{
    struct Row {
        std::uint64_t frn;
        std::uint64_t first;
        std::uint64_t end;
    };
    for (const Row row : { Row { 100, 0, 32868 }, Row { 10000, 5904, 42768 }, Row { 4096, 0, 36864 },
             Row { ~std::uint64_t { 0 } - 1, ~std::uint64_t { 0 } - 4097, ~std::uint64_t { 0 } } }) {
        SCOPED_TRACE(row.frn);
        EXPECT_EQ(debug_mft_range(row.frn), std::make_pair(row.first, row.end));
    }
}

TEST(DebugMftQuery, ListsTheIndexThenEveryNameOfTheFolderWithItsRecordState)
{
    const Volume volume;
    const auto report = debug_mft_query("E:\\Data", probe_environment(volume.environment()));
    ASSERT_THAT(report, IsOk());
    EXPECT_EQ(report->dir_frn, Volume::data_frn);
    // An NTFS file reference keeps the record number in the low 48 bits and the sequence number,
    // here 3, in the top 16.
    EXPECT_EQ(report->dir_ref, Volume::data_frn | (std::uint64_t { 3 } << 48));
    EXPECT_EQ(report->first, 0u);
    EXPECT_EQ(report->end, Volume::data_frn + 32768);
    // Old (66), gone.txt (70), outside.txt (71), inner.txt (72) and orphan.txt (75) are free; only the names whose
    // parent is \Data are listed.
    EXPECT_EQ(report->free_records, 5u);
    // Index entries come first, in name order, then records by ascending number. Old appears in
    // both parts because the index still names record 66 although the record itself is free.
    EXPECT_THAT(report->lines,
        ::testing::ElementsAre("Indexed FRN 73 name=live.txt", "Indexed FRN 66 name=Old",
            "FRN 66 (free) name=Old size=0", "FRN 70 (free) name=gone.txt size=4096",
            "FRN 73 (in_use) name=live.txt size=4096"));
}

TEST(DebugMftQuery, FailuresBeforeTheScan)
{
    const Volume volume;
    const ntfs::NtfsScanEnvironment environment = probe_environment(volume.environment());
    const auto refused = debug_mft_query("F:\\Data", environment);
    ASSERT_THAT(refused, IsError(core::ErrorCode::Io));
    EXPECT_EQ(refused.error().message, "Cannot open volume");
    EXPECT_THAT(debug_mft_query("E:\\Missing", environment), IsError(core::ErrorCode::NotFound));
    // A path without a drive letter is not an error: the report comes back empty, with an end of
    // 0.
    const auto no_letter = debug_mft_query("relative\\path", environment);
    ASSERT_THAT(no_letter, IsOk());
    EXPECT_TRUE(no_letter->lines.empty());
    EXPECT_EQ(no_letter->end, 0u);
}

} // namespace
} // namespace quillmar::probe
