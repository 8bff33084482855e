/*
 * Checks the life of a scan's meta.json: scan_meta_new records the start, the caller fills in the
 * counts, and write_scan_meta stamps the end time and writes the file. Tests that compare times
 * pass them in, which keeps the output fixed enough to match golden files exactly.
 */
#include "tools/scan_meta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/text_files.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using quillmar::testing::read_text;
using quillmar::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2024-05-01T09:30:12Z
const std::chrono::system_clock::time_point made { std::chrono::seconds { 1714555812 } };

std::string golden(std::string_view name)
{
    return read_text(std::string(QUILLMAR_TOOLS_GOLDEN_DIR) + "/" + std::string(name));
}

TEST(ScanMeta, WritesTheGoldenFiles)
{
    TempDir dir;
    ScanMeta full = scan_meta_new("task-1", { "E", "\\\\.\\PhysicalDrive1", 2, "USB" }, "photorec", made);
    full.file_count_raw = 3;
    full.file_count_by_category = { { "other", 1 }, { "image", 2 } };
    ASSERT_TRUE(write_scan_meta(full, dir.path(), made + 88s).has_value());
    EXPECT_EQ(read_text(dir.path() + "/meta.json"), golden("meta_full.json"));

    ScanMeta minimal = scan_meta_new(
        "task-2", { std::nullopt, "/work/tasks/task-2/image.img", std::nullopt, std::nullopt }, "photorec", made);
    // Goes to the same folder and replaces the first meta.json, so each file is read before the
    // next write.
    ASSERT_TRUE(write_scan_meta(minimal, dir.path(), made + 500ms).has_value());
    EXPECT_EQ(read_text(dir.path() + "/meta.json"), golden("meta_minimal.json"));
}

TEST(ScanMeta, WritingAgainReplacesTheFileAndMovesOnlyTheEndTime)
{
    TempDir dir;
    ScanMeta meta = scan_meta_new("t", { std::nullopt, "x", std::nullopt, std::nullopt }, "photorec", made);
    EXPECT_EQ(meta.start_time, "2024-05-01T09:30:12Z");
    EXPECT_FALSE(meta.end_time.has_value());
    ASSERT_TRUE(write_scan_meta(meta, dir.path(), made + 1s).has_value());
    // The end time moves in the object as well as in the file: 09:30:12 plus 61 s is 09:31:13, and
    // the earlier end at 1 s is lost.
    ASSERT_TRUE(write_scan_meta(meta, dir.path(), made + 61s).has_value());
    EXPECT_EQ(meta.start_time, "2024-05-01T09:30:12Z");
    EXPECT_EQ(meta.end_time, "2024-05-01T09:31:13Z");
    EXPECT_THAT(read_text(dir.path() + "/meta.json"), HasSubstr("\"end_time\": \"2024-05-01T09:31:13Z\""));
}

TEST(ScanMeta, AMissingFolderFailsTheWrite)
{
    TempDir dir;
    ScanMeta meta = scan_meta_new("t", {}, "photorec");
    // The writer does not create the folder. Only the start of the message is compared, since the
    // rest describes the underlying failure.
    const auto written = write_scan_meta(meta, dir.path() + "/missing");
    ASSERT_FALSE(written.has_value());
    EXPECT_THAT(written.error(), StartsWith("write meta.json: "));
}

} // namespace
} // namespace quillmar::tools
