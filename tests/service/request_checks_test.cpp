/*
 * Pins down what the request checks accept, what they turn it into and the exact words of their
 * refusals. Each test walks a table of rows and names the current input with SCOPED_TRACE, so a
 * failure tells which row it was. Where refusal_of is used, a pass and a refusal become one string
 * comparison. destination_native_path is the exception: it is judged against a drive table, and
 * its refusals are matched by a fragment of the message.
 */
#include "service/request_checks.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quillmar::service {
namespace {

// "" when the check passes, else its message.
template <typename T> std::string refusal_of(const Checked<T>& checked)
{
    // error() is read only when there is no value, so this can be called on either outcome.
    return checked ? std::string() : checked.error();
}

TEST(RequestChecks, DriveLetters)
{
    struct Row {
        std::string text;
        std::optional<char> letter;
        std::string refusal;
    };
    // The letter comes out in upper case, and a colon with or without a backslash may follow it.
    // White space is dropped for the decision, but a refusal quotes the text as it came: " 1x"
    // gives two blanks after the colon. Text of white space alone counts as missing, not invalid,
    // and a letter outside ASCII is refused.
    const Row rows[] = {
        { "c", 'C', "" },
        { " c ", 'C', "" },
        { "C:", 'C', "" },
        { "c:\\", 'C', "" },
        { "\u3000e\u00a0", 'E', "" }, // Unicode white space around it
        { "1", std::nullopt, "invalid drive letter: 1" },
        { " 1x", std::nullopt, "invalid drive letter:  1x" },
        { "\xc3\xa9", std::nullopt, "invalid drive letter: \xc3\xa9" },
        { "", std::nullopt, "missing drive letter" },
        { " \t ", std::nullopt, "missing drive letter" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto letter = parse_drive_letter(row.text);
        EXPECT_EQ(refusal_of(letter), row.refusal);
        // Refused rows hold no letter and are settled by the message alone. The '?' makes an
        // unexpected refusal fail the comparison instead of reading a missing value.
        if (row.letter) {
            EXPECT_EQ(letter.value_or('?'), *row.letter);
        }
    }
}

TEST(RequestChecks, DevicePathForms)
{
    struct Row {
        std::string path;
        bool allowed;
    };
    // Escapes double the backslashes: the first row is the 6 bytes \\.\C: and the second lacks the
    // colon. The name PhysicalDrive matches in either case, but the prefix must be written with
    // backslashes, so //./C: is refused.
    const Row rows[] = {
        { "\\\\.\\C:", true },
        { "\\\\.\\C", false }, // 5 bytes
        { "C:", false },
        { "\\\\.\\physicaldrive0", true },
        { "\\\\.\\PhysicalDrive2", true },
        { "\\\\.\\Volume{1234-5678}", true },
        { "\\\\.\\HarddiskVolume3", false },
        { "//./C:", false },
        { "/dev/sda", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(refusal_of(check_device_path(row.path)), row.allowed ? "" : "device path not allowed: " + row.path);
    }
}

TEST(RequestChecks, ExportDestinations)
{
    struct Row {
        std::string destination;
        std::string refusal;
    };
    const Row rows[] = {
        { "/home/u/out/a.bin", "" },
        { "D:\\out\\a.bin", "" },
        { "d:/out/a.bin", "" },
        { "\\\\server\\share\\a.bin", "" },
        { "\\\\?\\D:\\out\\a.bin", "" },
        { "out\\a.bin", "export destination must be an absolute path" },
        { "C:file", "export destination must be an absolute path" },
        { "\\dir\\file", "export destination must be an absolute path" },
        { "", "export destination must be an absolute path" },
        { "\\\\.\\D:\\x", "export destination cannot be a device path" },
        { "C:\\PhysicalDrive\\x", "export destination cannot be a device path" },
        { "/home/u/volume{x}/a", "export destination cannot be a device path" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        EXPECT_EQ(refusal_of(check_export_destination(row.destination)), row.refusal);
    }
}

TEST(RequestChecks, DestinationsBecomeNativePaths)
{
    platform::DriveTable table;
    platform::DriveEntry mounted;
    mounted.letter = 'D';
    mounted.device = "/dev/null";
    // The closing slash must not be doubled in the result: D:\out\a.bin becomes /mnt/d/out/a.bin.
    mounted.mount_folder = "/mnt/d/";
    platform::DriveEntry unmounted;
    unmounted.letter = 'E';
    unmounted.device = "/images/e.img";
    table.drives = { mounted, unmounted };

    struct Row {
        std::string destination;
        std::string native; // empty when refused
        std::string refusal_part;
    };
    // In the third row the first ".." removes out and the second has nothing left to remove, so
    // the path stays inside the mount folder as /mnt/d/a.bin. E is in the table without a mount
    // folder and F is not in it, which gives two different refusals.
    const Row rows[] = {
        { "/home/u/a.bin", "/home/u/a.bin", "" },
        { "D:\\out\\a.bin", "/mnt/d/out/a.bin", "" },
        { "\\\\?\\D:\\out\\..\\..\\a.bin", "/mnt/d/a.bin", "" },
        { "E:\\a.bin", "", "is not mounted" },
        { "F:\\a.bin", "", "no drive F:" },
        { "\\\\server\\share\\a.bin", "", "leads to no folder here" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        const auto native = destination_native_path(row.destination, table);
        if (row.native.empty()) {
            ASSERT_FALSE(native.has_value());
            EXPECT_NE(native.error().find(row.refusal_part), std::string::npos) << native.error();
        } else {
            ASSERT_TRUE(native.has_value()) << native.error();
            EXPECT_EQ(native->string(), row.native);
        }
    }
}

TEST(RequestChecks, IcatFileSystemNames)
{
    struct Row {
        std::string fs;
        std::string normalized;
        std::string refusal;
    };
    // Names are trimmed and put in lower case before they are looked up, and the refusal quotes
    // that form: " FAT32 " is reported as fat32.
    const Row rows[] = {
        { " NTFS ", "ntfs", "" },
        { "fat", "fat", "" },
        { "ExFat", "exfat", "" },
        { "ext4", "", "unsupported icat fs type: ext4" },
        { " FAT32 ", "", "unsupported icat fs type: fat32" },
        { "", "", "unsupported icat fs type: " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fs);
        const auto fs = normalize_icat_fs(row.fs);
        EXPECT_EQ(refusal_of(fs), row.refusal);
        if (fs) {
            EXPECT_EQ(*fs, row.normalized);
        }
    }
}

TEST(RequestChecks, InodesAreAddressesOfAtMost128Bytes)
{
    struct Row {
        std::string inode;
        bool accepted;
    };
    // An address is groups of digits joined by single dashes, with a digit at both ends. The limit
    // counts bytes, not the value: 128 sevens pass and 129 do not. Unlike the file system names,
    // nothing is trimmed, so " 70" is refused.
    const Row rows[] = {
        { "70", true },
        { "128-1-3", true },
        { std::string(128, '7'), true },
        { std::string(129, '7'), false },
        { "", false },
        { "   ", false },
        { " 70", false },
        { "-h", false },
        { "--help", false },
        { "5-", false },
        { "5--3", false },
        { "-5", false },
        { "5 6", false },
        { "0x10", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.inode);
        EXPECT_EQ(refusal_of(check_inode(row.inode)), row.accepted ? "" : "invalid inode");
    }
}

} // namespace
} // namespace quillmar::service
