/*
 * Tests the PhotoRec runner at three depths: the command is built and inspected without starting a
 * process, shell scripts stand in for the tool to provoke timeouts, cancels and bad exits, and the
 * real program carves the FAT32, exFAT and NTFS images. The fixture provides registered drives and
 * a task folder whose output base is a name, to which PhotoRec adds ".1", ".2" and so on for its
 * result folders. Carved files are matched to the fixtures by SHA-256, because carving does not
 * bring back their names. After each test no child process may still be tracked.
 */
#include "tools/photorec_run.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carving_task.h"
#include "tool_drives.h"
#include "tools/carved_files.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::filesystem::path real_photorec = "/usr/bin/photorec";
// Short timing for the script runs; the runs of the real program leave it out and take the
// default. Its progress interval has to fit three times into the 0.7 s run of the hook test.
const PhotorecTiming quick { 20ms, 100ms, 200ms, 300ms, 20ms };

class PhotorecRunTest : public ::testing::Test {
protected:
    // The registry is reached through a free function and shared by the tests in this process, so
    // an entry left by one test would show up in the next.
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    ToolDrives m_drives;
    CarvingTask m_task;
};

TEST_F(PhotorecRunTest, PartitionArgument)
{
    // A missing partition number falls back to 1, and free-space carving adds one word between
    // "options" and "search".
    EXPECT_EQ(photorec_partition_argument(std::nullopt, CarveSpace::Whole), "1,options,search");
    EXPECT_EQ(photorec_partition_argument(3, CarveSpace::Whole), "3,options,search");
    EXPECT_EQ(photorec_partition_argument(std::nullopt, CarveSpace::Free), "1,options,freespace,search");
    EXPECT_EQ(photorec_partition_argument(2, CarveSpace::Free), "2,options,freespace,search");
}

TEST_F(PhotorecRunTest, CommandReadsTheDeviceBehindTheTargetAndRunsInTheWorkingFolder)
{
    const std::filesystem::path base = m_task.output_base();
    // Drive names resolve to the image behind them, whatever their letter case, and a plain path
    // passes through as it is. A given partition number is used unchanged.
    const struct {
        const char* target;
        std::optional<std::uint32_t> partition;
        std::string native;
        const char* partition_argument;
    } rows[] = {
        { "\\\\.\\PhysicalDrive1", 2, m_drives.disk.image_path, "2,options,search" },
        { "\\\\.\\PHYSICALDRIVE1", std::nullopt, m_drives.disk.image_path, "1,options,search" },
        // A partition inside the disk image is carved as its number on the whole disk.
        { "\\\\.\\G:", std::nullopt, m_drives.disk.image_path, "2,options,search" },
        { "\\\\.\\E:", 4, m_drives.fat32.image_path, "4,options,search" },
        { m_drives.fat32.image_path.c_str(), std::nullopt, m_drives.fat32.image_path, "1,options,search" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const auto command = photorec_command(real_photorec, row.target, base, row.partition, CarveSpace::Whole);
        ASSERT_THAT(command, AppOk());
        EXPECT_EQ(command->program, real_photorec.string());
        // The order matters to PhotoRec: "/d" takes the next argument as the result base, and
        // "/cmd" takes the device and then its command list.
        EXPECT_THAT(
            command->arguments, ElementsAre("/log", "/d", base.string(), "/cmd", row.native, row.partition_argument));
        // PhotoRec writes photorec.log into its working folder, so this decides where the log
        // lands.
        EXPECT_EQ(command->working_folder, m_task.folder.path());
        EXPECT_THAT(command->environment, Contains(Pair("TERM", "dumb")));
        // Only standard output is dropped. The text of a failed run is taken from standard error,
        // as the failure test shows.
        EXPECT_EQ(command->standard_output, platform::ChildOutput::Discard);
    }
    // K: is a window of a device that names no partition: PhotoRec could only carve all of it.
    EXPECT_FALSE(photorec_command(real_photorec, "\\\\.\\K:", base, std::nullopt, CarveSpace::Free).has_value());
    // Q: is not in the drive table, so there is no device to name.
    EXPECT_FALSE(photorec_command(real_photorec, "\\\\.\\Q:", base, std::nullopt, CarveSpace::Free).has_value());
}

TEST_F(PhotorecRunTest, OutputBaseMustLieInAFolder)
{
    // Since ".1" is appended to the base, it has to end in a name: a trailing slash goes and ".."
    // is folded away.
    EXPECT_EQ(photorec_output_base(m_task.folder.path() + "/out/").value(),
        std::filesystem::path(m_task.folder.path()) / "out");
    EXPECT_EQ(photorec_output_base(m_task.folder.path() + "/x/../out").value(),
        std::filesystem::path(m_task.folder.path()) / "out");
    // The tool runs in another working folder, where a relative base would point somewhere else.
    EXPECT_TRUE(photorec_output_base("relative").value().is_absolute());
    // All of these reduce to the root, which leaves no name to append a number to.
    for (const char* bad : { "/", "/..", "/." })
        EXPECT_FALSE(photorec_output_base(bad).has_value()) << bad;
}

TEST_F(PhotorecRunTest, TimeLimitCancelAndFailureEndTheRun)
{
    // The script would run for 30 s, so ending within 10 s shows that the 300 ms limit stopped it
    // and the runner did not wait for it to finish.
    const std::string sleeper = fake_photorec(m_task.folder, "sleep 30");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(run_photorec_image(sleeper, m_drives.fat32.image_path, m_task.output_base(), std::nullopt,
                    CarveSpace::Whole, 300ms, {}, {}, quick),
        AppErrorIs("PhotoRec timed out"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    std::atomic<int> asked { 0 };
    // Says no twice and yes on the third call, so the runner must keep asking while the child
    // lives. This run has no time limit, which leaves the cancel as the one thing that can end it
    // early.
    const CancelCheck cancel_on_third = [&] { return ++asked >= 3; };
    EXPECT_THAT(run_photorec_image(sleeper, m_drives.fat32.image_path, m_task.output_base(), std::nullopt,
                    CarveSpace::Whole, std::nullopt, {}, cancel_on_third, quick),
        AppErrorIs("scan cancelled"));

    // The blanks around the message are gone from the error text.
    const std::string failing = fake_photorec(m_task.folder, "echo '  no such disk ' >&2; exit 1");
    EXPECT_THAT(run_photorec_image(failing, m_drives.fat32.image_path, m_task.output_base(), std::nullopt,
                    CarveSpace::Whole, 30s, {}, {}, quick),
        AppErrorIs("PhotoRec exited with Some(1): no such disk"));
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. The whole message is then left out,
    // not just that byte, and the error ends after the colon.
    const std::string garbled = fake_photorec(m_task.folder, "printf 'bad \\377 bytes' >&2; exit 1");
    EXPECT_THAT(run_photorec_image(garbled, m_drives.fat32.image_path, m_task.output_base(), std::nullopt,
                    CarveSpace::Whole, 30s, {}, {}, quick),
        AppErrorIs("PhotoRec exited with Some(1): "));
    // A program that cannot be started is an Io error, distinct from one that ran and exited
    // badly.
    EXPECT_THAT(run_photorec_image(m_task.folder.path() + "/missing/photorec", m_drives.fat32.image_path,
                    m_task.output_base(), std::nullopt, CarveSpace::Whole, 30s, {}, {}, quick)
                    .error()
                    .kind(),
        AppError::Kind::Io);
}

TEST_F(PhotorecRunTest, TheHookIsCalledAtMostOncePerInterval)
{
    const std::string sleeper = fake_photorec(m_task.folder, "sleep 0.7");
    std::vector<std::chrono::nanoseconds> calls;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_THAT(run_photorec_image(
                    sleeper, m_drives.fat32.image_path, m_task.output_base(), std::nullopt, CarveSpace::Whole, 30s,
                    [&](std::chrono::nanoseconds elapsed) { calls.push_back(elapsed); }, {}, quick),
        AppOk());
    const auto run_time = std::chrono::steady_clock::now() - started;
    // Needed before front() below, and it keeps the loop over the gaps from passing with nothing
    // to compare.
    ASSERT_GE(calls.size(), 3u);
    // The first call comes after a full interval and later ones at least an interval apart, so
    // their number cannot exceed the run time divided by the interval. The time is taken around
    // the whole call, so it is no shorter than what the hook saw.
    EXPECT_LE(calls.size(), static_cast<std::size_t>(run_time / quick.progress_interval));
    EXPECT_GE(calls.front(), quick.progress_interval);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i] - calls[i - 1], quick.progress_interval);

    // With a context instead of a hook, the same ticks become progress messages. The script writes
    // no files, hence the "no files" text.
    DeepSearchProgress context = m_task.context();
    ASSERT_THAT(run_photorec_target(sleeper, m_drives.fat32.image_path, m_task.output_base(), std::nullopt,
                    CarveSpace::Whole, 30s, &context, {}, quick),
        AppOk());
    EXPECT_GE(m_task.progress.messages.size(), 3u);
    EXPECT_EQ(m_task.progress.messages.front().text, "MSG|deepSearchProgressNoFiles|0");
}

TEST_F(PhotorecRunTest, RealPhotorecCarvesTheDeletedPictureIntoANewResultFolderEachRun)
{
    const auto* picture = m_drives.fat32.find("\\Data\\lost picture.png");
    ASSERT_NE(picture, nullptr);
    // Taken before the runs and compared after them, to show that carving leaves the source image
    // unchanged.
    const std::string source_digest = file_sha256(m_drives.fat32.image_path);

    // Both runs get the same base. PhotoRec takes the next free number, so the second run leaves
    // the first one's folder alone and writes to ".2".
    for (const char* result_folder : { "01_raw_photorec.1", "01_raw_photorec.2" }) {
        SCOPED_TRACE(result_folder);
        ASSERT_THAT(run_photorec_target(
                        real_photorec, "\\\\.\\E:", m_task.output_base(), 1, CarveSpace::Whole, 60s, nullptr, {}),
            AppOk());
        const std::filesystem::path results[] = { m_task.output_base().parent_path() / result_folder };
        const CarvedCollection carved = collect_carved_files_below(m_task.folder.path(), results, std::nullopt);
        const auto found = std::find_if(carved.files.begin(), carved.files.end(),
            [&](const CarvedFile& file) { return file_sha256(file.disk_path) == *picture->sha256; });
        ASSERT_NE(found, carved.files.end());
        // The tree groups by file type first and result folder second, for example
        // /Lost/Images/01_raw_photorec.1/ followed by the name on disk.
        EXPECT_EQ(found->tree_path,
            "/Lost/Images/" + std::string(result_folder) + "/"
                + std::filesystem::path(found->disk_path).filename().string());
        EXPECT_EQ(found->mime, "image/png");
    }
    EXPECT_TRUE(std::filesystem::exists(m_task.folder.path() + "/photorec.log"));
    EXPECT_EQ(file_sha256(m_drives.fat32.image_path), source_digest);
}

// The free space of each file system the fixtures hold, as PhotoRec reads it: whole, the volume gives back live files
// as carved ones; free, only deleted data, and every deleted file carved whole is carved there too.
TEST_F(PhotorecRunTest, RealPhotorecCarvesOnlyTheFreeSpaceOfEachFileSystem)
{
    const struct {
        const char* target;
        // A reference, so no fixture is copied; m_drives outlives the table.
        const quillmar::testing::Fixture& fixture;
    } rows[] = {
        { "\\\\.\\E:", m_drives.fat32 },
        { "\\\\.\\X:", m_drives.exfat },
        { "\\\\.\\N:", m_drives.ntfs },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        std::set<std::string> live;
        std::set<std::string> deleted;
        for (const auto& file : row.fixture.files) {
            // Entries without a digest cannot be recognised by content and are left out of both
            // sets.
            if (file.sha256)
                (file.deleted ? deleted : live).insert(*file.sha256);
        }
        // Returns the digests of one run's carved files. The name must be new for each call,
        // because the results are read from its ".1" folder, which then holds this run's files
        // alone.
        const auto carve = [&](CarveSpace space, std::string_view name) {
            EXPECT_THAT(
                run_photorec_target(real_photorec, row.target, m_task.output_base(name), 1, space, 60s, nullptr, {}),
                AppOk());
            const std::filesystem::path results[] = { m_task.output_base(std::string(name) + ".1") };
            std::set<std::string> digests;
            for (const CarvedFile& file : collect_carved_files_below(m_task.folder.path(), results, std::nullopt).files)
                digests.insert(file_sha256(file.disk_path));
            return digests;
        };
        // In \\.\E: the letter is the character at index 4, giving names such as whole_E and
        // free_E.
        const std::string letter(1, row.target[4]);
        const std::set<std::string> whole = carve(CarveSpace::Whole, "whole_" + letter);
        const std::set<std::string> free = carve(CarveSpace::Free, "free_" + letter);
        // The returned predicate keeps a reference to the set, so the set must outlive it, as live
        // and deleted do here.
        const auto in = [](const std::set<std::string>& set) {
            return [&set](const std::string& digest) { return set.contains(digest); };
        };
        // Shows that live files are recognised when carved; without this the next check could pass
        // for the wrong reason.
        EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), in(live)));
        EXPECT_FALSE(std::any_of(free.begin(), free.end(), in(live)));
        std::vector<std::string> deleted_whole;
        std::vector<std::string> deleted_free;
        // Sets iterate in sorted order, so both filtered lists are sorted and can be compared
        // directly.
        std::copy_if(whole.begin(), whole.end(), std::back_inserter(deleted_whole), in(deleted));
        std::copy_if(free.begin(), free.end(), std::back_inserter(deleted_free), in(deleted));
        // Keeps the comparison below from passing on two empty lists.
        EXPECT_FALSE(deleted_free.empty());
        EXPECT_EQ(deleted_free, deleted_whole);
    }
}

} // namespace
} // namespace quillmar::tools
