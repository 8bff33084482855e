/*
 * Feeds hand-built log records to the $LogFile decoder and checks which deleted files it reports.
 * Small helpers make the LogRecordSpec of a good record, tests spoil a field of it, and
 * log_record_bytes turns it into bytes; named, bare and windows_named build the candidates to
 * expect. The tests climb from loose bytes (scan_logfile_records) through merging
 * (LogFileCandidateMap) to whole pages (logfile_candidates), and end with the name decoder alone.
 * Deletion data sits in the redo part in deallocate, delete_attribute and delete_index_entry, and
 * in the undo part in windows_deletion.
 */
#include "ntfs/logfile_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/logfile_page_builder.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::directory_name_flags;
using quillmar::testing::file_name_attribute;
using quillmar::testing::file_name_redo;
using quillmar::testing::index_entry_redo;
using quillmar::testing::log_record_bytes;
using quillmar::testing::logged_deletion;
using quillmar::testing::LogPageBuilder;
using quillmar::testing::LogPagesBuilder;
using quillmar::testing::LogRecordSpec;
using quillmar::testing::target_file_record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t cluster = 4096;
constexpr std::uint64_t folder = 64;
constexpr std::uint64_t outside = 70;

// Frees a record with eight bytes of redo data and no undo data. The redo bytes matter: a freed
// record with neither part gives no candidate, as the "no undo part" row further down shows.
LogRecordSpec deallocate(std::uint64_t record)
{
    LogRecordSpec spec;
    spec.redo_operation = logfile_operation::deallocate_file_record_segment;
    spec.undo_operation = 2;
    target_file_record(spec, record, cluster);
    spec.redo_data = std::vector<std::uint8_t>(8, 0);
    return spec;
}

// The parent reference carries sequence 7 above its 48 bits of record number. Expected candidates
// hold the plain parent number, so the decoder has to strip the sequence before it looks the
// parent up. space is the name's namespace: 1 by default, 2 for a DOS name.
LogRecordSpec delete_attribute(std::uint64_t record, std::uint64_t parent, std::u16string name, std::uint8_t space = 1)
{
    LogRecordSpec spec;
    spec.redo_operation = logfile_operation::delete_attribute;
    spec.undo_operation = 5;
    target_file_record(spec, record, cluster);
    spec.redo_data = file_name_redo(parent | (7ull << 48), name, space);
    return spec;
}

// directory is the record the operation targets, while parent is the one written in the entry's
// key. They are separate parameters so that a record can contradict itself; such an entry is
// refused.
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

// The sequence number of the references windows_deletion logs.
constexpr std::uint16_t logged_sequence = 5;

// A deletion of a name below parent as Windows logs it: the removed index entry of a directory's index root or of
// one of its index blocks, or the removed $FILE_NAME attribute of the file's record, as the undo data.
LogRecordSpec windows_deletion(std::uint16_t redo_operation, std::uint64_t file, std::uint64_t parent,
    const std::u16string& name, std::uint8_t space = 1, std::uint32_t flags = 0)
{
    // Widened to 64 bits before the shift: a 16-bit value would be promoted to int, and shifting a
    // 32-bit int by 48 is undefined.
    constexpr std::uint64_t sequence = std::uint64_t { logged_sequence } << 48;
    switch (redo_operation) {
    case logfile_operation::delete_index_entry_root: {
        LogRecordSpec spec
            = logged_deletion(13, 12, index_entry_redo(file | sequence, parent | sequence, name, space, flags));
        target_file_record(spec, parent, cluster);
        return spec;
    }
    case logfile_operation::delete_index_entry_allocation: {
        // An index block lies outside the directory's file record, so the target does not tell
        // which directory it belongs to. The parent can only come from the entry's key.
        LogRecordSpec spec
            = logged_deletion(15, 14, index_entry_redo(file | sequence, parent | sequence, name, space, flags));
        spec.target_vcn = 2; // the index's third 4096-byte block
        spec.target_block_size = 8;
        return spec;
    }
    default: {
        // The attribute holds the parent and the name but not the file's own number, which only
        // the target record gives. That leaves the file's sequence number unknown.
        LogRecordSpec spec = logged_deletion(6, 5, file_name_attribute(parent | sequence, name, space, flags));
        target_file_record(spec, file, cluster);
        return spec;
    }
    }
}

constexpr std::uint16_t windows_deletions[] = { logfile_operation::delete_index_entry_root,
    logfile_operation::delete_index_entry_allocation, logfile_operation::delete_attribute };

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
    // The map is new for each call, so no candidate carries over between rows. 1024 is the file
    // record size.
    LogFileCandidateMap map;
    scan_logfile_records(bytes, cluster, 1024, directories, map);
    return map.list();
}

LogFileCandidate named(std::uint64_t record, std::uint64_t parent, std::string name,
    std::optional<std::uint16_t> sequence = std::nullopt, bool is_directory = false)
{
    return LogFileCandidate { true, parent, std::move(name), record, sequence, is_directory };
}

// The candidate of windows_deletion's record: an index entry names the file's whole reference, a removed attribute
// only its record.
LogFileCandidate windows_named(std::uint16_t operation, std::uint64_t record, std::uint64_t parent, std::string name)
{
    const bool names_reference = operation != logfile_operation::delete_attribute;
    return named(record, parent, std::move(name), names_reference ? std::optional(logged_sequence) : std::nullopt);
}

LogFileCandidate bare(std::uint64_t record)
{
    return LogFileCandidate { false, 0, std::nullopt, record };
}

TEST(ScanLogfileRecords, EdgeCases)
{
    LogRecordSpec block_target = deallocate(0);
    // Clusters and 512-byte blocks add up to the position: 10 x 4096 + 2 x 512 = 41984, and 41984
    // / 1024 gives record 41.
    block_target.target_vcn = 10;
    block_target.cluster_block_offset = 2;
    LogRecordSpec redo40 = deallocate(200);
    redo40.redo_operation = 40;
    redo40.undo_operation = 3;
    LogRecordSpec negative = deallocate(0);
    negative.target_vcn = -1;
    LogRecordSpec overflowing = deallocate(0);
    // Multiplied by the cluster size, this leaves the 64-bit range. The record has to be dropped,
    // not wrapped round to some other number.
    overflowing.target_vcn = INT64_MAX;
    LogRecordSpec past_end = delete_attribute(200, folder, u"a.txt");
    past_end.redo_length = 4000;
    LogRecordSpec small_offset = delete_attribute(200, folder, u"a.txt");
    small_offset.redo_offset = 24;
    LogRecordSpec short_redo = delete_attribute(200, folder, u"a.txt");
    // A $FILE_NAME value has 66 fixed bytes before the name, so 65 is one too few.
    short_redo.redo_length = 65;
    LogRecordSpec name_past_redo = delete_attribute(200, folder, u"a.txt");
    // Room for four UTF-16 units where a.txt needs five (10 bytes). The name is refused, not cut
    // to "a.tx".
    name_past_redo.redo_length = 66 + 8;
    LogRecordSpec blocks = deallocate(0);
    blocks.target_vcn = 3;
    // The record's own block size wins over the 1024 passed to the scan: 8 blocks of 512 bytes
    // make 4096, so VCN 3 is record 3 and not 12.
    blocks.target_block_size = 8; // 4096-byte blocks: 3 x 4096 / 4096

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<LogFileCandidate> candidates;
    };
    // The row on record 9 keeps the name and parent but expects record 0, as that number is not
    // taken for a user file's. The merge row starts with a bare record, whose missing name and
    // parent the second record fills and the third cannot replace.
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
            { named(300, folder, "b.txt", 2) } },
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
        // 65 is in the set beside folder so that two rows test one thing each: the index entry
        // targeting 65 is refused for its differing key and not for lying outside the set, and
        // second.txt loses only because first.txt came earlier.
        EXPECT_EQ(scan(row.bytes, { folder, 65 }), row.candidates);
    }
}

TEST(ScanLogfileRecords, DeletionsAsWindowsLogsThemAreReadFromTheUndoData)
{
    LogRecordSpec data_attribute = windows_deletion(6, 302, folder, u"d.txt");
    // The attribute type is the first field: 0x30 is $FILE_NAME and 0x80 is $DATA, whose contents
    // must not be read as a name.
    data_attribute.undo_data[0] = 0x80;
    LogRecordSpec non_resident = windows_deletion(6, 302, folder, u"d.txt");
    // Byte 8 is the non-resident flag. With it set, the attribute's contents lie elsewhere on the
    // volume, so the bytes that follow are not a name value.
    non_resident.undo_data[8] = 1;
    LogRecordSpec key_past_entry = windows_deletion(13, 300, folder, u"b.txt");
    // Bytes 8 and 9 are the entry's length, little-endian. 82 covers just the 16-byte entry header
    // and the 66 fixed bytes of the key, so b.txt would have to be read from beyond the entry.
    key_past_entry.undo_data[8] = 16 + 66; // the entry length leaves no room for the name's units
    LogRecordSpec in_redo_too = windows_deletion(13, 300, folder, u"b.txt");
    in_redo_too.redo_data = in_redo_too.undo_data;

    struct Row {
        const char* name;
        std::vector<LogRecordSpec> records;
        std::vector<LogFileCandidate> candidates;
    };
    // Index entries give the file's sequence number, 5, and attributes do not, so the expected
    // candidates differ in that field. For record 9 the sequence is dropped together with the
    // number, since it means nothing without it.
    const Row rows[] = {
        { "an entry of an index root", { windows_deletion(13, 300, folder, u"b.txt") },
            { named(300, folder, "b.txt", logged_sequence) } },
        { "an entry of an index block", { windows_deletion(15, 301, folder, u"c.txt") },
            { named(301, folder, "c.txt", logged_sequence) } },
        { "a $FILE_NAME attribute", { windows_deletion(6, 302, folder, u"d.txt") }, { named(302, folder, "d.txt") } },
        { "a directory's names",
            { windows_deletion(13, 300, folder, u"B", 1, directory_name_flags),
                windows_deletion(6, 302, folder, u"D", 1, directory_name_flags) },
            { named(300, folder, "B", logged_sequence, true), named(302, folder, "D", std::nullopt, true) } },
        { "DOS names",
            { windows_deletion(13, 300, folder, u"B~1.TXT", 2), windows_deletion(15, 301, folder, u"C~1.TXT", 2),
                windows_deletion(6, 302, folder, u"D~1.TXT", 2) },
            {} },
        { "parents outside the folders",
            { windows_deletion(13, 300, outside, u"b.txt"), windows_deletion(15, 301, outside, u"c.txt"),
                windows_deletion(6, 302, outside, u"d.txt") },
            {} },
        { "empty names",
            { windows_deletion(13, 300, folder, u""), windows_deletion(15, 301, folder, u""),
                windows_deletion(6, 302, folder, u"") },
            {} },
        { "an entry of a metadata record has no record", { windows_deletion(15, 9, folder, u"c.txt") },
            { named(0, folder, "c.txt") } },
        { "an attribute of another type", { data_attribute }, {} },
        { "a non-resident attribute", { non_resident }, {} },
        { "an entry whose key runs past it", { key_past_entry }, {} },
        { "an entry in both the redo and the undo data", { in_redo_too },
            { named(300, folder, "b.txt", logged_sequence) } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scan(concat(row.records)), row.candidates);
    }
}

TEST(ScanLogfileRecords, AFreedRecordWithoutRedoDataGivesItsRecord)
{
    // Windows frees a record without redo data; the undo part holds the record that initialising it would put back.
    std::vector<std::uint8_t> record_image(64, 0);
    std::copy_n("FILE", 4, record_image.begin());
    // Leaves only the undo operation open, so the row with another operation differs from the
    // accepted one in a single field.
    const auto freed = [&](std::uint16_t undo_operation) {
        LogRecordSpec spec
            = logged_deletion(logfile_operation::deallocate_file_record_segment, undo_operation, record_image);
        target_file_record(spec, 300, cluster);
        return spec;
    };
    LogRecordSpec without_undo = freed(logfile_operation::initialize_file_record_segment);
    without_undo.undo_data.clear();
    LogRecordSpec undo_past_end = freed(logfile_operation::initialize_file_record_segment);
    undo_past_end.undo_length = 4000;

    struct Row {
        const char* name;
        LogRecordSpec record;
        std::vector<LogFileCandidate> candidates;
    };
    const Row rows[] = {
        { "undone by initialising the record", freed(logfile_operation::initialize_file_record_segment),
            { bare(300) } },
        { "another undo operation", freed(7), {} },
        { "no undo part", without_undo, {} },
        { "an undo part past the end", undo_past_end, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scan(log_record_bytes(row.record)), row.candidates);
    }
}

TEST(ScanLogfileRecords, ATruncatedUndoPartGivesNothing)
{
    for (const std::uint16_t operation : windows_deletions) {
        SCOPED_TRACE(operation);
        const LogRecordSpec whole = windows_deletion(operation, 300, folder, u"b.txt");
        // The whole record must give its candidate first; without that, the empty results below
        // would prove nothing.
        ASSERT_THAT(scan(log_record_bytes(whole)), ElementsAre(windows_named(operation, 300, folder, "b.txt")));
        for (std::size_t length = 0; length < whole.undo_data.size(); ++length) {
            LogRecordSpec cut = whole;
            // Only the stated length shrinks, while the spec's undo data stays whole. The scanner
            // has to keep to the stated length even when the rest of the name is there to read.
            cut.undo_length = static_cast<std::uint16_t>(length);
            EXPECT_THAT(scan(log_record_bytes(cut)), IsEmpty()) << "undo length " << length;
        }
        // Here the stated length stays right and the bytes run out instead. The longest cut lacks
        // a single byte of the undo data.
        const std::vector<std::uint8_t> bytes = log_record_bytes(whole);
        for (std::size_t end = 0; end < 40 + whole.undo_data.size(); ++end)
            EXPECT_THAT(scan(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + end)), IsEmpty()) << end;
    }
}

TEST(ScanLogfileRecords, ARecordStepsEightBytesAndOtherPositionsOne)
{
    // An operation-3 record begins six bytes into an outer header (whose redo length is the inner redo operation):
    // seen when the outer position is no record (steps of one byte reach it), passed over when it is one.
    const std::vector<std::uint8_t> inner = log_record_bytes(deallocate(300));
    // The inner record starts at byte 6. After a record at 0 the scan goes on at 8 and misses it;
    // after a position that holds no record it tries 1, 2 and so on up to 6.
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
    // A candidate without a record is keyed by its parent. Both names share parent 64, so the
    // second meets the first one's key and is dropped, while the bare record 64 keeps an entry of
    // its own.
    merge_logfile_candidate(map, named(0, 64, "a.txt"));
    merge_logfile_candidate(map, named(0, 64, "b.txt"));
    // With neither a record nor a parent there is nothing to key it by, so it leaves no entry.
    merge_logfile_candidate(map, LogFileCandidate {});
    EXPECT_THAT(map.list(), ElementsAre(bare(64), named(0, 64, "a.txt")));
}

TEST(LogFileCandidateMap, AKeyMetAgainFillsOnlyItsGaps)
{
    LogFileCandidateMap map;
    merge_logfile_candidate(map, bare(200));
    // Fills the name that bare(200) left open but not the parent. The next candidate supplies
    // parent 64 and comes too late with its name.
    merge_logfile_candidate(map, LogFileCandidate { false, 0, "late.txt", 200 });
    merge_logfile_candidate(map, named(200, 64, "other.txt"));
    EXPECT_THAT(map.list(), ElementsAre(LogFileCandidate { true, 64, "late.txt", 200 }));
}

TEST(LogFileCandidateMap, FilesThatHeldOneRecordInTurnStayApart)
{
    LogFileCandidateMap map;
    // The key is the record together with its sequence number. 4 and 5 are two files, and the
    // third candidate meets the key of the first, whose name is already set.
    merge_logfile_candidate(map, named(200, 64, "first.txt", 4));
    merge_logfile_candidate(map, named(200, 64, "second.txt", 5));
    merge_logfile_candidate(map, named(200, 64, "first again.txt", 4));
    // A record named without its reference could have held either: it stays apart from both, and a directory's name
    // fills its gap with its flag.
    merge_logfile_candidate(map, bare(200));
    merge_logfile_candidate(map, named(200, 64, "Folder", std::nullopt, true));
    EXPECT_THAT(map.list(),
        ElementsAre(named(200, 64, "first.txt", 4), named(200, 64, "second.txt", 5),
            named(200, 64, "Folder", std::nullopt, true)));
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
    // The whole stream is scanned as well as its pages, so the first page's records are met twice.
    // Merging by key keeps each file to one candidate.
    std::vector<std::uint8_t> stream = page.bytes();
    stream.insert(stream.end(), other.bytes().begin(), other.bytes().end());

    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, { folder }, nullptr),
        ElementsAre(named(200, folder, "a.txt"), named(0, folder, "nameless.txt"), named(202, folder, "c.txt")));
    // A candidate without a name is kept only if its record is pending, which is why 201 shows up
    // now and not above. It appears in log order, not at the end.
    const PendingRecordMap pending { { 201, PendingRecord {} } };
    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, { folder }, &pending),
        ElementsAre(
            named(200, folder, "a.txt"), bare(201), named(0, folder, "nameless.txt"), named(202, folder, "c.txt")));
    // With no directories, no name has a parent in scope. 200 and 201 are then both nameless, and
    // neither is pending.
    EXPECT_THAT(logfile_candidates(stream, cluster, 1024, {}, nullptr), IsEmpty());
}

TEST(LogfileCandidates, NamesAcrossPageBoundariesAndSectorEndsAreReadAsTheLogWroteThem)
{
    // On disk the last two bytes of every sector hold the page's check value; a record that does not fit in its page
    // goes on after the next page's header.
    const std::u16string name = u"a name across the boundary.txt";
    struct Row {
        const char* name;
        std::size_t name_start; ///< in the page, the name starting there or a little before
        bool next_page_holds_records;
        bool found;
    };
    // In the second row the name starts at 1010, and its 60 bytes run over 1022 and 1023, where
    // the sector's check value stands in place of the name's own bytes.
    const Row rows[] = {
        { "across the page boundary", logfile_page_bytes - 6, true, true },
        { "across a sector end", 1016, true, true },
        { "on into a page without log records", logfile_page_bytes - 6, false, false },
    };
    for (const Row& row : rows) {
        for (const std::uint16_t operation : windows_deletions) {
            SCOPED_TRACE(std::string(row.name) + ", operation " + std::to_string(operation));
            const LogRecordSpec spec = windows_deletion(operation, 300, folder, name);
            // The name follows the 40-byte header and the entry's 16-byte header or the attribute's 24 bytes.
            std::size_t const name_in_record = 40 + (operation == logfile_operation::delete_attribute ? 24 : 16) + 66;
            LogPagesBuilder pages;
            // Records start at multiples of eight, so the wanted position is rounded down. For
            // name_start 1016 and an index entry, 1016 - 122 = 894 becomes 888, which puts the
            // name at 1010. The offset already reached in the page comes off, as skip takes a
            // distance.
            pages.skip((row.name_start - name_in_record) / 8 * 8 - pages.next_offset_in_page());
            pages.append(log_record_bytes(spec));
            std::vector<std::uint8_t> stream = pages.bytes();
            if (!row.next_page_holds_records) {
                ASSERT_EQ(stream.size(), 2 * logfile_page_bytes);
                // Turns the second page into one that does not hold log records. The end of the
                // name is then lost, and the candidate has to go with it instead of appearing with
                // a shortened name.
                std::copy_n("RSTR", 4, stream.begin() + logfile_page_bytes);
            }
            const auto candidates = logfile_candidates(stream, cluster, 1024, { folder }, nullptr);
            if (row.found)
                EXPECT_THAT(
                    candidates, ElementsAre(windows_named(operation, 300, folder, "a name across the boundary.txt")));
            else
                EXPECT_THAT(candidates, IsEmpty());
        }
    }
}

TEST(LogfileCandidates, EveryCutOfAPageIsSafe)
{
    LogPageBuilder page(0);
    ASSERT_TRUE(page.append(log_record_bytes(delete_attribute(200, folder, u"a.txt"))));
    ASSERT_TRUE(page.append(log_record_bytes(delete_index_entry(folder, 300, folder, u"b.txt"))));
    const std::vector<std::uint8_t>& bytes = page.bytes();
    // Each cut hands over a shorter view of the same page. The results are dropped: what counts is
    // that no length makes the scan run past the bytes it was given.
    for (std::size_t cut = 0; cut < 400; ++cut) {
        SCOPED_TRACE(cut);
        (void)logfile_candidates(core::Bytes(bytes).first(cut), cluster, 1024, { folder }, nullptr);
    }
    // A file record size of 0 costs no candidate here, while a cluster size of 0 costs one of the
    // two, since a target position cannot be worked out without it.
    EXPECT_EQ(logfile_candidates(bytes, cluster, 0, { folder }, nullptr).size(), 2u);
    EXPECT_EQ(logfile_candidates(bytes, 0, 1024, { folder }, nullptr).size(), 1u) << "no cluster size, no target";
}

TEST(DecodeLogfileName, NamesItsOffsetOnFailure)
{
    // The last argument, 0x1234, comes back in the error message, so a caller can tell which log
    // record was refused. A DOS name counts as unsupported, not as truncated.
    const auto dos = decode_logfile_name(
        logfile_operation::delete_attribute, file_name_redo(folder, u"A~1", 2), std::nullopt, 0x1234);
    EXPECT_THAT(dos, quillmar::testing::IsErrorWith(core::ErrorCode::Unsupported, "0x1234"));
    const std::vector<std::uint8_t> cut(70, 0);
    // 65 bytes are one short of the fixed part of a name value, which gives a different error from
    // the DOS name's.
    EXPECT_THAT(decode_logfile_name(logfile_operation::delete_attribute, core::Bytes(cut).first(65), 200, 0),
        quillmar::testing::IsError(core::ErrorCode::Truncated));
}

} // namespace
} // namespace quillmar::ntfs
