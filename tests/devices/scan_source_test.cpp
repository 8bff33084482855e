/*
 * Checks how the text a user gives as a scan source is read, validated and turned into a device.
 * The first tests work on the text alone: letters, roots and image names. The fixture tests then
 * use the drive table and real folders, since validation depends on which letters exist and
 * whether they have a mount folder. The last test goes from an ordinary path through its mount
 * folder to the letter, and from there to the physical disk or its refusal.
 */
#include "devices/scan_source.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "devices/drive_fixture.h"

namespace quillmar::devices {
namespace {

using testing_support::DriveTableTest;

TEST(ScanSource, LettersRootsAndImageNames)
{
    struct LetterRow {
        const char* path;
        std::optional<char> letter;
    };
    // Blanks around the path are ignored, but the colon is required in the device form as well.
    // The letter must be ASCII: the last row is a two-byte UTF-8 letter before a colon.
    const LetterRow letters[] = {
        { "  d:\\data ", 'D' },
        { "\\\\.\\e:", 'E' },
        { "\\\\.\\E", std::nullopt },
        { "\\\\.\\", std::nullopt },
        { "\\\\.\\PhysicalDrive0", std::nullopt },
        { "1:", std::nullopt },
        { "D", std::nullopt },
        { "", std::nullopt },
        { "\xc3\xa9:", std::nullopt },
    };
    for (const auto& row : letters) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(drive_letter_of_path(row.path), row.letter);
    }

    // A bare letter is raised to upper case and given its backslash. A longer path gains the
    // backslash but keeps its case, and device paths and empty text pass unchanged.
    EXPECT_EQ(normalize_volume_root("e:"), "E:\\");
    EXPECT_EQ(normalize_volume_root(" e:\\x "), "e:\\x\\");
    EXPECT_EQ(normalize_volume_root("E:\\"), "E:\\");
    EXPECT_EQ(normalize_volume_root("\\\\.\\E:"), "\\\\.\\E:");
    EXPECT_EQ(normalize_volume_root(""), "");

    const auto device = volume_source_of_path("\\\\.\\f:");
    ASSERT_TRUE(device.has_value());
    // The root and letter are in upper case, while a device path that was given keeps its
    // spelling. For an ordinary path the device path is built from the letter.
    EXPECT_EQ(device->root, "F:\\");
    EXPECT_EQ(device->device_path, "\\\\.\\f:");
    EXPECT_EQ(device->letter, 'F');
    EXPECT_EQ(volume_source_of_path("F:\\photos")->device_path, "\\\\.\\F:");
    EXPECT_EQ(volume_source_of_path("/tmp"), std::nullopt);

    // The ending of the last path component decides, in either case. A name that is nothing but an
    // ending does not count, nor does one on a parent folder.
    for (const char* image : { "disk.IMG", "a.b.dd", "C:\\x\\disk.vhdx", "/srv/disk.iso" })
        EXPECT_TRUE(is_disk_image_path(image)) << image;
    for (const char* other : { "disk.img.bak", ".iso", "disk", "C:\\x.img\\disk" })
        EXPECT_FALSE(is_disk_image_path(other)) << other;
}

TEST(FolderDriveRoot, TrailingSeparatorsAndBlanksStillNameTheRoot)
{
    // Trailing separators may be dropped, but a real component after them means a folder inside
    // the drive and not its root.
    const struct {
        const char* folder;
        std::optional<char> letter;
    } rows[] = {
        { "E:\\", 'E' },
        { "E:/", 'E' },
        { " E: ", 'E' },
        { "e:", 'E' },
        { "E:\\\\", 'E' },
        { "E://", 'E' },
        // The '/' goes first, then the '\'s are already passed: "E:\" is three bytes.
        { "E:\\/", std::nullopt },
        { "E:\\Data", std::nullopt },
        { "E", std::nullopt },
        { "1:\\", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(folder_drive_root(row.folder), row.letter);
    }
}

TEST_F(DriveTableTest, ValidationPassesAndRefusesPerKind)
{
    const std::string d = images->dir.path();
    // One byte is enough for a valid image source: the rows below show that validation looks at
    // the file's presence and ending, not at its content.
    images->dir.write_text("loose/disk.img", "x");
    images->dir.write_text("loose/notes.txt", "x");
    struct Row {
        ScanSourceKind kind;
        std::string source;
        // Empty when the source must pass.
        std::optional<std::string> error; // the display text
    };
    const std::string browse_image = "; check the path or choose the image file with Browse";
    const std::string browse_folder = "; check the path or choose the folder with Browse";
    const std::string choose_drive = "; choose a disk or drive from the list";
    // Device sources are checked by form, so disk 3 passes although the table has no such disk.
    // They are also taken literally: the leading blank in " C:" is refused, while the folder
    // source " h:/ " is accepted. Volume sources go by their root, so the file `d:\readme.txt`
    // passes because D: is accessible. In the refusals the source keeps the user's spelling, but a
    // letter named in the reason is upper case.
    const Row rows[] = {
        { ScanSourceKind::Device, "", "invalid source: no device selected" + choose_drive },
        { ScanSourceKind::Device, "\\\\.\\PhysicalDrive3", std::nullopt },
        { ScanSourceKind::Device, "C:", std::nullopt },
        { ScanSourceKind::Device, "c:\\", std::nullopt },
        { ScanSourceKind::Device, "D:\\\\", std::nullopt },
        { ScanSourceKind::Device, "C", "invalid source: expected device path or drive letter, got: C" + choose_drive },
        { ScanSourceKind::Device, "C:\\Windows",
            "invalid source: expected device path or drive letter, got: C:\\Windows" + choose_drive },
        { ScanSourceKind::Device,
            " C:", "invalid source: expected device path or drive letter, got:  C:" + choose_drive },
        { ScanSourceKind::Image, d + "/loose/disk.img", std::nullopt },
        { ScanSourceKind::Image, images->fat32, std::nullopt },
        { ScanSourceKind::Image, d + "/loose/notes.txt",
            "invalid source: unsupported image format: " + d
                + "/loose/notes.txt; choose a disk image file (.img, .raw, .dd, .iso, .vhd, .vhdx, .vmdk or .dmg)" },
        { ScanSourceKind::Image, d + "/none.img",
            "invalid source: image file not found: " + d + "/none.img" + browse_image },
        { ScanSourceKind::Folder, d + "/loose", std::nullopt },
        { ScanSourceKind::Folder, "C:\\etc", std::nullopt },
        { ScanSourceKind::Folder, "C:\\", std::nullopt },
        { ScanSourceKind::Folder, "C:\\nothing", "invalid source: folder does not exist: C:\\nothing" + browse_folder },
        { ScanSourceKind::Folder, "Q:\\", "invalid source: folder does not exist: Q:\\" + browse_folder },
        // Letters without a mount folder: the root is their volume, a folder below it cannot be listed.
        { ScanSourceKind::Folder, "H:\\", std::nullopt },
        { ScanSourceKind::Folder, " h:/ ", std::nullopt },
        { ScanSourceKind::Folder, "H:\\Data",
            "invalid source: H:\\Data cannot be listed: H: has no mount folder; scan the drive instead" },
        { ScanSourceKind::Folder, "e:\\DCIM\\",
            "invalid source: e:\\DCIM\\ cannot be listed: E: has no mount folder; scan the drive instead" },
        { ScanSourceKind::Volume, "D:", std::nullopt },
        { ScanSourceKind::Volume, "\\\\.\\e:", std::nullopt }, // an image letter without a mount folder
        { ScanSourceKind::Volume, "d:\\readme.txt", std::nullopt },
        { ScanSourceKind::Volume, "Q:\\x", "invalid source: volume not accessible: Q:\\x (mount Q:\\)" + choose_drive },
        { ScanSourceKind::Volume, d + "/missing",
            "invalid source: volume not accessible: " + d + "/missing (mount " + d + "/missing)" + choose_drive },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const auto result = validate_scan_source(row.kind, row.source);
        if (!row.error) {
            // The message after `<<` is evaluated when the check fails, so `error()` is not read
            // from a successful result.
            EXPECT_TRUE(result.has_value()) << foundation::fmt_app_error(result.error());
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), foundation::AppError::Kind::InvalidSource);
        EXPECT_EQ(foundation::fmt_app_error(result.error()), *row.error);
    }
    EXPECT_EQ(scan_source_kind_of("device"), ScanSourceKind::Device);
    // A word that names none of the kinds falls back to a volume.
    EXPECT_EQ(scan_source_kind_of("carve"), ScanSourceKind::Volume);
}

TEST_F(DriveTableTest, PathsFindTheirLetterThroughTheMountFolders)
{
    const std::string d = images->dir.path();
    // The `..` is resolved before the path is compared with the mount folders.
    EXPECT_EQ(drive_letter_of_path_canonical(d + "/croot/etc/../etc/hostname"), 'C');
    EXPECT_EQ(drive_letter_of_path_canonical(d + "/droot"), 'D');
    // Lying below a mount folder is not enough; the path must exist to get a letter.
    EXPECT_EQ(drive_letter_of_path_canonical(d + "/droot/missing"), std::nullopt);
    EXPECT_EQ(drive_letter_of_path_canonical("/proc"), std::nullopt); // lies in no registered volume

    const auto cwd = std::filesystem::current_path();
    // A relative path is taken from the current directory, which belongs to the whole process. It
    // is put back below, and the check between is an `EXPECT` so that a failure still reaches that
    // line.
    std::filesystem::current_path(d + "/croot");
    EXPECT_EQ(drive_letter_of_path_canonical("etc"), 'C');
    std::filesystem::current_path(cwd);

    const auto source = resolve_scan_device_of_path(d + "/croot/etc");
    ASSERT_TRUE(source.has_value());
    // The system disk is refused for a folder path just as for the letter C: itself.
    EXPECT_EQ(source->path, "BLOCKED_SYSTEM_DISK_0");
    EXPECT_EQ(resolve_scan_device("\\\\.\\G:").path, "\\\\.\\PhysicalDrive1");
    // A path that already names a physical disk is returned as written, with its lower case and no
    // partition, although the table has no disk 4.
    EXPECT_EQ(resolve_scan_device("\\\\.\\physicaldrive4").path, "\\\\.\\physicaldrive4");
    EXPECT_EQ(resolve_scan_device("\\\\.\\physicaldrive4").partition, std::nullopt);
}

} // namespace
} // namespace quillmar::devices
