#include "ntfs/logfile_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/logfile_page_builder.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::file_name_redo;
using quillmar::testing::index_entry_redo;
using quillmar::testing::log_record_bytes;
using quillmar::testing::LogPageBuilder;
using quillmar::testing::LogRecordSpec;
using quillmar::testing::target_file_record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t cluster = 4096;
constexpr std::uint64_t folder = 64;
constexpr std::uint64_t outside = 70;

LogRecordSpec deallocate(std::uint64_t record)
{
    LogRecordSpec spec;
    spec.redo_operation = logfile_operation::deallocate_file_record_segment;
    spec.undo_operation = 2;
    target_file_record(spec, record, cluster);
    spec.redo_data = std::vector<std::uint8_t>(8, 0);
    return spec;
}

LogRecordSpec delete_attribute(std::uint64_t record, std::uint64_t parent, std::u16string name, std::uint8_t space = 1)
{
    LogRecordSpec spec;
    spec.redo_operation = logfile_operation::delete_attribute;
    spec.undo_operation = 5;
    target_file_record(spec, record, cluster);
    spec.redo_data = file_name_redo(parent | (7ull << 48), name, space);
    return spec;
}

LogRecordSpec delete_index_entry(std::uint64_t directory, std::uint64_t file_reference, std::uint64_t parent,
    std::u16string name, std::uint8_t space = 1)
{
    LogRecordSpec spec;
    spec.redo_operation = logfile_operation::delete_index_entry_root;
    spec.undo_operation = 14;
    target_file_record(spec, directory, cluster);
    spec.redo_data = index_entry_redo(file_reference, parent, name, space);
    return spec;
}

std::vector<std::uint8_t> concat(const std::vector<LogRecordSpec>& specs)
{
    std::vector<std::uint8_t> bytes;
    for (const LogRecordSpec& spec : specs) {
        const auto record = log_record_bytes(spec);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

std::vector<LogFileCandidate> scan(const std::vector<std::uint8_t>& bytes, const FrnSet& directories = { folder })
{
    LogFileCandidateMap map;
    scan_logfile_records(bytes, cluster, 1024, directories, map);
    return map.list();
}

LogFileCandidate named(std::uint64_t record, std::uint64_t parent, std::string name)
{
    return LogFileCandidate { true, parent, std::move(name), record };
}

LogFileCandidate bare(std::uint64_t record)
{
    return LogFileCandidate { false, 0, std::nullopt, record };
}

TEST(ScanLogfileRecords, EdgeCases)
{
    LogRecordSpec block_target = deallocate(0);
    block_target.target_vcn = 10;
    block_target.cluster_block_offset = 2;
    LogRecordSpec redo40 = deallocate(200);
    redo40.redo_operation = 40;
    redo40.undo_operation = 3;
    LogRecordSpec negative = deallocate(0);
    negative.target_vcn = -1;
    LogRecordSpec overflowing = deallocate(0);
    overflowing.target_vcn = INT64_MAX;
    LogRecordSpec past_end = delete_attribute(200, folder, u"a.txt");
    past_end.redo_length = 4000;
    LogRecordSpec small_offset = delete_attribute(200, folder, u"a.txt");
    small_offset.redo_offset = 24;
    LogRecordSpec short_redo = delete_attribute(200, folder, u"a.txt");
    short_redo.redo_length = 65;
    LogRecordSpec name_past_redo = delete_attribute(200, folder, u"a.txt");
    name_past_redo.redo_length = 66 + 8;
    LogRecordSpec blocks = deallocate(0);
    blocks.target_vcn = 3;
    blocks.target_block_size = 8; // 4096-byte blocks: 3 x 4096 / 4096

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<LogFileCandidate> candidates;
    };
    const Row rows[] = {
        { "fewer than 32 bytes", std::vector<std::uint8_t>(31, 3), {} },
        { "operation 3 by clusters and blocks", concat({ block_target }), { bare(41) } },
        { "operation 3 with a target block size", concat({ blocks }), { bare(3) } },
        { "operation 3 with a negative VCN", concat({ negative }), {} },
        { "operation 3 whose position overflows", concat({ overflowing }), {} },
        { "redo 40 undo 3 is a record but not acted on", concat({ redo40 }), {} },
        { "operation 6", concat({ delete_attribute(200, folder, u"a.txt") }), { named(200, folder, "a.txt") } },
        { "operation 6 of a DOS name", concat({ delete_attribute(200, folder, u"A~1.TXT", 2) }), {} },
        { "operation 6 with its parent outside", concat({ delete_attribute(200, outside, u"a.txt") }), {} },
        { "operation 6 of a metadata record has no record", concat({ delete_attribute(9, folder, u"a.txt") }),
            { named(0, folder, "a.txt") } },
        { "operation 6 of an empty name", concat({ delete_attribute(200, folder, u"") }), {} },
        { "redo data past the end", concat({ past_end }), {} },
        { "redo offset below 32", concat({ small_offset }), {} },
        { "redo data shorter than a name value", concat({ short_redo }), {} },
        { "name past the redo data", concat({ name_past_redo }), {} },
        { "operation 13 index entry of the folder",
            concat({ delete_index_entry(folder, 300 | (2ull << 48), folder, u"b.txt") }),
            { named(300, folder, "b.txt") } },
        { "operation 13 whose key names another parent",
            concat({ delete_index_entry(65, 300 | (2ull << 48), folder, u"b.txt") }), {} },
        { "operation 13 of a DOS name", concat({ delete_index_entry(folder, 300, folder, u"B~1.TXT", 2) }), {} },
        { "two candidates of one record merge, first name and parent kept",
            concat({ deallocate(200), delete_attribute(200, folder, u"first.txt"),
                delete_attribute(200, 65, u"second.txt") }),
            { named(200, folder, "first.txt") } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scan(row.bytes, { folder, 65 }), row.candidates);
    }
}

TEST(ScanLogfileRecords, ARecordStepsEightBytesAndOtherPositionsOne)
{
    // An operation-3 record begins six bytes into an outer header (whose redo length is the inner redo operation):
    // seen when the outer position is no record (steps of one byte reach it), passed over when it is one.
    const std::vector<std::uint8_t> inner = log_record_bytes(deallocate(300));
    for (const bool outer_is_record : { false, true }) {
        SCOPED_TRACE(outer_is_record ? "outer record" : "no outer record");
        // Redo operation, undo operation, redo offset 32; the redo length is the inner record's first field.
        std::vector<std::uint8_t> bytes = outer_is_record ? std::vector<std::uint8_t> { 40, 0, 3, 0, 32, 0 }
                                                          : std::vector<std::uint8_t> { 0xFF, 0xFF, 0xFF, 0xFF, 32, 0 };
        bytes.insert(bytes.end(), inner.begin(), inner.end());
        const std::vector<LogFileCandidate> found = scan(bytes, { folder });
        if (outer_is_record)
            EXPECT_THAT(found, IsEmpty());
        else
            EXPECT_THAT(found, ElementsAre(bare(300)));
    }
}

TEST(LogFileCandidateMap, ParentKeysNeverMeetRecordKeys)
{
    LogFileCandidateMap map;
    // A deallocated record numbered 64 and a nameless-record candidate whose parent is directory 64.
    merge_logfile_candidate(map, bare(64));
    merge_logfile_candidate(map, named(0, 64, "a.txt"));
    merge_logfile_candidate(map, named(0, 64, "b.txt"));
    merge_logfile_candidate(map, LogFileCandidate {});
    EXPECT_THAT(map.list(), ElementsAre(bare(64), named(0, 64, "a.txt")));
}

TEST(LogFileCandidateMap, AKeyMetAgainFillsOnlyItsGaps)
{
    LogFileCandidateMap map;
    merge_logfile_candidate(map, bare(200));
    merge_logfile_candidate(map, LogFileCandidate { false, 0, "late.txt", 200 });
    merge_logfile_candidate(map, named(200, 64, "other.txt"));
    EXPECT_THAT(map.list(), ElementsAre(LogFileCandidate { true, 64, "late.txt", 200 }));
}

TEST(LogfileCandidates, PagesAndTheWholeStreamMergeAndTheKeptOnesAreChosen)
{
    LogPageBuilder page(0xFF);
    ASSERT_TRUE(page.append(log_record_bytes(deallocate(200))));
    ASSERT_TRUE(page.append(log_record_bytes(delete_attribute(200, folder, u"a.txt"))));
    ASSERT_TRUE(page.append(log_record_bytes(deallocate(201))));
    ASSERT_TRUE(page.append(log_record_bytes(delete_attribute(0, folder, u"nameless.txt"))));
    // A page that is not a log page is still read by the whole-stream pass.
    LogPageBuilder other(0xFF, "RSTR");
    ASSERT_TRUE(other.append(log_record_bytes(delete_attribute(202, folder, u"c.txt"))));
    std::vector<std::uint8_t> stream = page.bytes();
    stream.insert(stream.end(), other.bytes().begin(), other.bytes().end());

    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, { folder }, nullptr),
        ElementsAre(named(200, folder, "a.txt"), named(0, folder, "nameless.txt"), named(202, folder, "c.txt")));
    const PendingRecordMap pending { { 201, PendingRecord {} } };
    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, { folder }, &pending),
        ElementsAre(
            named(200, folder, "a.txt"), bare(201), named(0, folder, "nameless.txt"), named(202, folder, "c.txt")));
    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, {}, nullptr), IsEmpty());
}

TEST(LogfileCandidates, EveryCutOfAPageIsSafe)
{
    LogPageBuilder page(0);
    ASSERT_TRUE(page.append(log_record_bytes(delete_attribute(200, folder, u"a.txt"))));
    ASSERT_TRUE(page.append(log_record_bytes(delete_index_entry(folder, 300, folder, u"b.txt"))));
    const std::vector<std::uint8_t>& bytes = page.bytes();
    for (std::size_t cut = 0; cut < 400; ++cut) {
        SCOPED_TRACE(cut);
        (void)logfile_candidates(core::Bytes(bytes).first(cut), cluster, 1024, { folder }, nullptr);
    }
    EXPECT_EQ(logfile_candidates(bytes, cluster, 0, { folder }, nullptr).size(), 2u);
    EXPECT_EQ(logfile_candidates(bytes, 0, 1024, { folder }, nullptr).size(), 1u) << "no cluster size, no target";
}

TEST(DecodeLogfileName, NamesItsOffsetOnFailure)
{
    const auto dos = decode_logfile_name(
        logfile_operation::delete_attribute, file_name_redo(folder, u"A~1", 2), std::nullopt, 0x1234);
    EXPECT_THAT(dos, quillmar::testing::IsErrorWith(core::ErrorCode::Unsupported, "0x1234"));
    const std::vector<std::uint8_t> cut(70, 0);
    EXPECT_THAT(decode_logfile_name(logfile_operation::delete_attribute, core::Bytes(cut).first(65), 200, 0),
        quillmar::testing::IsError(core::ErrorCode::Truncated));
}

} // namespace
} // namespace quillmar::ntfs
