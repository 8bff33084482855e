/*
 * Builds small folder trees and checks which files two walks return. The live walk leaves out
 * system folders, links and other file systems and reports its count as it goes; the folder walk
 * enters system folders but still follows no link. Both return paths in the form of the root they
 * were given, so a drive root yields drive paths. The progress tests record the emitted messages,
 * and the last test checks the path matching by itself.
 */
#include "devices/live_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "devices/drive_fixture.h"
#include "platform/folder_listing.h"
#include "support/recording_progress.h"

namespace quillmar::devices {
namespace {

using quillmar::testing::RecordingProgress;
using testing_support::DriveTableTest;

TEST_F(DriveTableTest, WalkSkipsSystemFoldersAndLinks)
{
    quillmar::testing::TempDir tree;
    // Near misses sit beside the skipped folders: `System32x` must survive although it begins like
    // `System32`, and `ProgramData/e.txt` although `WER` deeper in the same tree is left out. Of
    // the ten files three remain from the system-looking folders and the plain ones `a.txt` and
    // `sub/b.txt`, less `d.txt` in `WinSxS`.
    for (const char* file : { "a.txt", "sub/b.txt", "Windows/System32/kernel.dll", "Windows/System32/drivers/x.sys",
             "Windows/System32x/c.txt", "Windows/WinSxS/d.txt", "$RECYCLE.BIN/S-1/$Ra.txt",
             "System Volume Information/tracking.log", "ProgramData/Microsoft/Windows/WER/r.txt", "ProgramData/e.txt" })
        tree.write_text(file, "x");
    std::filesystem::create_symlink(tree.path() + "/sub", tree.path() + "/link-to-sub");
    std::filesystem::create_symlink(tree.path() + "/a.txt", tree.path() + "/link-to-a");

    RecordingProgress emitted;
    auto files = enumerate_live_files(tree.path(), FixedLiveReporter { &emitted, 0.3 });
    // Sorting makes the comparison independent of the order in which the walk meets the entries.
    std::sort(files.begin(), files.end());
    const std::string r = tree.path();
    EXPECT_EQ(files,
        (std::vector<std::string> {
            r + "/ProgramData/e.txt", r + "/Windows/System32x/c.txt", r + "/a.txt", r + "/sub/b.txt" }));
    // Four files are far below the first report at 2000, so the reporter stays silent.
    EXPECT_TRUE(emitted.messages.empty());

    // The same walk from a drive root reports Windows-form paths.
    images->dir.write_text("droot/odd\\name.txt", "x"); // a name that no drive path can express
    // On this file system a backslash is an ordinary character in a name, but in a drive path it
    // would read as a separator. The walk therefore drops the file instead of returning a path
    // that leads elsewhere.
    auto on_d = enumerate_live_files("D:\\", FixedLiveReporter { &emitted, 0.3 });
    // The image folder is shared by the whole test program, and other tests expect `readme.txt` to
    // be the single file on D:.
    std::filesystem::remove(images->dir.path() + "/droot/odd\\name.txt");
    EXPECT_EQ(on_d, std::vector<std::string> { "D:\\readme.txt" });
    // An unknown letter, a missing folder and a root that is itself a system folder all give an
    // empty list, so a caller cannot tell them apart by the result.
    EXPECT_TRUE(enumerate_live_files("Q:\\", {}).empty());
    EXPECT_TRUE(enumerate_live_files(r + "/missing", {}).empty());
    EXPECT_TRUE(enumerate_live_files(r + "/Windows/WinSxS", {}).empty());
}

TEST_F(DriveTableTest, FolderWalkEntersTheSystemsFoldersButFollowsNoLink)
{
    quillmar::testing::TempDir tree;
    for (const char* file : { "a.txt", "Windows/System32/kernel.dll", "$RECYCLE.BIN/S-1/$Ra.txt" })
        tree.write_text(file, "x");
    std::filesystem::create_symlink(tree.path() + "/Windows", tree.path() + "/link-to-windows");
    std::filesystem::create_symlink(tree.path() + "/a.txt", tree.path() + "/link-to-a");

    // The same kind of tree now yields the `System32` and recycle bin files. The two links add
    // nothing: neither a second path to `kernel.dll` nor one to `a.txt`.
    auto files = enumerate_folder_files(tree.path());
    std::sort(files.begin(), files.end());
    const std::string r = tree.path();
    EXPECT_EQ(files,
        (std::vector<std::string> {
            r + "/$RECYCLE.BIN/S-1/$Ra.txt", r + "/Windows/System32/kernel.dll", r + "/a.txt" }));
    EXPECT_EQ(enumerate_folder_files(r + "/Windows"), std::vector<std::string> { r + "/Windows/System32/kernel.dll" });
    EXPECT_EQ(enumerate_folder_files("D:\\"), std::vector<std::string> { "D:\\readme.txt" });
    EXPECT_TRUE(enumerate_folder_files(r + "/missing").empty());
}

TEST(LiveFiles, WalkStaysOnTheRootsFileSystem)
{
    // /dev/shm is as a rule a file system of its own mounted inside /dev.
    const auto dev = platform::describe_entry("/dev");
    const auto shm = platform::describe_entry("/dev/shm");
    // Equal device ids would mean that there is no mount boundary to test, so the test is skipped.
    if (!dev || !shm || shm->kind != platform::EntryKind::Folder || dev->device_id == shm->device_id)
        GTEST_SKIP() << "/dev/shm is no separate mount here";
    quillmar::testing::TempDir marker_dir; // only for a unique name
    const std::string marker = "/dev/shm/" + std::filesystem::path(marker_dir.path()).filename().string();
    // The marker exists before the walk starts, so its absence from the result comes from the
    // boundary and not from an empty folder.
    std::ofstream(marker) << "x";
    const auto files = enumerate_live_files("/dev", {});
    std::filesystem::remove(marker);
    EXPECT_EQ(
        std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("/dev/shm/"); }), 0);

    // Walked from inside, the same file is found.
    std::ofstream(marker) << "x";
    const auto inside = enumerate_live_files("/dev/shm", {});
    std::filesystem::remove(marker);
    EXPECT_NE(std::find(inside.begin(), inside.end(), marker), inside.end());
}

TEST(LiveFiles, CountsAreReportedEvery2000AndAtAnEvenEnd)
{
    for (const std::size_t total : { std::size_t { 4500 }, std::size_t { 4000 } }) {
        SCOPED_TRACE(total);
        quillmar::testing::TempDir tree;
        for (std::size_t i = 0; i < total; ++i)
            tree.write_text("f" + std::to_string(i), "");
        RecordingProgress emitted;
        const auto files = enumerate_live_files(tree.path(), FixedLiveReporter { &emitted, 0.25 });
        EXPECT_EQ(files.size(), total);
        const std::vector<std::string> messages = emitted.texts();
        for (const double fraction : emitted.fractions())
            EXPECT_EQ(fraction, 0.25);
        // With 4500 files the last 500 bring no message. With 4000 the end falls on a multiple of
        // 2000, and the count is sent a second time when the walk ends.
        if (total == 4500)
            EXPECT_EQ(
                messages, (std::vector<std::string> { "MSG|enumeratingFiles|2000", "MSG|enumeratingFiles|4000" }));
        else
            EXPECT_EQ(messages,
                (std::vector<std::string> {
                    "MSG|enumeratingFiles|2000", "MSG|enumeratingFiles|4000", "MSG|enumeratingFiles|4000" }));
    }

    RecordingProgress emitted;
    const BandedLiveReporter band { &emitted, { 0.20, 0.55 } };
    // The band is 0.35 wide, and both values fit n / (n + 50000): 50000 gives 0.5, so 0.20 + 0.175
    // = 0.375, and 200000 gives 0.8, so 0.20 + 0.28 = 0.48. The count 2001 is no multiple of 2000
    // and emits nothing.
    live_progress_banded(band, 50000);
    live_progress_banded(band, 200000);
    live_progress_banded(band, 2001);
    ASSERT_EQ(emitted.messages.size(), 2u);
    EXPECT_DOUBLE_EQ(emitted.messages[0].fraction, 0.375);
    EXPECT_DOUBLE_EQ(emitted.messages[1].fraction, 0.48);
}

TEST(LiveFiles, SystemPathNeedles)
{
    // Case is ignored and either separator will do. `System32` matches when something follows it
    // after a separator, so the bare folder is no match, whereas `WinSxS` and `System Volume
    // Information` match as the end of a path.
    EXPECT_TRUE(is_system_path("C:\\Windows\\WinSxS"));
    EXPECT_TRUE(is_system_path("c:\\windows\\system32\\x.dll"));
    EXPECT_FALSE(is_system_path("C:\\Windows\\System32"));
    EXPECT_FALSE(is_system_path("C:\\Windows\\System32x\\a"));
    EXPECT_TRUE(is_system_path("D:\\System Volume Information"));
    EXPECT_TRUE(is_system_path("/mnt/x/$recycle.bin/a"));
}

} // namespace
} // namespace quillmar::devices
