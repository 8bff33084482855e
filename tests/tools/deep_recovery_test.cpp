#include "tools/deep_recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carving_task.h"
#include "support/log_capture.h"
#include "tool_drives.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using quillmar::testing::LogCapture;
using quillmar::testing::read_lines;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::filesystem::path real_photorec = "/usr/bin/photorec";
// The fourth value is the stall limit: a run that has produced something and then adds nothing for
// 300 ms is ended. Scripts that sleep for a second or longer are therefore well past it.
const PhotorecTiming quick { 20ms, 100ms, 100ms, 300ms, 20ms };
// The real tool pauses between files for as long as a loaded machine makes it; its run is no stall test.
const PhotorecTiming patient { 20ms, 100ms, 100ms, 60'000ms, 20ms };
// Log lines are compared whole, as level, this prefix and message, so a change to one of the three
// breaks the tests.
constexpr std::string_view orchestrator = "vesko_lib::engine::orchestrator: ";

class DeepRecoveryTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    AppResult<void> run(const std::string& photorec, std::string_view target, const CancelCheck& cancel = {},
        const PhotorecTiming& timing = quick, CarveSpace space = CarveSpace::Whole)
    {
        // Each call takes a fresh context from the task, which is what lets one test start two
        // searches in a row. It is a named variable because the search works on it while it runs.
        DeepSearchProgress context = m_task.context();
        return run_deep_recovery(photorec, target, m_task.output_base(), space, context, cancel, timing);
    }
    // The order of the lines is the order of the starts, so this shows both which partitions were
    // tried and where the walk stopped.
    std::vector<std::string> partitions_run() const { return read_lines(m_task.folder.path() + "/partitions.txt"); }

    ToolDrives m_drives;
    CarvingTask m_task;
    LogCapture m_log;
};

TEST_F(DeepRecoveryTest, ATargetThatIsNoPhysicalDriveRunsPartitionsOneToFour)
{
    // Exit code 0 without a file counts as completed but not as a success, so the walk goes
    // through all four partitions and then reports that nothing was found.
    const std::string photorec = fake_photorec(m_task.folder, "exit 0");
    EXPECT_THAT(run(photorec, m_drives.fat32.image_path), AppErrorIs("Deep recovery found no importable files"));
    EXPECT_THAT(partitions_run(), ElementsAre("1", "2", "3", "4"));
    const auto lines = m_log.lines();
    EXPECT_THAT(lines,
        Contains(
            std::string("WARN ") + std::string(orchestrator) + "Not a physical drive path, using fallback partitions"));
    // Fallback partitions are bare numbers with no drive table behind them, hence None for file
    // system and letter and a size of 0.
    EXPECT_THAT(lines,
        Contains(std::string("INFO ") + std::string(orchestrator)
            + "=== Partition 2/4: #2 (fs=None, letter=None, size=0MB) ==="));
    EXPECT_THAT(
        lines, Contains(std::string("INFO ") + std::string(orchestrator) + "Partition 4 completed but no files"));
}

TEST_F(DeepRecoveryTest, EveryPartitionsRunCarvesTheSpaceAskedFor)
{
    // The sixth argument is PhotoRec's command text. It is appended with >> because the four runs
    // share the file, and one overwritten line would hide a run that carved the wrong space.
    const std::string photorec
        = fake_photorec(m_task.folder, "echo \"$6\" >> \"$(dirname \"$base\")/arguments.txt\"\nexit 0");
    EXPECT_THAT(
        run(photorec, "\\\\.\\E:", {}, quick, CarveSpace::Free), AppErrorIs("Deep recovery found no importable files"));
    EXPECT_THAT(read_lines(m_task.folder.path() + "/arguments.txt"),
        ElementsAre("1,options,freespace,search", "2,options,freespace,search", "3,options,freespace,search",
            "4,options,freespace,search"));
}

TEST_F(DeepRecoveryTest, StopsAtTheFirstPartitionThatProducesFiles)
{
    // For other partitions the test in brackets fails and the script simply goes on to exit 0 with
    // no file, so partition 1 is empty and partition 2 is the first with a result.
    const std::string photorec
        = fake_photorec(m_task.folder, "[ \"$part\" = 2 ] && printf carved > \"$out/f0001.jpg\"\nexit 0");
    EXPECT_THAT(run(photorec, "\\\\.\\E:"), AppOk());
    EXPECT_THAT(partitions_run(), ElementsAre("1", "2"));
    EXPECT_THAT(
        m_log.lines(), Contains(std::string("INFO ") + std::string(orchestrator) + "Partition 2 produced files"));
}

TEST_F(DeepRecoveryTest, AStalledPartitionIsEndedAndTheNextOneRuns)
{
    // Partition 1 writes its file first and then hangs. The file is what arms the watchdog, so the
    // 300 ms without growth count as a stall.
    const std::string photorec = fake_photorec(
        m_task.folder, "printf carved > \"$out/f$part.jpg\"\n[ \"$part\" = 1 ] && exec sleep 60\nexit 0");
    EXPECT_THAT(run(photorec, "\\\\.\\E:"), AppOk());
    // Partition 1 did carve a file, yet a stalled run does not end the walk: partition 2 still
    // runs and finishes it.
    EXPECT_THAT(partitions_run(), ElementsAre("1", "2"));
    const auto lines = m_log.lines();
    // Only the start of the message is matched, since the measured time that follows varies
    // between runs.
    EXPECT_THAT(lines, Contains(HasSubstr("Stall detected: no new files/bytes for ")));
    EXPECT_THAT(
        lines, Contains(std::string("WARN ") + std::string(orchestrator) + "Partition 1 stalled, moving to next"));
}

TEST_F(DeepRecoveryTest, FailuresMoveOnAndTheLastOneIsReported)
{
    const std::string photorec = fake_photorec(m_task.folder, "echo \"no partition $part\" >&2; exit 1");
    // Each failure is logged with its own stderr text, but the caller receives the last one, from
    // partition 4.
    EXPECT_THAT(run(photorec, "\\\\.\\E:"), AppErrorIs("PhotoRec exited with Some(1): no partition 4"));
    EXPECT_THAT(partitions_run(), ElementsAre("1", "2", "3", "4"));
    EXPECT_THAT(m_log.lines(),
        Contains(
            std::string("WARN ") + std::string(orchestrator) + "PhotoRec exit code: Some(1), stderr: no partition 1"));
    EXPECT_THAT(m_log.lines(),
        Contains(std::string("ERROR ") + std::string(orchestrator)
            + "Partition 3 failed: PhotoRec exited with Some(1): no partition 3"));

    // A tool that cannot be started takes a different path from one that exits with an error, and
    // its message has to say so.
    const auto missing = run(m_task.folder.path() + "/missing/photorec", "\\\\.\\E:");
    ASSERT_FALSE(missing.has_value());
    EXPECT_THAT(fmt_app_error(missing.error()), HasSubstr("spawn failed: "));
}

TEST_F(DeepRecoveryTest, OtherFilesOfTheWorkingFolderNeitherCountNorArmTheWatchdog)
{
    // Three things that were there before the run: another step's image, a metadata file and a
    // result folder of an earlier search. If one of them counted, the walk would stop at partition
    // 1 with a false success.
    m_task.folder.write_text("volume_mirror/volume.img", std::string(8192, 'v'));
    m_task.folder.write_text("meta.json", "{}");
    m_task.folder.write_text("01_raw_photorec.1/f0001.jpg", "an earlier run's result");
    // A file at the output base itself is cleared before each run.
    m_task.folder.write_text("01_raw_photorec", "in the way");
    // Partition 1 stays silent for a second, over three times the stall limit. Since it has carved
    // nothing, the watchdog is not armed and must let it finish.
    const std::string photorec = fake_photorec(m_task.folder, "[ \"$part\" = 1 ] && sleep 1\nexit 0");
    EXPECT_THAT(run(photorec, "\\\\.\\E:"), AppErrorIs("Deep recovery found no importable files"));
    EXPECT_THAT(partitions_run(), ElementsAre("1", "2", "3", "4"));
    EXPECT_THAT(m_log.lines(), Not(Contains(HasSubstr("Stall detected"))));
    EXPECT_FALSE(std::filesystem::exists(m_task.output_base()));
    // Clearing is limited to the output base itself; its neighbours in the working folder have to
    // survive.
    EXPECT_TRUE(std::filesystem::exists(m_task.folder.path() + "/volume_mirror/volume.img"));
}

TEST_F(DeepRecoveryTest, ACancelRequestEndsTheRunningPartition)
{
    const std::string photorec = fake_photorec(m_task.folder, "exec sleep 60");
    std::atomic<int> asked { 0 };
    const auto start = std::chrono::steady_clock::now();
    // The fifth call of the check is the first to answer true. A cancel is no partition failure,
    // so partition 2 must not be started afterwards.
    EXPECT_THAT(run(photorec, "\\\\.\\E:", [&] { return ++asked >= 5; }), AppErrorIs("scan cancelled"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_THAT(partitions_run(), ElementsAre("1"));
}

TEST_F(DeepRecoveryTest, RealPhotorecTakesTheDisksPartitionsFromTheDriveTable)
{
    const std::string source_digest = file_sha256(m_drives.disk.image_path);
    // The patient timing allows 60 seconds without growth, because a false stall would send the
    // walk on to partition 2 and break the checks below.
    EXPECT_THAT(run(real_photorec.string(), "\\\\.\\PhysicalDrive1", {}, patient), AppOk());
    const auto lines = m_log.lines();
    EXPECT_THAT(lines,
        Contains(
            std::string("INFO ") + std::string(orchestrator) + "Will scan 2 partition(s) on \\\\.\\PhysicalDrive1"));
    EXPECT_THAT(lines,
        Contains(std::string("INFO ") + std::string(orchestrator)
            + "=== Partition 1/2: #1 (fs=Some(\"FAT32\"), letter=Some('F'), size=44MB) ==="));
    EXPECT_THAT(lines, Contains(std::string("INFO ") + std::string(orchestrator) + "Partition 1 produced files"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("=== Partition 2/2"))));
    const auto results = photorec_result_dirs(m_task.folder.path(), "01_raw_photorec");
    // PhotoRec appends a number to the base name it is given, so the first result folder ends in
    // ".1".
    ASSERT_THAT(results, ElementsAre(m_task.folder.path() + "/01_raw_photorec.1"));
    EXPECT_THAT(read_lines(m_task.folder.path() + "/photorec.log"), Not(IsEmpty()));
    EXPECT_EQ(file_sha256(m_drives.disk.image_path), source_digest);
}

} // namespace
} // namespace quillmar::tools
