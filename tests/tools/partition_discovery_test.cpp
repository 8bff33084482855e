/*
 * Exercises partition discovery in its stages: a drive number is parsed from a device name, a
 * query answers with JSON text, records are read from that text, and the result is logged in a
 * fixed debug form. The parsers and formatters are tested on literal values.
 * discover_partitions_with gets a lambda as its query, so answers, failures and hangs can be
 * staged without a disk. A failed query reaches the caller as an empty list, with the reason only
 * in the log. The last test uses discover_partitions itself, which finds its disks in the drive
 * table that ToolDrives sets up.
 */
#include "tools/partition_discovery.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "tool_drives.h"

namespace quillmar::tools {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PartitionDiscovery, PhysicalDriveNumber)
{
    // The prefix matches in either letter case, and the digits must run to the end of the text, so
    // a trailing blank or letter spoils the match. One leading plus is accepted, a minus is not.
    // The value must fit 32 bits: 4294967295 passes, while 4294967296 gives nullopt instead of
    // wrapping to 0.
    const struct {
        const char* text;
        std::optional<std::uint32_t> expected;
    } rows[] = {
        { "\\\\.\\PhysicalDrive0", 0 },
        { "\\\\.\\PHYSICALDRIVE12", 12 },
        { "\\\\.\\physicaldrive1", 1 },
        { "\\\\.\\PHYSICALDRIVE+3", 3 },
        { "\\\\.\\PHYSICALDRIVE4294967295", 4294967295u },
        { "\\\\.\\PHYSICALDRIVE", std::nullopt },
        { "\\\\.\\PHYSICALDRIVE+", std::nullopt },
        { "\\\\.\\PHYSICALDRIVE-1", std::nullopt },
        { "\\\\.\\PHYSICALDRIVE1 ", std::nullopt },
        { " \\\\.\\PHYSICALDRIVE1", std::nullopt },
        { "\\\\.\\PHYSICALDRIVE1a", std::nullopt },
        { "\\\\.\\PHYSICALDRIVE4294967296", std::nullopt },
        { "\\\\.\\C:", std::nullopt },
        { "/dev/sda", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_physical_drive_number(row.text), row.expected);
    }
}

TEST(PartitionDiscovery, ReadsTheRecordsOfAnAnswer)
{
    // Expected values are number, letter, file system and size. A lone object reads like an array
    // of one, and text that is not JSON gives an empty list. Null, absent or blank letters become
    // nullopt; a missing or negative size becomes 0. Sizes stop at the decimal point: 12.9 gives
    // 12 and 1.5E3 gives 1. The number is cut to its low 32 bits before the zero check, so
    // 4294967296 (2 to the 32nd) turns into 0 and its record is dropped.
    const struct {
        const char* name;
        const char* answer;
        std::vector<PartitionInfo> expected;
    } rows[] = {
        { "bare object", "{\"PartitionNumber\":1,\"DriveLetter\":\"C\",\"FileSystem\":\"NTFS\",\"Size\":16777216}",
            { { 1, 'C', "NTFS", 16777216 } } },
        { "array with nulls",
            "[{\"PartitionNumber\":1,\"DriveLetter\":null,\"FileSystem\":null,\"Size\":524288000},"
            "{\"PartitionNumber\":2,\"DriveLetter\":\"E\",\"FileSystem\":\"exFAT\",\"Size\":1048576}]",
            { { 1, std::nullopt, std::nullopt, 524288000 }, { 2, 'E', "exFAT", 1048576 } } },
        { "number 0 and missing number skipped",
            "[{\"PartitionNumber\":0,\"Size\":1},{\"Size\":2},{\"PartitionNumber\":3}]",
            { { 3, std::nullopt, std::nullopt, 0 } } },
        { "only the low 32 bits", "{\"PartitionNumber\":4294967296}", {} },
        { "numeric file system, odd sizes",
            "[{\"PartitionNumber\":1,\"FileSystem\":7,\"Size\":-5},"
            "{\"PartitionNumber\":2,\"Size\":12.9},{\"PartitionNumber\":3,\"Size\":1.5E3}]",
            { { 1, std::nullopt, std::nullopt, 0 }, { 2, std::nullopt, std::nullopt, 12 },
                { 3, std::nullopt, std::nullopt, 1 } } },
        { "blank letter and trimmed file system",
            "{\"PartitionNumber\":5,\"DriveLetter\":\" \",\"FileSystem\":\" FAT32 \"}",
            { { 5, std::nullopt, "FAT32", 0 } } },
        { "empty", "", {} },
        { "not JSON", "Get-Partition : No MSFT_Partition objects found", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_partition_answer(row.answer), row.expected);
    }
}

TEST(PartitionDiscovery, DebugForm)
{
    // Letters stand in single quotes and file systems in double quotes, both inside Some(...). The
    // exact spelling matters because the "Discovered" log line embeds this text.
    EXPECT_EQ(partition_info_debug({ 2, 'E', std::nullopt, 1048576 }),
        "PartitionInfo { number: 2, letter: Some('E'), fs_type: None, size_bytes: 1048576 }");
    EXPECT_EQ(partition_list_debug({ { 1, std::nullopt, "NTFS", 0 }, { 2, 'F', std::nullopt, 5 } }),
        "[PartitionInfo { number: 1, letter: None, fs_type: Some(\"NTFS\"), size_bytes: 0 }, "
        "PartitionInfo { number: 2, letter: Some('F'), fs_type: None, size_bytes: 5 }]");
    EXPECT_EQ(partition_list_debug({}), "[]");
}

TEST(PartitionDiscovery, LogsTheAnswerAndWhatItFound)
{
    testing::LogCapture log;
    // The answer carries a leading blank and a trailing newline; the logged JSON below has
    // neither, so it is trimmed before logging.
    const auto partitions = discover_partitions_with(3, std::chrono::seconds(30), [](std::uint32_t disk) {
        EXPECT_EQ(disk, 3u);
        return core::Result<std::string>(" {\"PartitionNumber\":1,\"Size\":7}\n");
    });
    EXPECT_THAT(partitions, ElementsAre(PartitionInfo { 1, std::nullopt, std::nullopt, 7 }));
    EXPECT_THAT(log.lines(),
        Contains("DEBUG vesko_lib::engine::orchestrator: Disk 3 partition JSON: "
                 "{\"PartitionNumber\":1,\"Size\":7}"));
    EXPECT_THAT(log.lines(),
        Contains("INFO vesko_lib::engine::orchestrator: Discovered 1 partitions: [PartitionInfo { number: 1, letter: "
                 "None, fs_type: None, size_bytes: 7 }]"));

    // An empty answer is a success with nothing in it: it logs a count of 0, not a failure.
    const auto none = discover_partitions_with(
        3, std::chrono::seconds(30), [](std::uint32_t) { return core::Result<std::string>(""); });
    EXPECT_THAT(none, IsEmpty());
    EXPECT_THAT(log.lines(), Contains("INFO vesko_lib::engine::orchestrator: Discovered 0 partitions: []"));
}

TEST(PartitionDiscovery, AFailedOrHungQueryGivesNoPartitions)
{
    testing::LogCapture log;
    const auto failed = discover_partitions_with(2, std::chrono::seconds(30), [](std::uint32_t) {
        return core::Result<std::string>(core::fail(core::ErrorCode::NotFound, "no physical drive 2"));
    });
    EXPECT_THAT(failed, IsEmpty());
    EXPECT_THAT(
        log.lines(), Contains("WARN vesko_lib::engine::orchestrator: Partition discovery failed: no physical drive 2"));

    // The query is held until the caller has given up on it; its thread then ends by itself.
    std::promise<void> release;
    // A shared_future can be copied into the lambda, so the query's thread keeps its own hold on
    // the shared state and can finish waiting after this test's locals are gone.
    std::shared_future<void> released = release.get_future().share();
    const auto hung = discover_partitions_with(2, std::chrono::milliseconds(100), [released](std::uint32_t) {
        released.wait();
        return core::Result<std::string>("{\"PartitionNumber\":1}");
    });
    // This must follow the call. Released earlier, the query could answer within the 100 ms and
    // the limit would go untested.
    release.set_value();
    EXPECT_THAT(hung, IsEmpty());
    EXPECT_THAT(log.lines(), Contains(HasSubstr("Partition discovery failed: no answer within 100 ms")));
}

TEST(PartitionDiscovery, FindsTheDiskImagesPartitionsThroughTheDriveTable)
{
    testing_support::ToolDrives drives;
    const auto& partitions = drives.disk.partitions;
    // Disk 1 is the whole-disk image; its sizes are taken from the fixture so that they follow the
    // image.
    EXPECT_THAT(discover_partitions(1),
        ElementsAre(PartitionInfo { 1, 'F', "FAT32", partitions.at(0).bytes },
            PartitionInfo { 2, 'G', "NTFS", partitions.at(1).bytes }));
    // The table has no disk 9, which also ends as an empty list.
    EXPECT_THAT(discover_partitions(9), IsEmpty());
}

} // namespace
} // namespace quillmar::tools
