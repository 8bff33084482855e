/*
 * Checks which folders count as a carving call's results: the named output folder and its numbered
 * siblings, less those that were there before the call began.
 */
#include "tools/carve_results.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar::tools {
namespace {

using quillmar::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CarveResults, ResultFoldersAreTheOutputFolderAndItsNumberedSiblings)
{
    TempDir dir;
    const std::filesystem::path task = dir.path();
    // Accepted is "out" or "out." followed by digits alone; a sign, a letter, a second number or a
    // longer base name rules a folder out. The order is numeric, so out.10 comes after out.2,
    // although it sorts before it as text.
    for (const char* folder :
        { "out.10", "out.2", "out", "out.x", "out.", "out.+3", "outer.1", "out.1", "out.1.2", "volume_mirror" })
        std::filesystem::create_directories(task / folder);
    dir.write_text("out.3", "a file, not a result folder");
    std::filesystem::create_directory_symlink(task / "volume_mirror", task / "out.4");

    EXPECT_THAT(
        photorec_result_dirs(task, "out"), ElementsAre(task / "out", task / "out.1", task / "out.2", task / "out.10"));
    EXPECT_THAT(photorec_result_dirs(task, ""), IsEmpty());
    EXPECT_THAT(photorec_result_dirs(task / "missing", "out"), IsEmpty());
}

TEST(CarveResults, OnlyFoldersMadeAfterTheStartBelongToACall)
{
    TempDir dir;
    const std::filesystem::path task = dir.path();
    std::filesystem::create_directories(task / "01_raw_photorec.1");
    std::filesystem::create_directories(task / "volume_mirror");
    // Records the folders present at this moment, so it has to be taken before the tool starts.
    // The object is const, yet folders() shows later ones because it looks at the disk again.
    const CarveResults results = CarveResults::since_now(task, "01_raw_photorec");
    EXPECT_THAT(results.folders(), IsEmpty());

    std::filesystem::create_directories(task / "01_raw_photorec.2");
    std::filesystem::create_directories(task / "01_raw_photorec_E.1");
    EXPECT_THAT(results.folders(), ElementsAre(task / "01_raw_photorec.2"));
    EXPECT_EQ(results.task_folder(), task);
    EXPECT_EQ(results.output_name(), "01_raw_photorec");
}

} // namespace
} // namespace quillmar::tools
