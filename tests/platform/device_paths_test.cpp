/*
 * Checks the translation between Windows-style device and file paths and the native paths behind
 * them. Everything is looked up in a DriveTable built by sample_table, so no real device is
 * touched. Texts, drive letters and disk numbers resolve forward to a native path plus an optional
 * byte window; native_to_windows_path goes the other way through the mount folders. Letters match
 * in either case, and names that are well formed but absent from the table get a different error
 * from malformed ones.
 */
#include "platform/device_paths.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::platform {
namespace {

using core::ErrorCode;
using testing::IsError;
using testing::IsErrorWith;

// Leaves the window fields at their defaults, which stand for the whole device; a partition inside
// an image sets them afterwards.
DriveEntry drive(char letter, std::string device, std::optional<std::string> mount)
{
    DriveEntry entry;
    entry.letter = letter;
    entry.device = std::move(device);
    entry.mount_folder = std::move(mount);
    return entry;
}

// The entries overlap on purpose. F is a window into the same image that disk 1 covers whole, and
// it has no mount folder. The mount of G lies inside that of E, and both lie below the root mount
// of C, so a native path can match several drives. E's folder ends in a slash and G's does not,
// which must make no difference.
DriveTable sample_table()
{
    DriveTable table;
    table.drives.push_back(drive('C', "/dev/vda", "/"));
    table.drives.push_back(drive('E', "/img/card.img", "/media/card/"));
    DriveEntry partition = drive('F', "/img/disk.img", std::nullopt);
    partition.window_start_bytes = 1048576;
    partition.window_length_bytes = 4096;
    table.drives.push_back(partition);
    table.drives.push_back(drive('G', "/dev/sdb1", "/media/card/inner"));
    DiskEntry disk;
    disk.number = 1;
    disk.device = "/img/disk.img";
    table.disks.push_back(disk);
    return table;
}

TEST(DevicePaths, ResolvesDevicePaths)
{
    const DriveTable table = sample_table();
    struct Row {
        const char* text;
        const char* native;
        std::uint64_t start;
        std::optional<std::uint64_t> length;
    };
    // In the DCIM row the ".." cancels DCIM and the "." disappears, leaving photos/a.jpg, which is
    // joined to E's folder without a doubled slash. Forward slashes work after a drive letter too,
    // and a native path passes through unchanged.
    const Row rows[] = {
        { "\\\\.\\E:", "/img/card.img", 0, std::nullopt },
        { "\\\\.\\f:", "/img/disk.img", 1048576, 4096 },
        { "\\\\.\\PhysicalDrive1", "/img/disk.img", 0, std::nullopt },
        { "\\\\.\\PHYSICALDRIVE1", "/img/disk.img", 0, std::nullopt },
        { "E:\\DCIM\\..\\photos\\.\\a.jpg", "/media/card/photos/a.jpg", 0, std::nullopt },
        { "c:/etc/hostname", "/etc/hostname", 0, std::nullopt },
        { "/tmp/x.img", "/tmp/x.img", 0, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto target = resolve_device_path(row.text, table);
        ASSERT_TRUE(target.has_value()) << target.error().message;
        EXPECT_EQ(target->native_path, row.native);
        EXPECT_EQ(target->window_start_bytes, row.start);
        EXPECT_EQ(target->window_length_bytes, row.length);
    }
}

TEST(DevicePaths, RefusesWhatTheTableLacks)
{
    const DriveTable table = sample_table();
    struct Row {
        const char* text;
        ErrorCode code;
    };
    // NotFound means a proper name that the table lacks; InvalidArgument means a text that is no
    // device name at all. A device path must end after its colon or its digits, so even a trailing
    // backslash is refused.
    const Row rows[] = {
        { "\\\\.\\Z:", ErrorCode::NotFound },
        { "\\\\.\\PhysicalDrive7", ErrorCode::NotFound },
        { "\\\\.\\PhysicalDrive", ErrorCode::InvalidArgument },
        { "\\\\.\\PhysicalDrive1x", ErrorCode::InvalidArgument },
        { "\\\\.\\E:\\", ErrorCode::InvalidArgument },
        { "\\\\.\\Volume{1234}", ErrorCode::InvalidArgument },
        { "\\\\.\\", ErrorCode::InvalidArgument },
        { "F:\\photos", ErrorCode::NotFound }, // an image partition has no mount folder
        { "Q:\\x", ErrorCode::NotFound },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_THAT(resolve_device_path(row.text, table), IsError(row.code));
    }
}

TEST(DevicePaths, AddressesCarryWhatTheOpenAndItsMessagesNeed)
{
    const DriveTable table = sample_table();
    struct Row {
        const char* name;
        core::Result<DeviceAddress> address;
        const char* device_text;
        std::optional<char> letter;
        std::optional<std::uint32_t> disk;
        const char* native;
        std::uint64_t start;
        const char* root;
    };
    // Given a text, device_text keeps the caller's spelling, as in the lower-case f: row; given a
    // letter or number, it is built in a standard form. The root name is the drive's root folder
    // for a volume and the device text for the others.
    const Row rows[] = {
        { "volume text", resolve_device_address("\\\\.\\f:", table), "\\\\.\\f:", 'F', std::nullopt, "/img/disk.img",
            1048576, "F:\\" },
        { "letter", resolve_volume_letter('f', table), "\\\\.\\F:", 'F', std::nullopt, "/img/disk.img", 1048576,
            "F:\\" },
        { "disk text", resolve_device_address("\\\\.\\PhysicalDrive1", table), "\\\\.\\PhysicalDrive1", std::nullopt, 1,
            "/img/disk.img", 0, "\\\\.\\PhysicalDrive1" },
        { "disk number", resolve_physical_drive(1, table), "\\\\.\\PhysicalDrive1", std::nullopt, 1, "/img/disk.img", 0,
            "\\\\.\\PhysicalDrive1" },
        { "native path", resolve_device_address("/tmp/x.img", table), "/tmp/x.img", std::nullopt, std::nullopt,
            "/tmp/x.img", 0, "/tmp/x.img" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.address.has_value()) << row.address.error().message;
        EXPECT_EQ(row.address->device_text, row.device_text);
        EXPECT_EQ(row.address->letter, row.letter);
        EXPECT_EQ(row.address->disk_number, row.disk);
        // The drive entry is filled in exactly when there is a letter; disks and native paths have
        // neither.
        EXPECT_EQ(row.address->drive.has_value(), row.letter.has_value());
        EXPECT_EQ(row.address->target.native_path, row.native);
        EXPECT_EQ(row.address->target.window_start_bytes, row.start);
        EXPECT_EQ(row.address->has_window(), row.start != 0);
        EXPECT_EQ(row.address->root_name, row.root);
    }
    // A letter resolves as its device text does, errors and messages included.
    EXPECT_THAT(resolve_volume_letter('z', table), IsErrorWith(ErrorCode::NotFound, "\\\\.\\Z:: no drive Z:"));
    // The message begins with the device text as given, whose own colon is followed by the
    // separator, hence the two colons. The letter after "no drive" is upper case regardless.
    EXPECT_THAT(resolve_device_address("\\\\.\\z:", table), IsErrorWith(ErrorCode::NotFound, "\\\\.\\z:: no drive Z:"));
    // A digit can't be a drive letter, so it is refused as an argument instead of being looked up.
    EXPECT_THAT(resolve_volume_letter('1', table), IsError(ErrorCode::InvalidArgument));
    EXPECT_THAT(resolve_physical_drive(7, table),
        IsErrorWith(ErrorCode::NotFound, "\\\\.\\PhysicalDrive7: no physical drive 7"));
}

TEST(DevicePaths, VolumeLettersOfDeviceTexts)
{
    // This function reads only the text and needs no table. Unlike resolve_device_path it accepts
    // more after the colon, provided that a backslash follows, but it insists on the device
    // prefix.
    const struct {
        const char* text;
        std::optional<char> letter;
    } rows[] = {
        { "\\\\.\\e:", 'E' },
        { "\\\\.\\E:\\rest", 'E' },
        { " \\\\.\\e:", std::nullopt }, // not trimmed
        { "\\\\.\\e", std::nullopt },
        { "\\\\.\\PhysicalDrive0", std::nullopt },
        { "e:", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(volume_letter_of_device_path(row.text), row.letter);
    }
    // The id is written with PHYSICALDRIVE in capitals, unlike the device text that
    // resolve_physical_drive builds. The next check takes the number back out of it.
    EXPECT_EQ(disk_device_id_of(3), "\\\\.\\PHYSICALDRIVE3");
    EXPECT_EQ(disk_number_of_device_id(disk_device_id_of(3)), 3u);
}

TEST(DevicePaths, NativePathsGetTheLetterOfTheLongestMount)
{
    const DriveTable table = sample_table();
    // The mounts of C, E and G all contain this path; G wins because its folder is the longest,
    // and only the part below it is kept.
    EXPECT_EQ(native_to_windows_path("/media/card/inner/x/y.txt", table), "G:\\x\\y.txt");
    EXPECT_EQ(native_to_windows_path("/media/card/a.txt", table), "E:\\a.txt");
    // The mount folder itself becomes the drive's root, even though the table writes it with a
    // trailing slash.
    EXPECT_EQ(native_to_windows_path("/media/card", table), "E:\\");
    // Mounts match by whole folder names: cardigan merely starts with card, so the path falls to
    // C.
    EXPECT_EQ(native_to_windows_path("/media/cardigan/a", table), "C:\\media\\cardigan\\a");
    EXPECT_EQ(native_to_windows_path("/", table), "C:\\");
    // A relative path lies under no mount, not even the root one, so it gets no letter.
    EXPECT_EQ(native_to_windows_path("relative/a", table), std::nullopt);
    DriveTable unmounted;
    EXPECT_EQ(native_to_windows_path("/etc", unmounted), std::nullopt);
}

} // namespace
} // namespace quillmar::platform
