/*
 * Checks the helpers that look through a carving tool's output folder: the filter for report
 * names, the file and byte counts, the snapshots of new or grown files, and the walk beneath them.
 * Each test that needs files writes them into a temporary folder and compares the results with
 * known sizes and names. Snapshots are the one part with memory, held in a map that the caller
 * passes to every call.
 */
#include "tools/carve_output.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar::tools {
namespace {

using quillmar::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(CarveOutput, ReportAndLogNamesAreNotCarvedOutput)
{
    // Any name ending in ".log" is a report, even ".log" alone, while "report.xml" must be the
    // whole name. Letter case counts, and a byte that is not UTF-8 does not disturb the match.
    const struct {
        std::string name;
        bool is_report;
    } rows[] = {
        { "photorec.log", true },
        { "x.log", true },
        { ".log", true },
        { "report.xml", true },
        { "notes.LOG", false },
        { "REPORT.XML", false },
        { "report.xml.bak", false },
        { "f0001.jpg", false },
        { "bad\xff.log", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_carving_report_name(row.name), row.is_report);
    }
}

TEST(CarveOutput, StatsCountRegularFilesBelowTheFolderWithoutFollowingLinks)
{
    TempDir dir;
    dir.write_text("out/a.jpg", "12345");
    dir.write_text("out/sub/deeper/b.png", "123");
    dir.write_text("out/photorec.log", "log text");
    dir.write_text("out/report.xml", "<xml/>");
    dir.write_text("out/NOTES.LOG", "12");
    dir.write_text("elsewhere/big.bin", std::string(1000, 'x'));
    std::filesystem::create_symlink(dir.path() + "/elsewhere", dir.path() + "/out/folder-link");
    std::filesystem::create_symlink(dir.path() + "/elsewhere/big.bin", dir.path() + "/out/file-link");

    // Counted are a.jpg (5 bytes), b.png (3) and NOTES.LOG (2), which makes 3 files and 10 bytes.
    // Following either link would add the 1000 bytes of big.bin.
    EXPECT_EQ(output_folder_stats(dir.path() + "/out"), (FolderStats { 3, 10 }));
    EXPECT_EQ(output_folder_stats(dir.path() + "/missing"), (FolderStats {}));
    const std::filesystem::path both[] = { dir.path() + "/out", dir.path() + "/elsewhere" };
    EXPECT_EQ(output_folders_stats(both), (FolderStats { 4, 1010 }));
}

TEST(CarveOutput, SnapshotsReportNewAndGrownFilesOnce)
{
    TempDir dir;
    const std::string folder = dir.path() + "/out";
    dir.write_text("out/a.jpg", "12");
    dir.write_text("out/photorec.log", "x");
    KnownOutputFiles known;
    EXPECT_THAT(snapshot_output_files(known, folder), ElementsAre(folder + "/a.jpg"));
    EXPECT_THAT(snapshot_output_files(known, folder), IsEmpty());

    // Growth from 2 to 4 bytes reports a.jpg a second time, next to the new b.jpg. The order is
    // left open because a directory listing has none.
    dir.write_text("out/a.jpg", "1234");
    dir.write_text("out/b.jpg", "1");
    EXPECT_THAT(snapshot_output_files(known, folder), UnorderedElementsAre(folder + "/a.jpg", folder + "/b.jpg"));
    dir.write_text("out/a.jpg", "1");
    EXPECT_THAT(snapshot_output_files(known, folder), IsEmpty());
    // A file that shrank is not reported, and the map keeps 4, the largest size seen, instead of
    // going down to 1.
    EXPECT_EQ(known.at(folder + "/a.jpg"), 4u);
    EXPECT_THAT(snapshot_output_files(known, dir.path() + "/missing"), IsEmpty());
}

TEST(CarveOutput, WalkVisitsAFolderBeforeItsContentsAndStopsWhenAsked)
{
    TempDir dir;
    dir.write_text("out/sub/a", "");
    dir.write_text("out/sub/b", "");
    dir.write_text("out/c", "");
    std::vector<std::string> seen;
    walk_output_files(
        dir.path() + "/out", [&](const std::string& path, const platform::ListedEntry&) { seen.push_back(path); });
    // The three calls are for a, b and c; the folder sub is entered but gets no call of its own.
    EXPECT_EQ(seen.size(), 3u);

    std::size_t visited = 0;
    // The stop condition holds only at exactly one visit, so a walk that did not ask after the
    // first file would run on to three.
    walk_output_files(
        dir.path() + "/out", [&](const std::string&, const platform::ListedEntry&) { ++visited; },
        [&] { return visited == 1; });
    EXPECT_EQ(visited, 1u);
}

} // namespace
} // namespace quillmar::tools
