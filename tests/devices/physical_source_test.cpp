/*
 * Checks how a drive letter is traced to a physical disk, a partition and a starting offset, and
 * how a system disk is withheld unless the caller allows it. Most tests use the shared images;
 * some point `QUILLMAR_DRIVES` at a table of their own to alter what is known about the disks. One
 * test replaces discovery itself and follows its results through extents, source resolution and
 * the volume list. The reverse directions, letters of a disk and disk number of a device path,
 * come last.
 */
#include "devices/physical_source.h"

#include <future>

#include <gtest/gtest.h>

#include "devices/disk_extent.h"
#include "devices/disk_letters.h"
#include "devices/drive_fixture.h"
#include "devices/volume_list.h"
#include "support/log_capture.h"

namespace quillmar::devices {
namespace {

using namespace std::chrono_literals;
using testing_support::DriveTableTest;

TEST_F(DriveTableTest, LettersResolveToTheirDiskAndPartition)
{
    struct Row {
        char letter;
        bool allow_system;
        const char* path;
        std::optional<std::uint32_t> partition;
    };
    // A refused letter still returns a source: the disk number is carried in the
    // `BLOCKED_SYSTEM_DISK_` path and the partition stays empty. Lower-case letters give the same
    // result as upper-case ones. For a letter on no known disk the partition is 1, even for Q:,
    // which is not in the table.
    const Row rows[] = {
        { 'c', false, "BLOCKED_SYSTEM_DISK_0", std::nullopt },
        { 'C', true, "\\\\.\\PhysicalDrive0", 2 },
        { 'F', false, "\\\\.\\PhysicalDrive1", 1 },
        { 'g', false, "\\\\.\\PhysicalDrive1", 2 },
        // Placed by its extent alone: the partition is the one starting where it does, not always 1.
        { 'I', false, "\\\\.\\PhysicalDrive1", 2 },
        // On no disk at all: the volume device itself.
        { 'E', false, "\\\\.\\E:", 1 },
        { 'Q', false, "\\\\.\\Q:", 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(1, row.letter));
        const PhysicalSource source = resolve_physical_source(row.letter, row.allow_system);
        EXPECT_EQ(source.path, row.path);
        EXPECT_EQ(source.partition, row.partition);
    }
    EXPECT_EQ(system_disk_number(), 0u);
}

TEST_F(DriveTableTest, ExtentOfASystemDiskVolumeRefusesTheWholeDisk)
{
    const std::string d = images->dir.path();
    // Disk 1 now counts as the system disk, and I: is tied to it by its extent alone. The disk has
    // no `letters` here, so none of its partitions can be matched to the start of I:.
    const std::string table = images->dir.write_text("system-extent.json",
        R"({"auto": false, "system_disk": 1,
        "disks": [{"number": 1, "device": ")"
            + images->disk + R"("}],
        "drives": [{"letter": "I", "device": ")"
            + images->disk + R"(", "disk": 1, "offset": )" + std::to_string(images->starts[0])
            + R"(, "length": 16777216}]})");
    env.set("QUILLMAR_DRIVES", table);
    EXPECT_EQ(resolve_physical_source('I', false).path, "BLOCKED_SYSTEM_DISK_1");
    const PhysicalSource allowed = resolve_physical_source('I', true);
    EXPECT_EQ(allowed.path, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(allowed.partition, std::nullopt); // no lettered partition starts there
}

TEST_F(DriveTableTest, UnknownSystemDiskProtectsNothingAndSaysSo)
{
    // The table has no `system_disk` entry and no drive marked as system, so there is nothing to
    // compare the disk of F: with.
    const std::string table = images->dir.write_text("no-system.json",
        R"({"auto": false,
        "disks": [{"number": 1, "device": ")"
            + images->disk + R"(", "letters": ["F", "G"]}]})");
    env.set("QUILLMAR_DRIVES", table);
    // The capture must start before the first lookup. Two lookups follow, and together they may
    // log one line.
    testing::LogCapture log;
    EXPECT_EQ(resolve_physical_source('F', false).path, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(system_disk_number(), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("System disk unknown"), std::string::npos);
}

TEST_F(DriveTableTest, DiskExtentsAndTheirTimeLimit)
{
    const auto extent = volume_disk_extent('g');
    ASSERT_TRUE(extent.has_value()) << extent.error();
    EXPECT_EQ(extent->disk_number, 1u);
    EXPECT_EQ(extent->starting_offset_bytes, images->starts[1]);
    // E: is registered but lies on no disk, while Q: is not registered at all; the two failures
    // have different texts.
    EXPECT_EQ(volume_disk_extent('E').error(), "Volume has no disk extents");
    EXPECT_NE(volume_disk_extent('Q').error().find("no drive Q:"), std::string::npos);

    EXPECT_EQ(identify_drive_fs('F', 30s)->starting_offset_bytes, images->starts[0]);

    // A query that has not answered by the limit: the caller gets the time-out text at once, and the worker,
    // which owns its share of everything, finishes later on its own.
    std::promise<void> release;
    // The lambda copies the shared future, so the worker can go on waiting on it after the call
    // has returned.
    std::shared_future<void> released = release.get_future().share();
    const auto late = identify_drive_fs_with('f', 50ms, [released](char) -> DiskExtentAnswer {
        released.wait();
        return DiskExtent { 7, 0 };
    });
    EXPECT_EQ(late.error(), "Drive letter f: identification timed out");
    // Released after the check, so the worker cannot answer within the limit and hide the
    // time-out.
    release.set_value();

    // The thrown value is an `int`, not a `std::exception`, so this holds only if the query
    // catches exceptions of any type. The failure comes back as text instead of crossing into the
    // caller.
    const auto vanished = identify_drive_fs_with('x', 30s, [](char) -> DiskExtentAnswer { throw 1; });
    EXPECT_EQ(vanished.error(), "Drive letter x: identification failed");
}

TEST_F(DriveTableTest, DiscoveredVolumesThroughAReplacedLsblkAndSysfs)
{
    // Discovery only (no drives.json): a fake lsblk whose devices are the test's image files, and a fake sysfs
    // that numbers the partition and gives its start. The exFAT volume is a logical volume over both disks.
    const std::string d = images->dir.path();
    // `dm-3` appears under a partition of both disks, which is how one logical volume spread over
    // two disks looks in this listing. It must become a single drive, D:, with no single disk
    // extent.
    const std::string lsblk = images->dir.write_text("lsblk.json",
        R"({"blockdevices": [
      {"kname": "sdx", "path": ")"
            + images->disk + R"(", "type": "disk", "size": 25165824, "children": [
        {"kname": "sdx1", "path": ")"
            + images->fat32 + R"(", "type": "part", "size": 35651584, "fstype": "vfat",
         "fsver": "FAT32", "mountpoint": "/"},
        {"kname": "sdx2", "path": ")"
            + d + R"(/pv1", "type": "part", "size": 1, "fstype": "LVM2_member",
         "children": [{"kname": "dm-3", "path": ")"
            + images->exfat + R"(", "type": "lvm", "fstype": "exfat"}]}]},
      {"kname": "sdy", "path": ")"
            + images->system + R"(", "type": "disk", "size": 1048576, "children": [
        {"kname": "sdy1", "path": ")"
            + d + R"(/pv2", "type": "part", "size": 1, "fstype": "LVM2_member",
         "children": [{"kname": "dm-3", "path": ")"
            + images->exfat + R"(", "type": "lvm", "fstype": "exfat"}]}]}
    ]})");
    images->dir.write_text("fakesys/class/block/sdx1/partition", "1\n");
    // Sysfs gives the start in sectors of 512 bytes, so 2048 becomes an offset of 1048576 bytes.
    images->dir.write_text("fakesys/class/block/sdx1/start", "2048\n");
    platform::DiscoverySources sources;
    sources.sysfs_root = d + "/fakesys";
    // `cat` prints the prepared JSON where the real command would print its own.
    sources.lsblk_command = { "cat", lsblk };
    platform::set_discovery_sources(sources);
    // The named file is not created, which replaces the fixture's table with one that comes from
    // discovery.
    env.set("QUILLMAR_DRIVES", d + "/no-drives.json");

    // The four answers are gathered while the fake sources are in force and checked after they are
    // reset. A failing `ASSERT` returns from the test at once and would otherwise leave the fake
    // sources set for later tests.
    const auto root = volume_disk_extent('C');
    const auto spread = volume_disk_extent('D');
    const PhysicalSource system = resolve_physical_source('C', false);
    const auto list = list_volumes_and_disks();
    platform::set_discovery_sources(std::nullopt);

    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(root->disk_number, 0u);
    EXPECT_EQ(root->starting_offset_bytes, 2048u * 512);
    EXPECT_EQ(spread.error(), "Volume drive letter mapping failed: the volume spans several disks");
    EXPECT_EQ(system.path, "BLOCKED_SYSTEM_DISK_0");
    // Two volumes come first, then the two disks. The spread volume is listed once although the
    // listing names it twice.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "C: Disk (FAT32)");
    EXPECT_TRUE(list[0].is_system);
    EXPECT_EQ(list[1].name, "D: Disk (exFAT)");
    EXPECT_EQ(list[2].path, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(list[3].id, "pd1");
}

TEST_F(DriveTableTest, LettersOfADisk)
{
    // I: counts through its extent although the disk's `letters` name just F and G. D: is missing
    // from disk 0 because its entry gives no disk, even though it uses the same image as C:.
    EXPECT_EQ(drive_letters_of_disk(1), (std::vector<char> { 'F', 'G', 'I' }));
    EXPECT_EQ(drive_letters_of_disk(0), (std::vector<char> { 'C' }));
    EXPECT_EQ(drive_letters_of_disk(5), std::vector<char> {});
    // For an unlisted disk this form says that it has no answer, where the one above returns an
    // empty list.
    EXPECT_EQ(drive_letters_of_disk_ps(5), std::nullopt);

    // A disk the table lists no entry for: each volume is asked for its extent instead.
    const std::string table = images->dir.write_text("unlisted-disk.json",
        R"({"auto": false, "drives": [
        {"letter": "M", "device": ")"
            + images->disk + R"(", "disk": 4, "offset": 0, "length": 1048576},
        {"letter": "L", "device": ")"
            + images->fat32 + R"(", "disk": 4},
        {"letter": "N", "device": ")"
            + images->exfat + R"(", "disk": 3}]})");
    env.set("QUILLMAR_DRIVES", table);
    EXPECT_EQ(drive_letters_of_disk_ps(4), std::nullopt);
    // L: has a disk number but no offset and still counts. The letters come back sorted, not in
    // table order, and N: on disk 3 stays out.
    EXPECT_EQ(drive_letters_of_disk(4), (std::vector<char> { 'L', 'M' }));
}

TEST(DiskLetters, DiskNumberOfADevicePath)
{
    struct Row {
        const char* path;
        std::optional<std::uint32_t> number;
    };
    // Surrounding blanks, letter case and a leading plus are accepted. The number must fit 32
    // bits: 4294967295 is the largest value, and one more gives no number instead of wrapping to
    // 0.
    const Row rows[] = {
        { "  \\\\.\\PhysicalDrive2 ", 2 },
        { "\\\\.\\physicaldrive+7", 7 },
        { "\\\\.\\PhysicalDrive", std::nullopt },
        { "\\\\.\\PhysicalDrive1a", std::nullopt },
        { "\\\\.\\PhysicalDrive-1", std::nullopt },
        { "\\\\.\\PhysicalDrive4294967296", std::nullopt },
        { "\\\\.\\PhysicalDrive4294967295", 4294967295u },
        { "\\\\.\\C:", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(disk_number_of_device_path(row.path), row.number);
    }
    EXPECT_EQ(volume_device_path("e"), "\\\\.\\E:");
    // Repeated trailing colons collapse to one, so adding the colon cannot double it.
    EXPECT_EQ(volume_device_path("e::"), "\\\\.\\E:");
    EXPECT_EQ(volume_device_path("C:"), "\\\\.\\C:");
}

} // namespace
} // namespace quillmar::devices
