/*
 * Checks that the partitions of a disk come back as compact JSON, with the drive letters taken
 * from the same drive table.
 */
#include "devices/partition_query.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drive_fixture.h"
#include "support/result_matchers.h"

namespace quillmar::devices {
namespace {

using quillmar::testing::IsError;
using testing_support::DriveTableTest;

TEST_F(DriveTableTest, PartitionQueryAnswersTheDisksTableWithItsLetters)
{
    const auto table = platform::current_drive_table();
    const auto answer = query_disk_partitions(*table, 1);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    // The first partition is expected to reach up to the start of the second, so its size is the
    // difference of the two starts.
    const std::uint64_t fat16_bytes = images->starts[1] - images->starts[0];
    EXPECT_EQ(*answer,
        fmt::format("[{{\"PartitionNumber\":1,\"DriveLetter\":\"F\",\"FileSystem\":\"FAT\",\"Size\":{}}},"
                    "{{\"PartitionNumber\":2,\"DriveLetter\":\"G\",\"FileSystem\":\"NTFS\",\"Size\":{}}}]",
            fat16_bytes, table->find_letter('G')->window_length_bytes.value()));

    // The system disk's image holds no partition table; disk 5 does not exist.
    EXPECT_EQ(query_disk_partitions(*table, 0).value(), "[]");
    // A known disk without partitions is a success with an empty array; an unknown disk number is
    // an error.
    EXPECT_THAT(query_disk_partitions(*table, 5), IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::devices
