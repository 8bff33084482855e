/*
 * Tests how a drive table comes about from two sources: lsblk's JSON with sysfs, read by
 * discovered_table_from_lsblk, and the drives.json text, read by parse_drives_json. merge_drives
 * joins the two, looks into the images the config names and puts explicit entries ahead of
 * discovered ones. Problems of single entries travel along as refusals, while text that is
 * unusable as a whole gives an error. Further tests run the partition reader on byte arrays built
 * in memory, and the process-wide table, whose discovery sources one test replaces and then sets
 * back.
 */
#include "platform/drives_json.h"

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "platform/partition_table.h"
#include "platform/test_images.h"
#include "support/bounded_call.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_scripts.h"

namespace quillmar::platform {
namespace {

using core::ErrorCode;
using testing::IsError;

// Two disks: the first holds a FAT32 partition and an LVM member whose logical volume is "/"; the second (USB,
// numbers as texts, as older lsblk prints them) holds an exFAT partition and swap.
constexpr std::string_view lsblk_output = R"({"blockdevices": [
  {"name": "zram0", "kname": "zram0", "path": "/dev/zram0", "type": "disk", "size": 0, "fstype": null},
  {"name": "sda", "kname": "sda", "path": "/dev/sda", "type": "disk", "size": 500107862016, "rm": false,
   "tran": "sata", "model": "Fast Disk  ", "children": [
     {"name": "sda1", "kname": "sda1", "path": "/dev/sda1", "type": "part", "size": 536870912, "fstype": "vfat",
      "fsver": "FAT32", "mountpoint": "/boot/efi", "label": "EFI"},
     {"name": "sda2", "kname": "sda2", "path": "/dev/sda2", "type": "part", "size": 499570991104,
      "fstype": "LVM2_member", "children": [
        {"name": "vg-root", "kname": "dm-0", "path": "/dev/mapper/vg-root", "type": "lvm",
         "size": 499570991104, "fstype": "ext4", "mountpoints": ["/"]}]}]},
  {"name": "sdb", "kname": "sdb", "path": "/dev/sdb", "type": "disk", "size": "64021856256", "rm": "1",
   "tran": "usb", "model": "Stick", "children": [
     {"name": "sdb1", "kname": "sdb1", "path": "/dev/sdb1", "type": "part", "size": "64020807680",
      "fstype": "exfat", "mountpoint": "/media/stick", "label": "STICK"},
     {"name": "sdb2", "kname": "sdb2", "path": "/dev/sdb2", "type": "part", "size": "1048576", "fstype": "swap"}]}
]})";

// Writes a few sysfs attributes and returns the root to hand to discovery. start counts 512-byte
// sectors, so the 2048 of sda1 becomes 1048576 bytes.
std::string fake_sysfs(const testing::TempDir& dir)
{
    dir.write_text("sys/class/block/sda1/partition", "1\n");
    dir.write_text("sys/class/block/sda1/start", "2048\n");
    dir.write_text("sys/class/block/sdb1/partition", "1\n");
    dir.write_text("sys/class/block/sdb1/start", "32768\n");
    dir.write_text("sys/class/block/sdb/removable", "1\n");
    return dir.path() + "/sys";
}

// zram0 has size 0 and gives no disk, and the LVM member and the swap partition give no drive,
// which leaves two disks and three drives. C goes to the volume mounted at / although the EFI
// partition comes before it in the output; that one then takes D and the stick E.
TEST(DriveTable, DiscoveryGivesTheRootVolumeCAndTheRestLettersInOrder)
{
    testing::TempDir dir;
    auto table = discovered_table_from_lsblk(lsblk_output, fake_sysfs(dir));
    ASSERT_TRUE(table.has_value()) << table.error().message;

    ASSERT_EQ(table->disks.size(), 2u);
    EXPECT_EQ(table->disks[0].device, "/dev/sda");
    EXPECT_EQ(table->disks[0].model, "Fast Disk");
    EXPECT_EQ(table->disks[0].bus_type, "SATA");
    EXPECT_EQ(table->disks[1].number, 1u);
    EXPECT_EQ(table->disks[1].size_bytes, 64021856256u);
    EXPECT_TRUE(table->disks[1].is_removable);
    EXPECT_EQ(table->system_disk, 0u);

    ASSERT_EQ(table->drives.size(), 3u);
    const DriveEntry* root = table->find_letter('c');
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->device, "/dev/mapper/vg-root");
    EXPECT_EQ(root->mount_folder, "/");
    // dm-0 lies two levels below sda and gets its disk number from there, through sda2.
    EXPECT_EQ(root->disk_number, 0u);
    EXPECT_TRUE(root->holds_root);

    const DriveEntry* efi = table->find_letter('D');
    ASSERT_NE(efi, nullptr);
    EXPECT_EQ(efi->fs_name, "FAT32");
    EXPECT_EQ(efi->partition_number, 1u);
    EXPECT_EQ(efi->start_offset_bytes, 2048u * 512);
    EXPECT_EQ(efi->drive_type, DriveType::Fixed);

    const DriveEntry* stick = table->find_letter('E');
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->fs_name, "exFAT");
    EXPECT_EQ(stick->disk_number, 1u);
    EXPECT_EQ(stick->start_offset_bytes, 32768u * 512);
    EXPECT_EQ(stick->drive_type, DriveType::Removable);
    EXPECT_EQ(stick->mount_folder, "/media/stick");
}

// The same kname, dm-0, turns up under sda1 and under sdb1. The two finds become one drive, which
// has no single disk to name, so disk_number stays empty and spans_several_disks is set.
TEST(DriveTable, AVolumeOverTwoDisksIsListedOnceWithoutADisk)
{
    constexpr std::string_view spread = R"({"blockdevices": [
      {"kname": "sda", "type": "disk", "size": 10, "children": [{"kname": "sda1", "type": "part", "size": 9,
        "fstype": "LVM2_member", "children": [{"kname": "dm-0", "type": "lvm", "size": 20, "fstype": "xfs"}]}]},
      {"kname": "sdb", "type": "disk", "size": 10, "children": [{"kname": "sdb1", "type": "part", "size": 9,
        "fstype": "LVM2_member", "children": [{"kname": "dm-0", "type": "lvm", "size": 20, "fstype": "xfs"}]}]}]})";
    auto table = discovered_table_from_lsblk(spread, "/nonexistent");
    ASSERT_TRUE(table.has_value()) << table.error().message;
    ASSERT_EQ(table->drives.size(), 1u);
    // Nothing is mounted at /, yet the letter is D: C stays kept for the root volume, and without
    // one there is no system disk either.
    EXPECT_EQ(table->drives[0].letter, 'D');
    // The input has no path member, so the device is built from kname.
    EXPECT_EQ(table->drives[0].device, "/dev/dm-0");
    EXPECT_TRUE(table->drives[0].spans_several_disks);
    EXPECT_EQ(table->drives[0].disk_number, std::nullopt);
    EXPECT_EQ(table->system_disk, std::nullopt);
}

TEST(DriveTable, DiscoveryRefusesOtherShapes)
{
    EXPECT_THAT(discovered_table_from_lsblk("[]", "/nonexistent"), IsError(ErrorCode::InvalidJson));
    EXPECT_THAT(discovered_table_from_lsblk("{\"blockdevices\": 1}", "/nonexistent"), IsError(ErrorCode::InvalidJson));
    auto empty = discovered_table_from_lsblk("{\"blockdevices\": []}", "/nonexistent");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->drives.empty());
}

// The letters the config keeps, drives first, then each disk's.
std::string kept_letters(const DrivesConfig& config)
{
    std::string letters;
    for (const auto& drive : config.drives)
        letters += drive.entry.letter;
    for (const auto& disk : config.disks)
        for (const auto& claim : disk.letters)
            letters += claim.letter;
    return letters;
}

// Each row breaks one thing and expects one refusal, which names the entry by its zero-based
// place. In the first row "e:" is read as E, which drives[0] already holds, so drives[1] is
// refused; the refusal still shows the letter as it was written, e:.
TEST(DriveTable, ABadEntryOfDrivesJsonCostsOnlyItself)
{
    struct Row {
        const char* name;
        const char* text;
        const char* kept;
        const char* refused_entry;
        const char* reason;
    };
    const Row rows[] = {
        { "letter twice", R"({"drives": [{"letter": "E", "device": "/a"}, {"letter": "e:", "device": "/b"}]})", "E",
            "drives.json drives[1] (e: /b)", "letter E is given to drives.json drives[0] (E: /a) already" },
        { "letter on a drive and a disk",
            R"({"drives": [{"letter": "F", "device": "/a"}],
                "disks": [{"number": 1, "device": "/b", "letters": ["G", "F"]}]})",
            "FG", "drives.json disks[0] (disk 1, /b) letter F",
            "letter F is given to drives.json drives[0] (F: /a) already" },
        { "no device", R"({"drives": [{"letter": "E"}, {"letter": "K", "device": "/k"}]})", "K",
            "drives.json drives[0] (E:)", "\"device\" is required" },
        { "bad letter", R"({"drives": [{"letter": "1", "device": "/a"}, {"letter": "K", "device": "/k"}]})", "K",
            "drives.json drives[0] (1: /a)", "\"1\" is no drive letter" },
        { "unknown type", R"({"drives": [{"letter": "E", "device": "/a", "type": "Floppy"}]})", "",
            "drives.json drives[0] (E: /a)", "unknown type Floppy" },
        { "negative offset", R"({"drives": [{"letter": "E", "device": "/a", "offset": -1}]})", "",
            "drives.json drives[0] (E: /a)", "\"offset\" has the wrong type" },
        { "entry not an object", R"({"drives": [5, {"letter": "K", "device": "/k"}]})", "K", "drives.json drives[0]",
            "must be an object" },
        { "disk without number",
            R"({"disks": [{"device": "/a", "letters": ["F"]}, {"number": 2, "device": "/b", "letters": ["G"]}]})", "G",
            "drives.json disks[0] (/a)", "\"number\" and \"device\" are required" },
        { "disk letter that is no letter", R"({"disks": [{"number": 1, "device": "/b", "letters": ["F", 7, "H"]}]})",
            "FH", "drives.json disks[0] (disk 1, /b) letters[1]", "a letter must be a text" },
        { "drives not a list", R"({"drives": 5, "disks": [{"number": 1, "device": "/b", "letters": ["F"]}]})", "F",
            "drives.json drives", "must be a list" },
        { "auto as text", R"({"auto": "no", "drives": [{"letter": "K", "device": "/k"}]})", "K", "drives.json auto",
            "\"auto\" has the wrong type; discovery stays on" },
        { "system disk as text", R"({"system_disk": "0", "drives": [{"letter": "K", "device": "/k"}]})", "K",
            "drives.json system_disk", "\"system_disk\" has the wrong type; ignored" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto config = parse_drives_json(row.text);
        ASSERT_TRUE(config.has_value()) << config.error().message;
        EXPECT_EQ(kept_letters(*config), row.kept);
        // This holds for the row whose auto is a text too: a value of the wrong type leaves the
        // default in force, and the same goes for system_disk below.
        EXPECT_TRUE(config->auto_discovery);
        EXPECT_EQ(config->system_disk, std::nullopt);
        ASSERT_EQ(config->refusals.size(), 1u);
        EXPECT_EQ(config->refusals[0].entry, row.refused_entry);
        EXPECT_EQ(config->refusals[0].reason, row.reason);
    }

    // A disk keeps each letter at its own place, so the letter after a refused one still names the third partition.
    const auto gap = parse_drives_json(R"({"disks": [{"number": 1, "device": "/b", "letters": ["F", 7, "H"]}]})");
    ASSERT_TRUE(gap.has_value());
    // letters holds only F and H, so H is at 1, but its partition_index is 2, counted from 0 over
    // the list as written. Taken from its place in letters instead, H would name the partition
    // meant for the refused 7.
    EXPECT_EQ(gap->disks[0].letters[1].partition_index, 2u);
}

TEST(DriveTable, DrivesJsonThatIsNoJsonObjectIsRefusedWhole)
{
    for (const char* text : { "", "{\"drives\": [", "[]", "5" }) {
        SCOPED_TRACE(text);
        EXPECT_THAT(parse_drives_json(text), IsError(ErrorCode::InvalidJson));
    }
}

// Runs one config through merge_drives twice, with discovery off and then on. The disk image holds
// a FAT volume of 16 MiB and an NTFS volume of 8 MiB, and F and G go to them in table order. E is
// a volume image without a partition table.
TEST(DriveTable, ImageDiskPartitionsBecomeLettersWithTheirWindows)
{
    testing::TempDir dir;
    const auto fat = testing::make_volume_image(dir.path() + "/fat.img", testing::ImageFs::Fat16, 16);
    const auto ntfs = testing::make_volume_image(dir.path() + "/ntfs.img", testing::ImageFs::Ntfs, 8);
    const auto starts = testing::make_disk_image(dir.path() + "/disk.img", { fat, ntfs }, { 0x0c, 0x07 });
    const auto loose = testing::make_volume_image(dir.path() + "/card.img", testing::ImageFs::Exfat, 8);

    auto config = parse_drives_json(R"({"auto": false, "system_disk": 0,
        "disks": [{"number": 1, "device": ")"
        + dir.path() + R"(/disk.img", "letters": ["F", "G"]}],
        "drives": [{"letter": "E", "device": ")"
        + loose + R"(", "type": "Removable"}]})");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    DriveTable discovered;
    for (const auto& [letter, device] : { std::pair { 'E', "/dev/sdz1" }, std::pair { 'H', "/dev/sdz2" } }) {
        DriveEntry entry;
        entry.letter = letter;
        entry.device = device;
        discovered.drives.push_back(entry);
    }
    const DriveTable table = merge_drives(*config, discovered);
    EXPECT_TRUE(table.refusals.empty());

    // Discovery was off, so neither discovered entry survives.
    ASSERT_EQ(table.drives.size(), 3u);
    // The number comes from the file and is kept although the only disk in the table is number 1.
    EXPECT_EQ(table.system_disk, 0u);
    ASSERT_EQ(table.disks.size(), 1u);
    // The image ends with its second partition, so its size is that partition's start plus 8 MiB,
    // or 8388608 bytes.
    EXPECT_EQ(table.disks[0].size_bytes, starts[1] + (8u << 20));

    const DriveEntry& e = table.drives[0];
    EXPECT_EQ(e.letter, 'E');
    EXPECT_EQ(e.fs_name, "exFAT");
    EXPECT_EQ(e.drive_type, DriveType::Removable);
    EXPECT_FALSE(e.is_image_partition());

    const DriveEntry& f = table.drives[1];
    EXPECT_EQ(f.letter, 'F');
    EXPECT_EQ(f.fs_name, "FAT");
    EXPECT_EQ(f.disk_number, 1u);
    EXPECT_EQ(f.partition_number, 1u);
    // F covers only a window of disk.img, from the first partition's start on for 16 MiB, or
    // 16777216 bytes.
    EXPECT_EQ(f.window_start_bytes, starts[0]);
    EXPECT_EQ(f.window_length_bytes, 16u << 20);

    const DriveEntry& g = table.drives[2];
    EXPECT_EQ(g.fs_name, "NTFS");
    EXPECT_EQ(g.partition_number, 2u);
    EXPECT_EQ(g.start_offset_bytes, starts[1]);

    // With discovery on, the explicit E: replaces the discovered one and H: stays; the discovered disk 1 makes
    // room for the image disk and takes its volume along.
    config->auto_discovery = true;
    DiskEntry real_disk;
    real_disk.number = 1;
    real_disk.device = "/dev/sdz";
    discovered.disks.push_back(real_disk);
    // Index 1 is H. Its disk number has to follow when /dev/sdz moves from 1 to 2, or H would
    // point at the image disk.
    discovered.drives[1].disk_number = 1;
    discovered.system_disk = 1;
    const DriveTable merged = merge_drives(*config, discovered);
    ASSERT_EQ(merged.drives.size(), 4u);
    EXPECT_EQ(merged.find_letter('E')->device, loose);
    EXPECT_EQ(merged.find_letter('H')->device, "/dev/sdz2");
    ASSERT_EQ(merged.disks.size(), 2u);
    EXPECT_EQ(merged.find_disk(1)->device, dir.path() + "/disk.img");
    EXPECT_EQ(merged.find_disk(2)->device, "/dev/sdz");
    EXPECT_EQ(merged.find_letter('H')->disk_number, 2u);
    EXPECT_EQ(merged.system_disk, 0u); // the file names it
}

// The disk image has one partition, so F works and G has nothing to name, while the image of disk
// 2 does not exist. Only G and disk 2 with its H are lost.
TEST(DriveTable, AnImageThatCannotServeItsLettersCostsOnlyThem)
{
    testing::TempDir dir;
    const auto fat = testing::make_volume_image(dir.path() + "/fat.img", testing::ImageFs::Fat12, 2);
    testing::make_disk_image(dir.path() + "/disk.img", { fat }, { 0x01 });
    const auto card = testing::make_volume_image(dir.path() + "/card.img", testing::ImageFs::Exfat, 8);
    auto config = parse_drives_json(R"({"auto": false,
        "disks": [{"number": 1, "device": ")"
        + dir.path() + R"(/disk.img", "letters": ["F", "G"]},
                  {"number": 2, "device": ")"
        + dir.path() + R"(/missing.img", "letters": ["H"]}],
        "drives": [{"letter": "E", "device": ")"
        + card + R"("}]})");
    ASSERT_TRUE(config.has_value()) << config.error().message;
    const DriveTable table = merge_drives(*config, {});

    ASSERT_EQ(table.drives.size(), 2u);
    EXPECT_EQ(table.drives[0].letter, 'E');
    EXPECT_EQ(table.drives[1].letter, 'F');
    EXPECT_EQ(table.drives[1].fs_name, "FAT");
    ASSERT_EQ(table.disks.size(), 1u);
    EXPECT_EQ(table.disks[0].number, 1u);

    // An image that cannot be opened is reported once for the whole disk, so H gets no refusal of
    // its own. G is refused by letter, since its disk did open.
    ASSERT_EQ(table.refusals.size(), 2u);
    EXPECT_EQ(table.refusals[0].entry, "drives.json disks[1] (disk 2, " + dir.path() + "/missing.img)");
    EXPECT_NE(table.refusals[0].reason.find("No such file"), std::string::npos) << table.refusals[0].reason;
    EXPECT_EQ(table.refusals[1].entry, "drives.json disks[0] (disk 1, " + dir.path() + "/disk.img) letter G");
    EXPECT_EQ(table.refusals[1].reason, "names partition 2 in table order, but the image has 1");

    // The refused image takes no number from a discovered disk.
    config->auto_discovery = true;
    DriveTable discovered;
    DiskEntry real_disk;
    real_disk.number = 2;
    real_disk.device = "/dev/sdy";
    discovered.disks.push_back(real_disk);
    const DriveTable merged = merge_drives(*config, discovered);
    ASSERT_NE(merged.find_disk(2), nullptr);
    EXPECT_EQ(merged.find_disk(2)->device, "/dev/sdy");
}

// Only an image file or a block device, with the window inside it, can hold a volume; anything else is refused with
// its reason and costs no other entry. Nothing waits on a FIFO, which would block until someone wrote to it.
TEST(DriveTable, ADriveWhoseDeviceCannotHoldAVolumeIsRefusedAloneWithoutWaiting)
{
    testing::TempDir dir;
    const std::string card = testing::make_volume_image(dir.path() + "/card.img", testing::ImageFs::Exfat, 8);
    const std::string folder = dir.path() + "/folder";
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir.path() + "/missing.img";
    struct Row {
        const char* name;
        std::string device;
        std::string more; ///< further members of the entry
        std::string reason;
    };
    // The card is 8 MiB, or 8388608 bytes. An offset of 8388608 is exactly its end and leaves no
    // byte to read. An offset of 4194304 is inside, but 4194304 + 8388608 = 12582912 lies past the
    // end, which is a different refusal.
    const Row rows[] = {
        { "missing", missing, "", "open " + missing + ": No such file or directory (os error 2)" },
        { "folder", folder, "", folder + " is a folder" },
        { "character device", "/dev/zero", "", "/dev/zero is a character device, not an image file or a block device" },
        { "FIFO", fifo, "", fifo + " is a FIFO, not an image file or a block device" },
        { "offset at the end", card, R"(, "offset": 8388608)",
            "window at offset 8388608 starts at or past the end of 8388608 bytes" },
        { "window past the end", card, R"(, "offset": 4194304, "length": 8388608)",
            "window of 8388608 bytes at 4194304 does not fit in 8388608 bytes" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // E on the good card comes first and K on the row's device second, so each row also shows
        // that E survives. more is put after the closing quote of the device and therefore has to
        // bring its own comma.
        const auto config = parse_drives_json(R"({"auto": false, "drives": [{"letter": "E", "device": ")" + card
            + R"("}, {"letter": "K", "device": ")" + row.device + "\"" + row.more + "}]}");
        ASSERT_TRUE(config.has_value()) << config.error().message;
        DriveTable table;
        // A merge that opened the FIFO for reading in the usual way would hang here. The last
        // callback is there to let such a reader go, so that the test fails and does not stand
        // still.
        EXPECT_TRUE(testing::returns_within(
            std::chrono::seconds(5), [&] { table = merge_drives(*config, {}); },
            [&] { testing::let_fifo_readers_go(fifo); }))
            << "the merge waited on the device";
        std::string letters;
        for (const auto& drive : table.drives)
            letters += drive.letter;
        EXPECT_EQ(letters, "E");
        std::vector<std::string> refusals;
        for (const auto& refusal : table.refusals)
            refusals.push_back(refusal.text());
        EXPECT_EQ(
            refusals, std::vector<std::string> { "drives.json drives[1] (K: " + row.device + "): " + row.reason });
    }
}

// Building the table may wait on devices and on lsblk; whoever only needs the table's state meanwhile does not wait.
TEST(DriveTable, TheTableIsBuiltWithoutHoldingItsLock)
{
    testing::TempDir dir;
    testing::ScopedEnv env;
    // Points at a file that is never written, which keeps a drives.json of the machine out of the
    // test.
    env.set("QUILLMAR_DRIVES", dir.path() + "/none.json");
    const std::string gate = dir.path() + "/gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    DiscoverySources sources;
    sources.sysfs_root = dir.path();
    // This script takes the place of lsblk. It creates started, then the shell or cat blocks on
    // the FIFO until a writer comes and goes, and only then does it print an empty list. So the
    // builder thread is held in the middle of discovery for as long as the test needs.
    sources.lsblk_command = { testing::write_script(dir, "lsblk",
        "touch '" + dir.path() + "/started'; cat '" + gate + "' >/dev/null; echo '{\"blockdevices\": []}'") };
    set_discovery_sources(sources);

    std::thread builder([] { (void)current_drive_table(); });
    // Waits up to 200 times 25 ms, 5 seconds, for the script to begin; a reload before that could
    // find no build under way and would prove nothing.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir.path() + "/started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // If the lock were held while lsblk runs, this call could not return before the gate opens.
    // The callback opens it in that case, or both threads would wait for ever.
    const bool in_time = testing::returns_within(
        std::chrono::seconds(3), [] { reload_drive_table(); }, [&] { testing::let_fifo_readers_go(gate); });
    // EXPECT and not ASSERT: returning from here would destroy a joinable std::thread, which ends
    // the program through std::terminate.
    EXPECT_TRUE(in_time) << "the table's lock was held while lsblk ran";
    // After a timely return the gate is still closed, and join below would not come back.
    if (in_time)
        testing::let_fifo_readers_go(gate);
    // Join comes before the sources are set back and the folder goes, because the builder still
    // uses the script in it. The sources outlive this test, so without the reset a later one would
    // find this script's path in them.
    builder.join();
    set_discovery_sources(std::nullopt);
}

// Lays out both table formats by hand in 512-byte sectors. Numbers on disk are little-endian and
// the values here are below 256, so writing the lowest byte of a field is enough.
TEST(PartitionTable, ReadsGptAndStopsOnALoopingExtendedChain)
{
    // GPT: protective MBR, header at LBA 1, one EFI system entry at LBA 2 covering sectors 34..99.
    std::vector<std::uint8_t> gpt(100 * 512, 0);
    // MBR entries start at byte 446 and take 16 bytes each: the type is at 4, the first sector at
    // 8 and the sector count at 12. The bytes at 510 and 511 are the signature of a boot record.
    gpt[446 + 4] = 0xee;
    gpt[510] = 0x55;
    gpt[511] = 0xaa;
    std::copy_n("EFI PART", 8, gpt.begin() + 512);
    // Header fields: at 72 the sector where the entries begin, at 80 their count, at 84 the size
    // of one. Sector 2 is byte 1024, where the entry is written below.
    gpt[512 + 72] = 2;
    gpt[512 + 80] = 4; // four entries
    gpt[512 + 84] = 128;
    const std::uint8_t efi[16]
        = { 0x28, 0x73, 0x2a, 0xc1, 0x1f, 0xf8, 0xd2, 0x11, 0xba, 0x4b, 0x00, 0xa0, 0xc9, 0x3e, 0xc9, 0x3b };
    std::copy_n(efi, 16, gpt.begin() + 1024);
    // First and last sector of the entry. The last one is included, so the length is 99 - 34 + 1 =
    // 66 sectors.
    gpt[1024 + 32] = 34;
    gpt[1024 + 40] = 99;
    MemoryReader gpt_disk(gpt);
    auto partitions = read_partition_table(gpt_disk);
    ASSERT_TRUE(partitions.has_value()) << partitions.error().message;
    ASSERT_EQ(partitions->size(), 1u);
    EXPECT_EQ((*partitions)[0].start_bytes, 34u * 512);
    EXPECT_EQ((*partitions)[0].length_bytes, 66u * 512);
    EXPECT_TRUE((*partitions)[0].is_efi_system);

    // MBR: an extended partition at sector 10; its first boot record links to sector 30, which links to itself.
    std::vector<std::uint8_t> mbr(64 * 512, 0);
    mbr[446 + 4] = 0x05;
    mbr[446 + 8] = 10;
    mbr[446 + 12] = 50;
    for (std::size_t record : { std::size_t { 0 }, std::size_t { 10 }, std::size_t { 30 } }) {
        mbr[record * 512 + 510] = 0x55;
        mbr[record * 512 + 511] = 0xaa;
    }
    // The first entry of a boot record is the volume, and its start of 1 counts from the record
    // itself: 10 + 1 = 11 and 30 + 1 = 31. The second, at 462, is the link, which counts from the
    // extended partition: 10 + 20 = 30. In record 30 the same link therefore leads back to 30.
    for (std::size_t record : { std::size_t { 10 }, std::size_t { 30 } }) {
        mbr[record * 512 + 446 + 4] = 0x83;
        mbr[record * 512 + 446 + 8] = 1;
        mbr[record * 512 + 446 + 12] = 8;
        mbr[record * 512 + 462 + 4] = 0x05;
        mbr[record * 512 + 462 + 8] = 20; // relative to the extended partition: sector 30
    }
    MemoryReader mbr_disk(mbr);
    auto logical = read_partition_table(mbr_disk);
    ASSERT_TRUE(logical.has_value()) << logical.error().message;
    // Following the link without a check would list sector 31 again and again. The repeat ends the
    // chain, and the partitions found so far are returned, not an error.
    ASSERT_EQ(logical->size(), 2u);
    // Logical partitions are numbered from 5, since 1 to 4 belong to the four slots of the MBR.
    EXPECT_EQ((*logical)[0].number, 5u);
    EXPECT_EQ((*logical)[0].start_bytes, 11u * 512);
    EXPECT_EQ((*logical)[1].number, 6u);
    EXPECT_EQ((*logical)[1].start_bytes, 31u * 512);

    // Without a signature the disk counts as one that has no partitions, which is an empty list
    // and not an error.
    std::vector<std::uint8_t> blank(4096, 0);
    MemoryReader blank_disk(blank);
    EXPECT_TRUE(read_partition_table(blank_disk)->empty());
}

} // namespace
} // namespace quillmar::platform
