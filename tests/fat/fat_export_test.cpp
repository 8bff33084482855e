/*
 * Exports cluster runs from a FAT16 image and checks the bytes written and the report that goes
 * with them. The fixture creates the image, fills it, deletes one file and looks up the first
 * clusters in the raw directory entries, because the export takes a cluster and a byte count, not
 * a name. Some tests write to a file, others go through a sink or an opened volume. The last two
 * tests check the choice between asking the service and exporting locally, with a fake route and
 * an empty drive table.
 */
#include "fat/fat_export.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "fat/fat_geometry.h"
#include "fat/fat_test_image.h"
#include "platform/file_handle.h"
#include "support/empty_drive_table.h"
#include "support/fake_export_route.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::fat {
namespace {

using quillmar::testing::TempDir;
using testing::FatImage;

// Keeps everything written in memory and always reports success, so an export can be compared
// without an output file.
class CollectingSink final : public platform::ByteSink {
public:
    core::Result<void> write_all(core::Bytes bytes) override
    {
        collected.insert(collected.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t> collected;
};

// A FAT16 image with 4096-byte clusters holding a 5-cluster file, a 1-cluster file and a deleted 3-cluster file.
class FatExport : public ::testing::Test {
protected:
    // Eight sectors of 512 bytes make the 4096-byte cluster. The files of 20000, 100 and 9000
    // bytes therefore take 5, 1 and 3 clusters. The deletion must come before the last lookup,
    // which searches for the name with its first byte already replaced by 0xE5.
    void SetUp() override
    {
        image = std::make_unique<FatImage>(dir.path() + "/volume.img", 16, 16384, "-s 8");
        image->put_file("FIVE.BIN", five);
        image->put_file("ONE.BIN", one);
        image->put_file("GONE.BIN", gone);
        image->delete_file("GONE.BIN");
        five_cluster = first_cluster_of("FIVE    BIN");
        one_cluster = first_cluster_of("ONE     BIN");
        gone_cluster = first_cluster_of("\xE5ONE    BIN");
    }

    // Finds the first match of the 11-byte padded name in the first 2 MiB of the image, so the
    // directory must lie within that range. The padding keeps names apart: "ONE" with five spaces
    // does not match inside "GONE" with four.
    std::uint32_t first_cluster_of(std::string_view name11) const
    {
        const auto bytes = image->read(0, 2 * 1024 * 1024);
        const std::vector<std::uint8_t> needle(name11.begin(), name11.end());
        const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
        if (it == bytes.end()) {
            // ASSERT macros cannot be used in a function that returns a value, so this records the
            // failure and hands back 0, which is no data cluster.
            ADD_FAILURE() << "no entry " << name11;
            return 0;
        }
        // The entry stores the cluster in two little-endian halves, the low word at bytes 26 and
        // 27 and the high word at 20 and 21. Bytes 05 00 and 00 00 give 5.
        return static_cast<std::uint32_t>(it[26] | (it[27] << 8) | (it[20] << 16) | (it[21] << 24));
    }

    // Declared before image so that it is destroyed after it, and the folder outlives the object
    // working on a file inside it.
    TempDir dir;
    std::unique_ptr<FatImage> image;
    const std::vector<std::uint8_t> five = testing::pattern_bytes(20000, 11);
    const std::vector<std::uint8_t> one = testing::pattern_bytes(100, 12);
    const std::vector<std::uint8_t> gone = testing::pattern_bytes(9000, 13);
    std::uint32_t five_cluster { 0 };
    std::uint32_t one_cluster { 0 };
    std::uint32_t gone_cluster { 0 };
};

// 10000 bytes are two whole clusters (8192) and 1808 bytes of the third, so the export must cut
// inside a cluster and leave the rest of the chain unread.
TEST_F(FatExport, FollowsALiveChainUpToTheByteCount)
{
    const auto report = export_fat32_local('E', five_cluster, 10000, dir.path() + "/five.bin", image->path());
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->bytes_written, 10000u);
    EXPECT_TRUE(report->is_complete());
    EXPECT_EQ(dir.read_file("five.bin"), std::vector<std::uint8_t>(five.begin(), five.begin() + 10000));
}

// The chain ends after one cluster, so 4096 of the 10000 bytes arrive. That is a successful result
// with an incomplete report, not an error.
TEST_F(FatExport, ReportsAChainShorterThanTheByteCount)
{
    const auto report = export_fat32_local('E', one_cluster, 10000, dir.path() + "/one.bin", image->path());
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->bytes_written, 4096u);
    EXPECT_FALSE(report->is_complete());
    const auto written = dir.read_file("one.bin");
    ASSERT_EQ(written.size(), 4096u);
    // Just the first 100 bytes are compared; the rest of the cluster lies beyond the file's
    // content.
    EXPECT_TRUE(std::equal(one.begin(), one.end(), written.begin()));
}

// Deletion frees the FAT entries, so there is no chain left to follow and the export takes
// neighbouring clusters from the first one on: 4096 + 4096 + 808 = 9000 bytes. This matches
// because the file was stored in one piece.
TEST_F(FatExport, ReadsAClearedChainContiguously)
{
    CollectingSink sink;
    const auto report = export_fat32_local_into('E', gone_cluster, gone.size(), sink, image->path());
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_TRUE(report->is_complete());
    EXPECT_EQ(sink.collected, gone);
}

TEST_F(FatExport, ContiguousReadStopsAtTheLastClusterAndSaysSo)
{
    auto volume = platform::FileHandle::open_read_only(image->path());
    ASSERT_TRUE(volume.has_value());
    const auto geometry = parse_fat_bpb(*volume);
    ASSERT_TRUE(geometry.has_value());
    // Cluster numbers start at 2, so the highest valid one is the count plus 1. Of the three
    // clusters asked for, one exists.
    const std::uint32_t last = geometry->cluster_count + 1;
    CollectingSink sink;
    const auto report = export_fat32_from_volume(*volume, last, 3 * 4096, sink);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(report->bytes_written, 4096u);
    EXPECT_EQ(report->bytes_requested, 3u * 4096);
    EXPECT_FALSE(report->is_complete());
}

// Clusters 0 and 1 are reserved numbers, and the third case asks for zero bytes of a real chain.
// All three succeed and still produce the file.
TEST_F(FatExport, NoDataClusterOrZeroBytesWriteAnEmptyFile)
{
    for (const auto& [cluster, count] :
        { std::pair<std::uint32_t, std::uint64_t> { 0, 500 }, { 1, 500 }, { five_cluster, 0 } }) {
        const std::string out = dir.path() + "/empty.bin";
        const auto report = export_fat32_local('E', cluster, count, out, image->path());
        ASSERT_TRUE(report.has_value()) << report.error().message;
        EXPECT_EQ(report->bytes_written, 0u);
        EXPECT_TRUE(dir.read_file("empty.bin").empty());
    }
}

TEST_F(FatExport, CreatesMissingFoldersAndLeavesNothingOnFailure)
{
    const std::string nested = dir.path() + "/a/b/c/five.bin";
    ASSERT_TRUE(export_fat32_local('E', five_cluster, five.size(), nested, image->path()).has_value());
    EXPECT_EQ(dir.read_file("a/b/c/five.bin"), five);

    const std::string missing_source = dir.path() + "/none.img";
    // The source cannot be opened, so no output file may appear. The check covers the file, not
    // whether the folder x was made.
    EXPECT_THAT(export_fat32_local('E', five_cluster, 10, dir.path() + "/x/out.bin", missing_source),
        quillmar::testing::IsError(core::ErrorCode::NotFound));
    std::ifstream absent(dir.path() + "/x/out.bin");
    EXPECT_FALSE(absent.good());
}

// The drive table is empty, so a local export by letter has to fail, which tells the two routes
// apart by their result.
TEST(ExportFat32File, AsksTheServiceOnlyWhenNotElevatedAndNoImageIsGiven)
{
    const quillmar::testing::EmptyDriveTable drives;
    TempDir dir;
    const std::string out = dir.path() + "/out.bin";
    quillmar::testing::FakeExportRoute service;
    service.content = "from service";
    // The size 12 is the length of "from service", so the written count below matches the fake's
    // content.
    auto report = export_fat32_file('e', 7, 12, out, std::nullopt, service.route());
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().back(), ipc::IpcRequest(ipc::ExportFat32Request { "E", 7, 12, out }));
    EXPECT_EQ(report->bytes_written, 12u);

    // Elevated, or reading an image: the service is not asked.
    FatImage image(dir.path() + "/volume.img", 16, 16384);
    service.elevated = true;
    // Failure is the expected sign here that the export went to the local device instead of the
    // service.
    EXPECT_FALSE(export_fat32_file('E', 7, 12, out, std::nullopt, service.route()).has_value());
    service.elevated = false;
    // Cluster 0 lets the local export succeed with an empty file, without any file in the image.
    EXPECT_TRUE(export_fat32_file('E', 0, 12, out, image.path(), service.route()).has_value());
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(ExportFat32File, FallsBackToTheLocalExportWhenTheServiceFails)
{
    const quillmar::testing::EmptyDriveTable drives;
    TempDir dir;
    quillmar::testing::FakeExportRoute service;
    // Differs from the code expected at the end, so the result shows whether the service's error
    // or the local one was returned.
    service.answer = core::fail(core::ErrorCode::Io, "service not available");
    // The local export opens the volume device itself; with no such device its open error comes back.
    const auto report = export_fat32_file('E', 7, 12, dir.path() + "/out.bin", std::nullopt, service.route());
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(report, quillmar::testing::IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::fat
