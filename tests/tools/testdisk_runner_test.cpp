/*
 * Tests the TestDisk runner with the real program listing a disk image and with scripts that hang
 * or fail. A run writes a command file and a log into the work folder and returns the log's path;
 * time limits, cancels, unknown drives and unusable folders come back as errors. No child process
 * may still be tracked after a test.
 */
#include "tools/testdisk_runner.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carving_task.h"
#include "tool_drives.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using quillmar::testing::read_text;
using quillmar::testing::TempDir;
using ::testing::HasSubstr;

const std::filesystem::path real_testdisk = "/usr/bin/testdisk";

class TestdiskRunnerTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    // The tests never create this folder, so the runner has to.
    std::string work() const { return m_dir.path() + "/work/tasks/t1"; }

    ToolDrives m_drives;
    TempDir m_dir;
};

TEST_F(TestdiskRunnerTest, ListsTheDiskImagesPartitionsIntoItsLogWithoutChangingTheDisk)
{
    // TestDisk opens its disk for writing although listing writes nothing, so it gets a copy of the shared image.
    const std::string disk = m_dir.path() + "/disk.img";
    std::filesystem::copy_file(m_drives.disk.image_path, disk);
    const std::string digest = file_sha256(disk);

    const auto start = std::chrono::steady_clock::now();
    const auto log = run_testdisk(real_testdisk, disk, work(), {});
    ASSERT_THAT(log, AppOk());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(*log, std::filesystem::path(work()) / "testdisk.log");
    // The command file names the log by its full path, which puts it in the work folder.
    EXPECT_EQ(read_text(work() + "/testdisk.cmd"), "log," + work() + "/testdisk.log\n");
    const std::string text = read_text(log->string());
    EXPECT_THAT(text, HasSubstr("Command line: TestDisk /log /cmd " + disk + " list"));
    EXPECT_THAT(text, HasSubstr("Partition table type: Intel"));
    EXPECT_EQ(file_sha256(disk), digest);
}

TEST_F(TestdiskRunnerTest, AHangingTestdiskIsEndedAtItsLimitOrOnCancel)
{
    // exec keeps the shell's process id, so the number written to the pid file is that of the
    // sleep itself. The file appears in the work folder because the tool is started there.
    const std::string hanging = write_script(m_dir, "fake/testdisk", "echo $$ > \"$PWD/pid\"; exec sleep 60");
    EXPECT_THAT(
        run_testdisk(hanging, m_drives.disk.image_path, work(), {}, 300ms, 20ms), AppErrorIs("testdisk timed out"));
    const int first = wait_for_number_in(work() + "/pid");
    // The tool's process id is also its group id, so this covers any children it had.
    EXPECT_TRUE(group_is_gone(first));

    std::atomic<int> asked { 0 };
    EXPECT_THAT(run_testdisk(
                    hanging, m_drives.disk.image_path, work(), [&] { return ++asked >= 3; }, 60s, 20ms),
        AppErrorIs("scan cancelled"));
}

TEST_F(TestdiskRunnerTest, AnyExitGivesTheLogPathAndBadInputsFailEarly)
{
    // The exit status is not treated as an error: even 3 yields the log path.
    const std::string failing = write_script(m_dir, "fake/testdisk", "exit 3");
    EXPECT_THAT(run_testdisk(failing, "\\\\.\\PhysicalDrive1", work(), {}), AppOk());
    // Disk 7 is not in the drive table, so the source is rejected.
    EXPECT_THAT(
        run_testdisk(failing, "\\\\.\\PhysicalDrive7", work(), {}).error().kind(), AppError::Kind::InvalidSource);
    // A regular file stands where a parent folder is needed, so the work folder cannot be made.
    m_dir.write_text("file", "x");
    EXPECT_THAT(run_testdisk(failing, "\\\\.\\PhysicalDrive1", m_dir.path() + "/file/work", {}).error().kind(),
        AppError::Kind::Io);
}

} // namespace
} // namespace quillmar::tools
