/*
 * Checks how volumes and disks are listed and how a file system is recognised, from the drive
 * table down to single boot sector fields. The fixture's tests run the whole path over prepared
 * images, while the plain tests feed rows and sectors straight to the converting functions. The
 * last test needs a table with unusable entries and a reader without root's rights, so it builds
 * the list in a forked child and gets it back as text through a pipe.
 */
#include "devices/volume_list.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devices/drive_fixture.h"
#include "devices/fs_kind.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"

namespace quillmar::devices {
namespace {

using core::ErrorCode;
using testing::IsError;
using testing_support::DriveTableTest;

TEST_F(DriveTableTest, ListNamesEveryVolumeWithItsFileSystemThenTheDisks)
{
    const auto list = list_volumes_and_disks();
    struct Row {
        const char* id;
        const char* name;
        const char* filesystem;
        bool removable;
        bool system;
    };
    const Row expected[] = {
        { "vol_C", "C: Disk (ext4)", "ext4", false, true },
        { "vol_D", "D: Disk (ext4)", "ext4", false, false },
        { "vol_E", "E: USB (FAT32)", "FAT32", true, false },
        { "vol_F", "F: Disk (FAT)", "FAT", false, false },
        { "vol_G", "G: Disk (NTFS)", "NTFS", false, false },
        { "vol_H", "H: Disk (exFAT)", "exFAT", false, false },
        { "vol_I", "I: Disk (NTFS)", "NTFS", false, false },
    };
    // Seven volumes come first and the two disks after them, which is why the disks are read at
    // indexes 7 and 8 below.
    ASSERT_EQ(list.size(), std::size(expected) + 2);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].filesystem, expected[i].filesystem);
        EXPECT_EQ(list[i].is_removable, expected[i].removable);
        EXPECT_EQ(list[i].is_system, expected[i].system);
        EXPECT_EQ(list[i].kind, "volume");
    }
    EXPECT_EQ(list[2].size_bytes, 34u << 20); // the device length
    EXPECT_EQ(list[2].raw_path, "\\\\.\\E:");
    EXPECT_EQ(list[3].size_bytes, 16u << 20);

    EXPECT_EQ(list[7].id, "pd0");
    EXPECT_EQ(list[7].name, "System Disk [SATA]");
    EXPECT_EQ(list[8].id, "pd1");
    EXPECT_EQ(list[8].name, "Disk image [Unknown]");
    EXPECT_EQ(list[8].path, "\\\\.\\PhysicalDrive1");
    // The image ends with its second part: the start of that part plus its 8 MiB.
    EXPECT_EQ(list[8].size_bytes, images->starts[1] + (8u << 20));
    EXPECT_FALSE(list[8].is_system);
}

TEST_F(DriveTableTest, FileSystemKindsByNameAndByBootSector)
{
    EXPECT_EQ(detect_fs_kind('g'), FsKind::Ntfs);
    EXPECT_EQ(detect_fs_kind('E'), FsKind::Fat32);
    EXPECT_EQ(detect_fs_kind('F'), FsKind::Fat);
    EXPECT_EQ(detect_fs_kind('H'), FsKind::Exfat);
    EXPECT_EQ(detect_fs_kind('C'), FsKind::Unknown); // ext4 by name, zeros on disk
    // For a letter that is not in the table detect_fs_kind answers Unknown, while
    // probe_volume_fs_kind below returns NotFound, so a caller can tell a missing drive from an
    // unrecognised one.
    EXPECT_EQ(detect_fs_kind('Q'), FsKind::Unknown);

    EXPECT_EQ(*probe_volume_fs_kind('f'), FsKind::Fat);
    EXPECT_EQ(*probe_volume_fs_kind('I'), FsKind::Ntfs);
    EXPECT_EQ(*probe_volume_fs_kind('C'), FsKind::Unknown);
    EXPECT_THAT(probe_volume_fs_kind('Q'), IsError(ErrorCode::NotFound));
}

TEST(FsKind, BootSectorFieldsDecideInOrder)
{
    // Makes a 512-byte sector of zeros and lays each text at its offset, so a case holds the named
    // fields and nothing else. The names are padded with spaces to eight bytes.
    const auto sector_with = [](std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
        std::vector<std::uint8_t> sector(512, 0);
        for (const auto& [offset, text] : fields)
            std::copy(text.begin(), text.end(), sector.begin() + static_cast<std::ptrdiff_t>(offset));
        return sector;
    };
    // Two names compete here: the one at offset 3 is decided before the one at 82.
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 3, "NTFS    " }, { 82, "FAT32   " } })), FsKind::Ntfs);
    // FAT12 at offset 54 is not enough for a match, while a FAT name at 82 is, even when it says
    // FAT16.
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 54, "FAT12   " } })), FsKind::Unknown);
    EXPECT_EQ(fs_kind_of_boot_sector(sector_with({ { 82, "FAT16   " } })), FsKind::Fat);
    const auto exfat = sector_with({ { 3, "EXFAT   " } });
    // The field at 82 takes eight bytes and ends at byte 89, so a sector needs 90 bytes. With 89
    // the answer is Unknown although the exFAT name at offset 3 is complete.
    EXPECT_EQ(fs_kind_of_boot_sector(core::Bytes(exfat).first(89)), FsKind::Unknown);
    // Parsing trims spaces and ignores case. A name without a kind of its own gives no value,
    // which differs from the value Unknown.
    EXPECT_EQ(parse_fs_kind(" ntfs "), FsKind::Ntfs);
    EXPECT_EQ(parse_fs_kind("exFAT"), FsKind::Exfat);
    EXPECT_EQ(parse_fs_kind("ext4"), std::nullopt);
    EXPECT_EQ(fs_kind_text(FsKind::Exfat), "EXFAT");
    EXPECT_EQ(fs_kind_text(FsKind::Unknown), std::nullopt);
}

TEST(VolumeList, RowsBecomeEntries)
{
    PsVolume cdrom;
    // The letter is trimmed and put in upper case, giving "F:". The blank letter of the next row
    // leaves nothing after trimming, so that row is dropped and one entry remains.
    cdrom.drive_letter = " f ";
    cdrom.drive_type = "CDROM";
    PsVolume blank;
    blank.drive_letter = "  ";
    const auto volumes = volume_rows_to_entries({ cdrom, blank });
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "F: Disk (Unknown)");
    EXPECT_FALSE(volumes[0].is_removable);

    PsDisk usb;
    usb.device_id = "\\\\.\\PHYSICALDRIVE1";
    usb.bus_type = "USB";
    PsDisk empty_bus;
    // The number is read after the device prefix whatever its case, and a leading plus sign is
    // accepted: "+2" gives disk 2. The third row has no digits and is dropped.
    empty_bus.device_id = "\\\\.\\physicaldrive+2";
    // An empty friendly name falls back to "Physical Drive 2", but an empty bus type is kept as it
    // is and shows as "[]".
    empty_bus.friendly_name = "";
    empty_bus.bus_type = "";
    PsDisk no_digits;
    no_digits.device_id = "\\\\.\\PHYSICALDRIVE";
    const auto disks = disk_rows_to_entries({ usb, empty_bus, no_digits });
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].id, "pd1");
    EXPECT_EQ(disks[0].name, "Physical Drive 1 [USB]");
    EXPECT_TRUE(disks[0].is_removable);
    EXPECT_EQ(disks[0].bus_type, "USB");
    EXPECT_EQ(disks[1].name, "Physical Drive 2 []");

    PartInfo data;
    // A partition of type Basic counts as the system's when its letter is C and not when it is D.
    // Type System counts with any letter tried here, so Z is returned in upper case.
    data.drive_letter = "d";
    data.type = "Basic";
    EXPECT_EQ(system_letter_of_partition(data), std::nullopt);
    data.drive_letter = "c";
    EXPECT_EQ(system_letter_of_partition(data), 'C');
    PartInfo efi;
    efi.drive_letter = "z";
    efi.type = "System";
    EXPECT_EQ(system_letter_of_partition(efi), 'Z');
}

// "kind id name" for each entry of the list a child process makes, one line each. The child gives up root first,
// since root is refused no file.
std::vector<std::string> list_as_unprivileged_child()
{
    constexpr uid_t nobody = 65534;
    int ends[2];
    if (::pipe(ends) != 0)
        return { "no pipe" };
    // Giving up root cannot be undone in a process, so a child does it and the test runner keeps
    // its rights.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // The order matters: groups go first and the user last, because after setuid the process
        // may no longer change its groups. A runner that is not root skips this and keeps its own
        // user. Exit code 10 marks a failure here, 11 a short write.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(10);
        // The table has to be loaded again after the change of user, so that its files are opened
        // with the child's rights.
        platform::reload_drive_table();
        std::string lines;
        for (const auto& entry : list_volumes_and_disks())
            lines += entry.kind + " " + entry.id + " " + entry.name + "\n";
        const bool written = ::write(ends[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(written ? 0 : 11);
    }
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    // The read ends with 0 once no write end is open, which is why the parent has closed its own
    // copy before this loop.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    // The child is waited for after the pipe is drained; waiting first could hang if the text
    // filled the pipe. When fork failed there is no child, the read has ended at once and the
    // first condition catches it.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return { "the child failed: " + std::to_string(status) };
    std::vector<std::string> lines;
    // Cuts at each newline and leaves the newline out: "a\nb\n" gives "a" and "b". Text after the
    // last newline would be dropped.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    return lines;
}

TEST(VolumeList, AnEntryOfDrivesJsonThatCannotBeUsedIsListedAsRefusedAlone)
{
    quillmar::testing::TempDir dir;
    // The child runs as another user and needs search permission on the folder to reach the files
    // in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string card
        = quillmar::testing::make_volume_image(dir.path() + "/card.img", quillmar::testing::ImageFs::Exfat, 8);
    const std::string fat
        = quillmar::testing::make_volume_image(dir.path() + "/fat.img", quillmar::testing::ImageFs::Fat12, 2);
    const std::string locked = dir.path() + "/locked.img";
    quillmar::testing::make_disk_image(locked, { fat }, { 0x01 });
    const std::string missing = dir.path() + "/missing.img";
    const std::string table = dir.write_text("drives.json",
        R"({"auto": false, "drives": [{"letter": "E", "device": ")" + card + R"("}],
            "disks": [{"number": 1, "device": ")"
            + missing + R"(", "letters": ["F"]}, {"number": 2, "device": ")" + locked + R"(", "letters": ["G"]}]})");
    // Set outright so that the umask of the runner cannot hide these two files from the child.
    for (const std::string& readable : { card, table })
        ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    // Only its owner may read the locked image; an owner who is not root is kept out too.
    ASSERT_EQ(::chmod(locked.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
    quillmar::testing::ScopedEnv env;
    // The child inherits this variable through fork, so it must be set before the list is made.
    env.set("QUILLMAR_DRIVES", table);

    // The good letter E stays listed beside the two bad disks. Refused entries are numbered from 0
    // in their own sequence, while the text gives the position in the "disks" array, the disk
    // number and the system's reason: error 2 for the missing file, 13 for the locked one.
    const std::vector<std::string> expected = {
        "volume vol_E E: Disk (exFAT)",
        "refused refused_0 drives.json disks[0] (disk 1, " + missing + "): open " + missing
            + ": No such file or directory (os error 2)",
        "refused refused_1 drives.json disks[1] (disk 2, " + locked + "): open " + locked
            + ": Permission denied (os error 13)",
    };
    EXPECT_EQ(list_as_unprivileged_child(), expected);
}

} // namespace
} // namespace quillmar::devices
