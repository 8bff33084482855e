/*
 * Pins down the parts around a phased MFT scan: the option presets, the merging of directory names
 * into a DirectoryMap, the text of the audit line, and progress messages sent over a channel. The
 * tests build their inputs by hand and read no volume.
 */
#include "ntfs/phased_scan.h"

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(MftScanOptions, PresetsMatchTheirTable)
{
    struct Row {
        const char* name;
        MftScanOptions options;
        std::uint64_t vicinity_radius, max_vicinity_dirs;
        std::uint8_t index_probe, volume_mode, vicinity, dir_vicinity, keep_orphans, noise_mode, whole_folder,
            volume_extra, paged_last;
    };
    // Only the values that differ between presets have a column here. Those compared with a plain
    // number in the loop below must be the same in all four, so a new difference needs a column of
    // its own.
    const Row rows[] = {
        { "folder quick", mft_options_folder(false), 1024, 384, 0, 0, 1, 0, 0, 0, 0, 0, 0 },
        { "folder thorough", mft_options_folder(true), 1024, 512, 1, 0, 1, 1, 1, 1, 1, 0, 0 },
        { "volume quick", mft_options_quick(), 1024, 384, 0, 1, 0, 1, 0, 0, 0, 0, 0 },
        { "volume thorough", mft_options_thorough(), 512, 4096, 0, 1, 0, 1, 1, 1, 1, 1, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MftScanOptions& o = row.options;
        EXPECT_EQ(o.max_expand_radius, 32768u);
        EXPECT_EQ(o.band_below, 512u);
        EXPECT_EQ(o.band_above, 4096u);
        // The worker count is only held to the range 2 to 8, so the test passes for any count a
        // preset picks within it.
        EXPECT_GE(o.workers, 2u);
        EXPECT_LE(o.workers, 8u);
        EXPECT_EQ(o.page_records, 4096u);
        EXPECT_EQ(o.vicinity_radius, row.vicinity_radius);
        EXPECT_EQ(o.max_vicinity_dirs, row.max_vicinity_dirs);
        EXPECT_EQ(o.index_probe, row.index_probe);
        EXPECT_EQ(o.expand, 0);
        EXPECT_EQ(o.paged, 1);
        EXPECT_EQ(o.local_band, 0);
        EXPECT_EQ(o.logfile, 1);
        EXPECT_EQ(o.delayed_retry, 1);
        EXPECT_EQ(o.use_cache, 1);
        EXPECT_EQ(o.volume_mode, row.volume_mode);
        EXPECT_EQ(o.vicinity, row.vicinity);
        EXPECT_EQ(o.dir_vicinity, row.dir_vicinity);
        EXPECT_EQ(o.keep_orphans, row.keep_orphans);
        EXPECT_EQ(o.noise_mode, row.noise_mode);
        EXPECT_EQ(o.whole_folder, row.whole_folder);
        EXPECT_EQ(o.volume_extra, row.volume_extra);
        EXPECT_EQ(o.paged_last, row.paged_last);
    }
}

TEST(UpdateDirMap, LongNameWinsOverShortNameWhicheverComesFirst)
{
    for (bool short_first : { true, false }) {
        SCOPED_TRACE(short_first ? "short first" : "long first");
        DirectoryMap map;
        // Both orders use the same two names, since the map must not depend on which name of a
        // directory is met first.
        const std::vector<std::string> names = short_first ? std::vector<std::string> { "PROGRA~1", "Program Files" }
                                                           : std::vector<std::string> { "Program Files", "PROGRA~1" };
        for (const std::string& name : names)
            update_dir_map(map, 40, 5 | (3ull << 48), name);
        EXPECT_EQ(map.at(40).name, "Program Files");
        // The parent was passed with sequence number 3 in its top 16 bits; the map keeps only the
        // record number, 5.
        EXPECT_EQ(map.at(40).parent_frn, 5u);
    }
}

TEST(UpdateDirMap, SelfParentTakesTheNewParent)
{
    // A directory that is its own parent would keep a walk up the chain from ever reaching the
    // root, so the new parent 7 replaces it although the name is unchanged.
    DirectoryMap map { { 40, { 40, "x" } } };
    update_dir_map(map, 40, 7, "x");
    EXPECT_EQ(map.at(40).parent_frn, 7u);
}

TEST(AuditLine, PrintsTheCountersInOrderAndZeroBlocksWithoutPagedPhase)
{
    // The values set here all differ, so two swapped counters would show in the text. Counters
    // left alone, such as expand and retry, must print as 0.
    MftPhaseStats stats;
    stats.folder = "E:\\";
    stats.dir_count = 12;
    stats.mft_estimate = 4194304;
    stats.index = 1;
    stats.deleted_dir = 2;
    stats.local_band = 3;
    stats.usn = 4;
    stats.filtered = 9;
    stats.cache_reads = 77;
    stats.elapsed_ms = 15;
    stats.text = "Complete";
    EXPECT_EQ(audit_line(stats),
        "MFT Audit: folder=E:\\ FRN=12 $MFT\u22484194304 index=1 deleted-dir=2 local-band=3 expand=0 USN=4 paged=0 "
        "LogFile=0 retry=0 pending=0 cache-read=77 filtered-cross-dir=9 block0/0 thread0 15ms Complete");
}

TEST(SendProgressClosure, DropsTextsOnceTheReceiverIsGone)
{
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    ScanChannelProgress progress = send_progress_closure(sender);
    progress.emit_scan_progress(0.0, "first");
    core::ReceiveStatus status {};
    const auto first = receiver.try_receive(status);
    ASSERT_TRUE(first.has_value());
    // std::get throws if the message holds another alternative, so this also checks the kind of
    // message.
    EXPECT_EQ(std::get<NtfsProgress>(*first).text, "first");
    receiver.close();
    // Sending after the receiver has closed must return normally, without an exception that would
    // stop a scan.
    progress.emit_scan_progress(1.0, "second");
    EXPECT_FALSE(sender.is_receiver_open());
}

} // namespace
} // namespace quillmar::ntfs
