/*
 * Checks the search of the master file table for deleted files, first by its planning helpers and
 * then by the paged and the parallel scan. ScanVolume builds a small volume in memory and opens an
 * MftReader on it; the scan tests take arguments from it, run a scan and compare both the entries
 * and the counters in MftScanStats. Those arguments point into the ScanVolume, so it has to
 * outlive the scan. Two of the parallel tests first write the image to a file, because each worker
 * needs a handle of its own.
 */
#include "ntfs/mft_scan.h"

#include <algorithm>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipc/volume_opener.h"
#include "ntfs_builders.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;
using testing::TestVolume;

TEST(MftScanPlan, EstimatePiecesOrderAndSlices)
{
    // The estimate drops from 0x400000 to 0x100000 once the first argument reaches 0x20000. The
    // second argument is a cap, which is why 5000 and 100 come back unchanged.
    EXPECT_EQ(record_estimate(0x1FFFF, ~0ull), 0x400000u);
    EXPECT_EQ(record_estimate(0x20000, ~0ull), 0x100000u);
    EXPECT_EQ(record_estimate(0x20000, 5000), 5000u);
    EXPECT_EQ(record_estimate(0, 100), 100u);

    EXPECT_EQ(piece_starts(10, 4), (std::vector<std::uint64_t> { 0, 4, 8 }));
    std::vector<std::uint64_t> starts = piece_starts(40, 4);
    // Target record 21 falls in the piece that starts at 20, so that piece leads. Its neighbours
    // follow outwards in pairs, the lower one first: 16 before 24, 12 before 28.
    const auto order = frn_distance_order(starts, 4, 5 * 4 + 1);
    EXPECT_EQ(std::vector<std::uint64_t>(order.begin(), order.begin() + 5),
        (std::vector<std::uint64_t> { 20, 16, 24, 12, 28 }));

    const auto slices = chunk_slices(20, 8);
    // 20 pieces over 8 threads round up to 3 per slice, so 7 slices are enough and the last holds
    // only 2.
    ASSERT_EQ(slices.size(), 7u);
    EXPECT_EQ(slices.front(), (std::pair<std::size_t, std::size_t> { 0, 3 }));
    EXPECT_EQ(slices.back(), (std::pair<std::size_t, std::size_t> { 18, 20 }));
    EXPECT_EQ(chunk_slices(40, 100).size(), 14u); // at most 16 threads: 40 / 16 rounds up to 3 per thread
    // A thread count of zero still gives one slice, so no piece is lost.
    EXPECT_EQ(chunk_slices(3, 0).size(), 1u);
}

// A volume of 64 records: deleted files at 20..39 under the root, live files elsewhere.
struct ScanVolume {
    // Clusters and records are both 1024 bytes, so the runs of 40 and 24 clusters hold records 0
    // to 39 and 40 to 63. The parent given here is the parent of every file and also the only
    // member of the scope.
    explicit ScanVolume(std::uint64_t parent = 5)
        : volume(256, { { 16, 40 }, { 120, 24 } })
        , scope { parent }
    {
        // Records 1 to 15 stay zero-filled and image() writes record 0. The scans count them as
        // scanned, but they yield no entry.
        for (std::uint64_t n = 16; n < 64; ++n) {
            const bool deleted = n >= 20 && n < 40;
            std::u16string const name = u"file" + std::u16string(1, static_cast<char16_t>(u'A' + (n % 26))) + u".txt";
            FileRecordBuilder record(deleted ? 0 : 1);
            record.file_name(parent, name, 1, 4096).resident(0x80, { 1 });
            volume.set_record(n, record.finish(), !deleted);
        }
        image = volume.image();
        reader.emplace(image);
        const auto data = ntfs_volume_data(*reader);
        // The source keeps the reader's address, so reader is declared before mft and is destroyed
        // after it.
        auto opened = MftReader::open(RawMftSource { &*reader, geometry_of(*data), 0 });
        mft.emplace(std::move(*opened));
    }

    // The result points at this object's scope. The limit of one hour keeps the deadline out of
    // tests that don't set their own.
    MftScanArgs args(std::uint32_t piece_records)
    {
        MftScanArgs a;
        a.context.scope_path = "E:\\";
        a.context.scope_frn = *scope.begin();
        a.context.scope_set = &scope;
        a.piece_records = piece_records;
        a.deadline = { std::chrono::steady_clock::now(), std::chrono::hours(1), {} };
        return a;
    }

    TestVolume volume;
    ByteVector image;
    std::optional<platform::MemoryReader> reader;
    std::optional<MftReader> mft;
    FrnSet scope;
};

// Scans return entries by distance from the target, so tests that only care which records were
// found sort the numbers first.
std::vector<std::uint64_t> sorted_records(const std::vector<DeletedEntry>& entries)
{
    std::vector<std::uint64_t> out;
    for (const auto& entry : entries)
        out.push_back(entry.frn);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint64_t> deleted_records()
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t n = 20; n < 40; ++n)
        out.push_back(n);
    return out;
}

TEST(MftPageScan, FindsDeletedRecordsAcrossExtentsNearestFirst)
{
    // Parent 33 puts the target in the page of records 32 to 39, away from the start of the table,
    // so a plain ascending scan would fail the check on the first entry.
    ScanVolume v(33);
    MftScanArgs args = v.args(8);
    const FrnSet skip { 21 };
    args.skip_set = &skip;
    MftScanStats stats;
    quillmar::testing::RecordingProgress progress;
    const auto entries = mft_page_scan(*v.mft, args, stats, progress);
    std::vector<std::uint64_t> expected = deleted_records();
    std::erase(expected, 21u);
    EXPECT_EQ(sorted_records(entries), expected);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().frn, 32u); // the target's page first
    EXPECT_EQ(stats.total, 8u);
    EXPECT_EQ(stats.done, 8u);
    EXPECT_EQ(stats.failed, 0u);
    // The skipped record 21 is left out of both counters: 64 - 1 scanned and 20 - 1 found.
    EXPECT_EQ(stats.scanned, 63u);
    EXPECT_EQ(stats.found, 19u);
    EXPECT_EQ(stats.workers, 1u);
    EXPECT_EQ(progress.texts(), (std::vector<std::string> { "MFT pagination (parent FRN) 0/8" }));
}

TEST(MftPageScan, CountsUnreadablePiecesAndKeepsTheirFirstReasons)
{
    ScanVolume v;
    // The device ends at cluster 130: records 50..63 of the second extent (clusters 120..143) cannot be read.
    const ByteVector cut(v.image.begin(), v.image.begin() + 130 * 1024);
    platform::MemoryReader reader(cut);
    // The table's layout was read from the full image; only the reader is swapped, so the failures
    // come from reading records and not from opening the table.
    const MftReader mft = v.mft->with_reader(reader);
    MftScanStats stats;
    quillmar::testing::RecordingProgress progress;
    const auto entries = mft_page_scan(mft, v.args(1), stats, progress);
    EXPECT_EQ(sorted_records(entries), deleted_records());
    // A failed piece still counts as done, so 64 done splits into 14 failed and 50 scanned.
    EXPECT_EQ(stats.done, 64u);
    EXPECT_EQ(stats.failed, 14u);
    EXPECT_EQ(stats.scanned, 50u);
    ASSERT_EQ(stats.failure_reasons.size(), kept_failure_reasons);
    // Pieces are visited nearest the scope's record first, so record 50 fails first.
    EXPECT_EQ(stats.failure_reasons.front(),
        "file record 50: stream bytes 0xc800..0xcc00 at disk offset 0x20800: read of 1024 bytes at offset 133120 "
        "returned 0 (source size 133120)");
    EXPECT_THAT(stats.failure_reasons.back(), ::testing::StartsWith("file record 57: "));
}

TEST(MftPageScan, TimeLimitStopsBeforeReading)
{
    ScanVolume v;
    MftScanArgs args = v.args(8);
    const auto start = std::chrono::steady_clock::time_point {} + std::chrono::seconds(100);
    // The clock stands still at the start time, so no time passes at all. A limit of zero must
    // already count as reached, which needs no sleeping and no race.
    args.deadline = { start, std::chrono::seconds(0), [start] { return start; } };
    MftScanStats stats;
    quillmar::testing::RecordingProgress progress;
    const auto entries = mft_page_scan(*v.mft, args, stats, progress);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(stats.done, 0u);
    EXPECT_EQ(progress.texts(), (std::vector<std::string> { "MFT page scan reached time limit" }));
}

TEST(ParallelMftChunkScan, WorkersFindWhatThePagedScanFinds)
{
    ScanVolume v;
    quillmar::testing::TempDir dir;
    std::string const image_path = dir.write_file("volume.img", v.image);
    const auto volume = ipc::open_volume(image_path);
    ASSERT_TRUE(volume.has_value());
    MftScanStats paged_stats;
    quillmar::testing::RecordingProgress progress;
    const auto paged = mft_page_scan(*v.mft, v.args(4), paged_stats, progress);
    // The 16 chunks of 4 records divide unevenly among 3 workers, which tests joining slices of
    // different lengths.
    for (std::uint64_t workers : { 1u, 3u, 8u }) {
        SCOPED_TRACE(workers);
        MftScanStats stats;
        const auto entries = parallel_mft_chunk_scan(*volume, *v.mft, v.args(4), workers, stats);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(sorted_records(*entries), deleted_records());
        // In the paged scan's order, whichever worker finishes first.
        EXPECT_EQ(*entries, paged);
        EXPECT_EQ(stats.total, 16u);
        EXPECT_EQ(stats.done, 16u);
        EXPECT_EQ(stats.scanned, 64u);
        EXPECT_EQ(stats.found, 20u);
        EXPECT_EQ(stats.workers, workers);
    }
}

TEST(ParallelMftChunkScan, UnopenableDeviceContributesNothing)
{
    ScanVolume v;
    // A volume over a reader of its own: no worker can open a second handle on it.
    const ipc::OpenedVolume volume(platform::DeviceAddress {}, std::make_unique<platform::MemoryReader>(v.image));
    MftScanStats stats;
    const auto entries = parallel_mft_chunk_scan(volume, *v.mft, v.args(4), 4, stats);
    ASSERT_TRUE(entries.has_value());
    // Workers that can't open the device are no error: the call succeeds with an empty list, and
    // done stays at 0 to show that nothing was read.
    EXPECT_TRUE(entries->empty());
    EXPECT_EQ(stats.done, 0u);
}

TEST(ParallelMftChunkScan, WorkerFailureIsReportedAfterJoin)
{
    ScanVolume v;
    quillmar::testing::TempDir dir;
    std::string const image_path = dir.write_file("volume.img", v.image);
    MftScanArgs args = v.args(4);
    // An exception that escaped a thread would end the process, so the scan has to catch it and
    // return its text as an Io error.
    const LivePathProbe throwing = [](const std::string&) -> bool { throw std::runtime_error("probe broke"); };
    args.context.path_exists = &throwing;
    args.include_live = true;
    const auto volume = ipc::open_volume(image_path);
    ASSERT_TRUE(volume.has_value());
    MftScanStats stats;
    const auto entries = parallel_mft_chunk_scan(*volume, *v.mft, args, 4, stats);
    EXPECT_THAT(entries, quillmar::testing::IsErrorWith(core::ErrorCode::Io, "probe broke"));
}

} // namespace
} // namespace quillmar::ntfs
