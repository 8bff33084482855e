/*
 * Runs scan_volume against a one-drive table whose file-system name each test chooses, and checks
 * which handler the volume reaches and with what plan. The FAT, exFAT and carving handlers in the
 * context's routes are replaced by recorders, so those tests compare the recorded calls, emitted
 * events and file nodes rather than recovered data. The last test instead goes through run_scan
 * with drive tables written as JSON, and reads the result from the stored task's status and
 * message.
 */
#include "scan/volume_pipeline.h"

#include <gtest/gtest.h>

#include "scan/scan_driver.h"
#include "scan_harness.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::scan {
namespace {

using foundation::AppResult;
using index::TaskStatus;
using testing::ScanHarness;

// Holds copies of what a handler was given, so that the tests can still compare them after
// scan_volume has returned.
struct VolumeCall {
    std::string source;
    devices::VolumeSource volume;
    ScanPhasePlan plan;
};

// Drive E: with a file system named as given, over a zero-filled device file and a mount folder; the FAT, exFAT
// and carving roads record their calls.
struct VolumeFixture {
    // The table entry takes its device path and mount path from the two temporary folders, so both
    // must exist before drives is built.
    explicit VolumeFixture(const std::string& fs)
        : drives({ { 'E', device_dir.write_file("device.img", std::vector<std::uint8_t>(4096, 0)), mount.path(), fs } })
    {
        id = harness.create_task();
        // These tests call scan_volume without run_scan, so the fixture itself puts the new task
        // in the Running state at zero progress.
        harness.store_status(id, TaskStatus::Running, 0.0);
        auto record = [this](std::string road) {
            // The road name is captured by value because the handler outlives this call. The
            // captured this ties the handlers to the fixture's address, so a fixture must stay
            // where it was built.
            return [this, road](ScanContext&, const std::string&, const std::string& source,
                       const devices::VolumeSource& volume, const ScanPhasePlan& plan) -> AppResult<void> {
                roads.push_back(road);
                calls.push_back({ source, volume, plan });
                return {};
            };
        };
        harness.context.routes.fat_volume = record("fat");
        harness.context.routes.exfat_volume = record("exfat");
        // Keeps the whole request and reports success without carving, so the scan carries on to
        // its end.
        harness.context.routes.deep_content_search
            = [this](ScanContext&, const std::string&, const CarveRequest& request) -> AppResult<void> {
            carvings.push_back(request);
            return {};
        };
    }

    // Members are built in declaration order: device_dir and mount must stay above drives, whose
    // initializer writes into one and asks the other for its path.
    testing::TempDir device_dir;
    testing::TempDir mount;
    testing::TestDrives drives;
    ScanHarness harness;
    std::string id;
    // Filled together with calls, so roads[i] names the handler that received calls[i]. A test
    // that asserts exactly one road may then read calls[0].
    std::vector<std::string> roads;
    std::vector<VolumeCall> calls;
    std::vector<CarveRequest> carvings;
};

// Compares numbers exactly, with no tolerance, which suits plans that are handed on or chosen
// whole. live_files is not part of the comparison.
bool same_bands(const ScanPhasePlan& a, const ScanPhasePlan& b)
{
    // Checked first, so that the loop's index is valid for both lists.
    if (a.bands.size() != b.bands.size())
        return false;
    for (std::size_t i = 0; i < a.bands.size(); ++i) {
        if (a.bands[i].start != b.bands[i].start || a.bands[i].end != b.bands[i].end
            || a.bands[i].phase != b.bands[i].phase)
            return false;
    }
    return a.mft_time_limit == b.mft_time_limit && a.deep_mode == b.deep_mode;
}

TEST(VolumePipeline, SourceWithoutDriveLetterIsRejectedSilently)
{
    VolumeFixture fixture("NTFS");
    const auto result = scan_volume(fixture.harness.context, fixture.id, "\\\\?\\Volume{1234}\\", plan_volume_quick());
    ASSERT_FALSE(result);
    EXPECT_EQ(foundation::fmt_app_error(result.error()),
        "invalid source: Cannot recognize volume path: \\\\?\\Volume{1234}\\; choose a drive from the list or scan "
        "the path as a folder");
    // The refusal comes before any event is emitted; the caller learns of it from the returned
    // error alone.
    EXPECT_TRUE(fixture.harness.events.events().empty());
}

TEST(VolumePipeline, FatVolumesGoToTheFatRoad)
{
    for (const char* fs : { "FAT32", "FAT" }) {
        SCOPED_TRACE(fs);
        VolumeFixture fixture(fs);
        ASSERT_TRUE(scan_volume(fixture.harness.context, fixture.id, "\\\\.\\e:", plan_volume_deep()));
        ASSERT_EQ(fixture.roads, std::vector<std::string> { "fat" });
        EXPECT_EQ(fixture.calls[0].source, "\\\\.\\e:");
        EXPECT_EQ(fixture.calls[0].volume.root, "E:\\");
        EXPECT_EQ(fixture.calls[0].volume.letter, 'E');
        EXPECT_TRUE(same_bands(fixture.calls[0].plan, plan_volume_deep()));
    }
}

// Only the standard volume plans are exchanged for their exFAT counterparts; a plan with other
// bands reaches the handler unchanged.
TEST(VolumePipeline, ExfatVolumesTakeTheExfatPlanUnlessThePlanIsAPartitionsShare)
{
    ScanPhasePlan partition;
    // Covers 0.05 to 0.30 of the progress, as one share of a larger scan would. Replacing it with
    // a full exFAT plan would make progress run outside that share.
    partition.bands = { { 0.05, 0.10, ScanPhase::Prepare }, { 0.10, 0.30, ScanPhase::Mft } };
    partition.mft_time_limit = std::chrono::seconds(45);
    ScanPhasePlan no_bands;
    // Deep mode without bands shows that the flag alone does not bring in the deep exFAT plan.
    no_bands.deep_mode = true;
    const struct {
        const char* name;
        ScanPhasePlan given;
        ScanPhasePlan expected;
    } rows[] = {
        { "quick volume plan", plan_volume_quick(), plan_exfat_quick() },
        { "deep volume plan", plan_volume_deep(), plan_exfat_deep() },
        { "partition share", partition, partition },
        { "no bands", no_bands, no_bands },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VolumeFixture fixture("exFAT");
        ASSERT_TRUE(scan_volume(fixture.harness.context, fixture.id, "E:\\", row.given));
        ASSERT_EQ(fixture.roads, std::vector<std::string> { "exfat" });
        EXPECT_TRUE(same_bands(fixture.calls[0].plan, row.expected));
    }
}

TEST(VolumePipeline, RoadThatIsNotBuiltFails)
{
    VolumeFixture fixture("FAT32");
    // Takes away the recorder set by the fixture, so the scan has to report the absent handler as
    // an error instead of calling it.
    fixture.harness.context.routes.fat_volume = nullptr;
    const auto result = scan_volume(fixture.harness.context, fixture.id, "E:\\", plan_volume_quick());
    ASSERT_FALSE(result);
    EXPECT_EQ(foundation::fmt_app_error(result.error()), "the FAT32 volume scan is not available");
}

TEST(VolumePipeline, UnrecognisedFileSystemGetsItsFilesAndCarving)
{
    VolumeFixture fixture("ext4");
    fixture.mount.write_text("notes/a.txt", "a");
    fixture.mount.write_text("b.bin", "bb");
    ScanPhasePlan plan = plan_volume_deep();
    // Set explicitly, because the listing of the mounted files checked below depends on it.
    plan.live_files = true;
    ASSERT_TRUE(scan_volume(fixture.harness.context, fixture.id, "E:", plan));

    // The source was given as E: but is reported as E:\. The pair 2|2 matches the two files
    // written to the mount above.
    EXPECT_EQ(fixture.harness.events.progress_texts(),
        (std::vector<std::string> {
            "PHASE|scanPhasePrepare|E:\\|Filesystem not recognized", "MSG|buildingIndex|2|2" }));
    EXPECT_EQ(fixture.harness.events.progress_fractions(), (std::vector<double> { 0.02, 1.0 }));
    // A node's path is the drive letter as a folder, followed by the file's path below the mount.
    EXPECT_TRUE(fixture.harness.node_at(fixture.id, "/E/notes/a.txt"));
    EXPECT_TRUE(fixture.harness.node_at(fixture.id, "/E/b.bin"));

    // Asserted before the element is read, since an empty list has no first request to refer to.
    ASSERT_EQ(fixture.carvings.size(), 1u);
    const CarveRequest& carving = fixture.carvings[0];
    EXPECT_EQ(carving.output_name, "01_raw_photorec");
    // The deep plan leaves carving the stretch from 0.84 to 0.96 of the overall progress.
    EXPECT_EQ(carving.band.lo, 0.84);
    EXPECT_EQ(carving.band.hi, 0.96);
    EXPECT_FALSE(carving.time_limit);
    EXPECT_TRUE(carving.import_results);
    EXPECT_FALSE(carving.fingerprints);
    EXPECT_FALSE(carving.drive_prefix);
    // What no file system tells apart is carved whole.
    EXPECT_EQ(carving.space, tools::CarveSpace::Whole);
    EXPECT_EQ(carving.source.path, devices::resolve_scan_device("E:").path);
}

TEST(VolumePipeline, UnrecognisedFileSystemWithAQuickPlanOnlySaysSo)
{
    VolumeFixture fixture("ext4");
    ScanPhasePlan plan = plan_volume_quick();
    // With neither live files nor deep mode there is nothing left to do, yet scan_volume itself
    // still succeeds after its one notice.
    plan.live_files = false;
    ASSERT_TRUE(scan_volume(fixture.harness.context, fixture.id, "E:\\", plan));
    EXPECT_EQ(fixture.harness.events.progress_texts(),
        std::vector<std::string> { "PHASE|scanPhasePrepare|E:\\|Filesystem not recognized" });
    EXPECT_TRUE(fixture.carvings.empty());
}

// A quick scan of a letter that holds no file system the program reads, with no mounted files to list, would find
// nothing and look complete; it fails and says what the letter holds, by the volume road and by a folder scan of the
// letter's root alike. A mounted one still lists its files.
TEST(VolumePipeline, AQuickScanOfAVolumeItCannotReadFailsSayingWhatItHolds)
{
    const auto disk = testing::load_fixture("disk");
    ASSERT_TRUE(disk) << disk.error().message;
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", dir.path() + "/data");
    // 64 KiB of zeros, so the first sector is all zeros. The text image beside it has data there,
    // but no boot sector, and so gets a different message.
    const std::string blank = dir.write_file("blank.img", std::vector<std::uint8_t>(65536, 0));
    const std::string text = dir.write_text("text.img", std::string(4096, 'x'));
    const std::string empty = dir.write_text("empty.img", "");
    // The one file below the mount, which is why the completed scans are expected to hold exactly
    // one path.
    dir.write_text("files/a.txt", "a");
    const std::string cannot_read = "invalid source: E:\\ holds no file system this program reads: ";
    struct Row {
        const char* name;
        std::string device;
        std::string more; ///< further members of the drive's entry
        std::string failure; ///< empty: the scan completes
    };
    const Row rows[] = {
        { "whole-disk image", disk->image_path, "",
            cannot_read
                + "its data starts with a partition table (2 partitions); register it under \"disks\" in "
                  "drives.json, or give the partition's \"offset\"" },
        { "blank image", blank, "", cannot_read + "its first sector is all zeros" },
        { "empty image", empty, "", cannot_read + "it holds no data" },
        { "other bytes", text, "", cannot_read + "its first sector is no boot sector of theirs" },
        { "a file system the table names", blank, R"(, "fs": "ext4")", cannot_read + "the drive table names it ext4" },
        { "mounted files", blank, R"(, "fs": "ext4", "mount": ")" + dir.path() + "/files\"", "" },
    };
    for (const Row& row : rows) {
        // row.more is pasted straight after the device's closing quote, so a value that is not
        // empty must start with a comma: for the ext4 row the entry ends in "device": "...", "fs":
        // "ext4"}.
        const auto drives = testing::TestDrives::from_json(
            R"({"auto": false, "drives": [{"letter": "E", "device": ")" + row.device + "\"" + row.more + "}]}");
        // The same drive is scanned once as a volume and once as a folder, and both must end
        // alike.
        for (const auto& [mode, source_type] : { std::pair { "quick", "volume" }, std::pair { "folder", "folder" } }) {
            SCOPED_TRACE(std::string(row.name) + ", " + mode);
            // A new harness for each run keeps the tasks and file lists of the two modes apart.
            ScanHarness harness(testing::ClockKind::Steady);
            const std::string id = harness.create_task(mode, source_type, "E:\\");
            const auto result = run_scan(harness.context, id);
            const auto task = harness.task(id);
            if (row.failure.empty()) {
                EXPECT_TRUE(result);
                EXPECT_EQ(task.status, "completed");
                EXPECT_EQ(harness.file_paths(id).size(), 1u);
                continue;
            }
            // The failure must show both in the returned result and in the stored task, whose
            // message is compared in full.
            EXPECT_FALSE(result);
            EXPECT_EQ(task.status, "failed");
            EXPECT_EQ(task.message, row.failure);
        }
    }
}

} // namespace
} // namespace quillmar::scan
