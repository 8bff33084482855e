/*
 * Opens disk images through Windows-style device names and checks sizes, contents and error kinds.
 * The fixture builds a FAT32 volume and a partitioned disk, writes a JSON table that gives them
 * letters, and points QUILLMAR_DRIVES at it; each open then finds its image through that table.
 * Later tests swap the table for another, a broken or a world-writable one and look at
 * current_drive_table for the refusals. The last test runs this program again as an unprivileged
 * user.
 */
#include "platform/raw_device.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/test_images.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

using core::ErrorCode;
using testing::IsError;

// Reads the expected bytes straight from the image, past the code under test. A short read leaves
// zeros at the end of the result.
std::vector<std::uint8_t> file_bytes(const std::string& path, std::uint64_t offset, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

class RawDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = testing::make_volume_image(dir.path() + "/card.img", testing::ImageFs::Fat32, 34);
        const auto ntfs = testing::make_volume_image(dir.path() + "/ntfs.img", testing::ImageFs::Ntfs, 8);
        disk = dir.path() + "/disk.img";
        // Byte offsets of the partitions within the disk image, used below to find the same bytes
        // in the file.
        starts = testing::make_disk_image(disk, { ntfs }, { 0x07 });
        const std::string drives = dir.write_text("drives.json",
            R"({"auto": false,
            "drives": [{"letter": "E", "device": ")"
                + card + R"("}],
            "disks": [{"number": 1, "device": ")"
                + disk + R"(", "letters": ["F"]}]})");
        // Must come after the images and the table are written, as the table names their paths.
        env.set("QUILLMAR_DRIVES", drives);
    }

    testing::TempDir dir;
    testing::ScopedEnv env;
    std::string card;
    std::string disk;
    std::vector<std::uint64_t> starts;
};

TEST_F(RawDevice, ReadsAnImageRegisteredInDrivesJsonThroughItsLetter)
{
    // Once the escapes are resolved the name reads \\.\E: as on Windows.
    auto handle = open_device_read_only("\\\\.\\E:");
    ASSERT_TRUE(handle.has_value()) << handle.error().message;
    EXPECT_EQ(handle->size_bytes(), 34u << 20);
    auto boot = handle->read_vector_at(0, 512);
    ASSERT_TRUE(boot.has_value());
    EXPECT_EQ(*boot, file_bytes(card, 0, 512));
    // A lower-case letter finds the same drive.
    EXPECT_EQ(*device_length("\\\\.\\e:"), 34u << 20);
}

TEST_F(RawDevice, APartitionLetterSeesOnlyItsWindow)
{
    auto volume = open_device_read_only("\\\\.\\F:");
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    EXPECT_EQ(volume->size_bytes(), 8u << 20);
    auto boot = volume->read_vector_at(0, 512);
    ASSERT_TRUE(boot.has_value());
    // Offset 0 of the volume is offset starts[0] of the disk.
    EXPECT_EQ(*boot, file_bytes(disk, starts[0], 512));
    std::array<std::uint8_t, 16> past {};
    // Reading right at the end of the window gives zero bytes, not an error.
    EXPECT_EQ(*volume->read_at(8u << 20, past), 0u);

    auto whole = open_device_read_only("\\\\.\\PhysicalDrive1");
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    // The disk ends with its only partition, so its size is the partition's start plus 8 MiB.
    EXPECT_EQ(whole->size_bytes(), starts[0] + (8u << 20));
}

TEST_F(RawDevice, ErrorsKeepTheirKinds)
{
    EXPECT_THAT(open_device_read_only("\\\\.\\Q:"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(open_device_read_only("\\\\.\\PhysicalDrive9"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(open_device_read_only("\\\\.\\nonsense"), IsError(ErrorCode::InvalidArgument));
    // A plain path is accepted as well as a device name, and fails by its own kind: missing here,
    // a folder in the next line.
    EXPECT_THAT(open_device_read_only(dir.path() + "/missing.img"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(open_device_read_only(dir.path()), IsError(ErrorCode::InvalidArgument));
}

TEST_F(RawDevice, AChangedTableIsReadAgain)
{
    // This open makes sure that the first table has been in use before the variable changes.
    ASSERT_TRUE(open_device_read_only("\\\\.\\E:").has_value());
    const std::string other
        = dir.write_text("other.json", R"({"auto": false, "drives": [{"letter": "K", "device": ")" + card + R"("}]})");
    env.set("QUILLMAR_DRIVES", other);
    EXPECT_THAT(open_device_read_only("\\\\.\\E:"), IsError(ErrorCode::NotFound));
    EXPECT_TRUE(open_device_read_only("\\\\.\\K:").has_value());

    // A file that cannot be read as JSON leaves only discovery, which finds nothing here, and says why.
    DiscoverySources none;
    // The command false prints nothing and fails, so drives of the machine running the test cannot
    // slip in.
    none.lsblk_command = { "false" };
    set_discovery_sources(none);
    const std::string broken = dir.write_text("broken.json", "{\"drives\": [");
    env.set("QUILLMAR_DRIVES", broken);
    EXPECT_THAT(open_device_read_only("\\\\.\\K:"), IsError(ErrorCode::NotFound));
    const auto table = current_drive_table();
    // The sources are put back before the assertions, since a failing ASSERT leaves the test at
    // once and would pass the override on to later tests.
    set_discovery_sources(std::nullopt);
    ASSERT_EQ(table->refusals.size(), 1u);
    EXPECT_EQ(table->refusals[0].entry, broken);
}

TEST_F(RawDevice, ATableOthersMayChangeIsIgnored)
{
    // A root process must not take devices from a file anyone could have written.
    DiscoverySources none;
    none.lsblk_command = { "false" };
    set_discovery_sources(none);
    const std::string open_table
        = dir.write_text("open.json", R"({"auto": false, "drives": [{"letter": "K", "device": ")" + card + R"("}]})");
    std::filesystem::permissions(open_table, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    env.set("QUILLMAR_DRIVES", open_table);
    const auto table = current_drive_table();
    set_discovery_sources(std::nullopt);
    // Without root the table is taken as it is and K is found, which leaves no refusal to check.
    if (table->refusals.empty() && table->find_letter('K'))
        GTEST_SKIP() << "only a root process refuses such a table";
    EXPECT_EQ(table->find_letter('K'), nullptr);
    ASSERT_EQ(table->refusals.size(), 1u);
    EXPECT_EQ(table->refusals[0].text(), open_table + ": not owned by root, or writable by others; ignored");
}

} // namespace
} // namespace quillmar::platform

namespace quillmar::platform {
namespace {

// Root is denied nothing, so the denial is shown by this test program run again without privileges.
TEST(RawDeviceDenied, AnOpenTheSystemRefusesIsAccessDenied)
{
    // Set only for the second run, which does the one check and returns before it could start a
    // further run.
    if (const char* target = std::getenv("QUILLMAR_DENIED_TARGET")) {
        EXPECT_THAT(open_device_read_only(target), IsError(ErrorCode::AccessDenied));
        return;
    }
    testing::TempDir dir; // mode 0700: nobody else may enter it
    const std::string secret = dir.write_text("secret.img", "x");
    testing::ScopedEnv env;
    env.set("QUILLMAR_DENIED_TARGET", secret);
    ChildCommand command;
    command.program = "setpriv";
    // The link is resolved here because /proc/self/exe, handed on as it is, would mean setpriv
    // itself by the time it is used. The filter limits the second run to this test.
    command.arguments = { "--reuid=65534", "--regid=65534", "--clear-groups", "--",
        std::filesystem::read_symlink("/proc/self/exe").string(),
        "--gtest_filter=RawDeviceDenied.AnOpenTheSystemRefusesIsAccessDenied" };
    command.standard_error = ChildOutput::Capture;
    auto run = run_captured(command, ChildClock::now() + std::chrono::seconds(60));
    // Skips only if the command could not be run or setpriv itself complained. A failed check in
    // the second run also gives a non-zero exit code, but must reach the expectation below.
    if (!run
        || (run->exit.exit_code && *run->exit.exit_code != 0
            && run->standard_error.find("setpriv") != std::string::npos))
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(run->exit.succeeded()) << run->standard_output << run->standard_error;
}

} // namespace
} // namespace quillmar::platform
