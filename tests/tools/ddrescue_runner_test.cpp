/*
 * Drives run_ddrescue with the real tool on a fixture disk and then with shell scripts in its
 * place, and checks the image, the progress messages and the error texts that come back. The
 * image() helper puts image and map into a task folder below a temporary directory; the refusal
 * test calls run_ddrescue directly to pass other paths. A script that touches a marker file shows
 * whether a refused call started a process at all. After each test the registry of child processes
 * must be empty.
 */
#include "tools/ddrescue_runner.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carving_task.h"
#include "core/sha256.h"
#include "tool_drives.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using quillmar::testing::read_text;
using quillmar::testing::RecordingProgress;
using quillmar::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::filesystem::path real_ddrescue = "/usr/bin/ddrescue";

class DdrescueRunnerTest : public ::testing::Test {
protected:
    // Runs after a failed test too. A run must therefore take its child off the registry however
    // it ends: success, error exit or cancel.
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    /// Images source into {name}.img with the map {name}.map in the task folder.
    AppResult<void> image(const DdrescueRunner& runner, std::string_view source, const std::string& name = "disk")
    {
        // The helper creates no folder, so the run itself has to make the task folder before the
        // tool can write there.
        return run_ddrescue(runner, source, task() / (name + ".img"), task() / (name + ".map"), task(), m_progress);
    }
    // Two levels deep, so that "../escape.img" seen from here would still land inside the
    // temporary directory.
    std::filesystem::path task() const { return std::filesystem::path(m_dir.path()) / "tasks" / "t1"; }

    ToolDrives m_drives;
    TempDir m_dir;
    RecordingProgress m_progress;
};

TEST_F(DdrescueRunnerTest, CopiesTheDiskByteForByteIntoTheTaskFolder)
{
    // Taken before the run and compared twice: with the finished image, and with the source
    // afterwards, which imaging must leave unchanged.
    const std::string digest = file_sha256(m_drives.disk.image_path);
    ASSERT_THAT(image({ real_ddrescue, {} }, "\\\\.\\PhysicalDrive1"), AppOk());
    EXPECT_EQ(file_sha256((task() / "disk.img").string()), digest);
    EXPECT_TRUE(std::filesystem::is_regular_file(task() / "disk.map"));
    EXPECT_THAT(m_progress.texts(), ElementsAre("Starting ddrescue\u2026", "ddrescue completed"));
    EXPECT_THAT(m_progress.fractions(), ElementsAre(0.88, 0.94));
    EXPECT_EQ(file_sha256(m_drives.disk.image_path), digest);

    // A partition inside the disk image is imaged from its own window.
    const auto& partition = m_drives.disk.partitions.at(0);
    const std::string whole = read_text(m_drives.disk.image_path);
    // The expected bytes are cut out of the disk image by the partition's own offset and length,
    // so an image that starts at the disk's first byte or runs past the partition gives another
    // digest.
    const std::string window = whole.substr(partition.offset, partition.bytes);
    ASSERT_THAT(image({ real_ddrescue, {} }, "F:\\", "partition"), AppOk());
    EXPECT_EQ(file_sha256((task() / "partition.img").string()),
        core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(window.data()), window.size())));
}

TEST_F(DdrescueRunnerTest, ExitCodesAndCancelRequests)
{
    const std::string failing = write_script(m_dir, "fake/failing", "exit 2");
    EXPECT_THAT(image({ failing, {} }, "\\\\.\\PhysicalDrive1"), AppErrorIs("ddrescue exited with Some(2)"));
    EXPECT_THAT(m_progress.texts(), ElementsAre("Starting ddrescue\u2026"));

    // exec replaces the shell with sleep under the same process id, so the number in the pid file
    // belongs to the process that has to be gone after the cancel. $PWD is the task folder, where
    // the test looks for that file.
    const std::string hanging = write_script(m_dir, "fake/hanging", "echo $$ > \"$PWD/pid\"; exec sleep 60");
    std::atomic<int> asked { 0 };
    const auto start = std::chrono::steady_clock::now();
    // The check answers false twice and true at the third call, so the cancel comes while the
    // script sleeps.
    EXPECT_THAT(
        image({ hanging, [&] { return ++asked >= 3; }, 20ms }, "\\\\.\\PhysicalDrive1"), AppErrorIs("scan cancelled"));
    // The bound lies far below the script's 60 seconds, so a run that merely waited for the sleep
    // to end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(group_is_gone(wait_for_number_in((task() / "pid").string())));

    // A cancel request that comes while a clean run ends still counts.
    const std::string clean = write_script(m_dir, "fake/clean", "exit 0");
    EXPECT_THAT(image({ clean, [] { return true; }, 20ms }, "\\\\.\\PhysicalDrive1"), AppErrorIs("scan cancelled"));
}

TEST_F(DdrescueRunnerTest, WritesOnlyRegularFilesInsideTheTaskFolder)
{
    const std::string recording = write_script(m_dir, "fake/ddrescue", "touch \"" + m_dir.path() + "/ran\"");
    TempDir elsewhere;
    std::filesystem::create_directories(task());
    // The link's target does not exist. A tool that followed the link would create the file
    // outside the task folder, which the check on target.img would reveal.
    std::filesystem::create_symlink(elsewhere.path() + "/target.img", task() / "link.img");
    std::filesystem::create_directories(task() / "folder.img");
    const std::string refused_images[]
        = { "/dev/null", elsewhere.path() + "/disk.img", (task() / "../escape.img").string(),
              (task() / "link.img").string(), (task() / "folder.img").string(), task().string() };
    for (const auto& refused : refused_images) {
        SCOPED_TRACE(refused);
        const auto result = run_ddrescue(
            { recording, {} }, "\\\\.\\PhysicalDrive1", refused, task() / "disk.map", task(), m_progress);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(fmt_app_error(result.error()), StartsWith("ddrescue image "));
    }
    // Here the image path is acceptable and only the map is not, so the map must pass the same
    // kind of check before the tool starts.
    EXPECT_FALSE(
        run_ddrescue({ recording, {} }, "\\\\.\\PhysicalDrive1", task() / "disk.img", "/dev/null", task(), m_progress)
            .has_value());
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/ran"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() + "/target.img"));
    // The refusals come before the "Starting" message, so a caller sees no progress for a run that
    // did not begin.
    EXPECT_TRUE(m_progress.messages.empty());
}

TEST_F(DdrescueRunnerTest, RefusesASourceLargerThanTheFreeSpace)
{
    const std::string huge = m_dir.path() + "/huge.img";
    constexpr std::uint64_t huge_bytes = std::uint64_t { 15 } << 40;
    {
        // The inner block closes the stream, because resize_file needs a file that already exists.
        std::ofstream create(huge);
    }
    std::error_code error;
    // Growing the file writes no data, so on a file system with sparse files its 15 TiB take up
    // almost no room. The error_code overload turns a file system's refusal into a skip instead of
    // an exception.
    std::filesystem::resize_file(huge, huge_bytes, error);
    if (error || std::filesystem::space(m_dir.path()).available >= huge_bytes)
        GTEST_SKIP() << "no sparse source larger than the free space can be made here";
    const std::string recording = write_script(m_dir, "fake/ddrescue", "touch \"" + m_dir.path() + "/ran\"");
    const auto result = image({ recording, {} }, huge);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(fmt_app_error(result.error()), HasSubstr("not enough free space for the ddrescue image of " + huge));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/ran"));
}

} // namespace
} // namespace quillmar::tools
