#include "ntfs/deleted_entries.h"

#include <gtest/gtest.h>

#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;

// NTFS keeps the root directory in record 5.
constexpr std::uint64_t root = 5;
constexpr std::uint64_t docs = 40;

// Contexts hold pointers to these members and the probe captures this, so a Fixture must outlive
// its contexts and must not be copied: the probe of a copy would still search the live_paths of
// the original.
struct Fixture {
    FrnSet scope { root, docs };
    DirectoryMap directories { { docs, { root, "Docs" } } };
    RecordHints hints;
    std::vector<std::string> live_paths;
    // Searches live_paths at the time of the call, so a test may fill the list after it has taken
    // a context.
    LivePathProbe probe = [this](const std::string& path) {
        return std::find(live_paths.begin(), live_paths.end(), path) != live_paths.end();
    };

    // Returns a fresh context on each call, which the tests use to drop earlier changes. Hints,
    // fallback name and orphan handling keep their defaults until a test sets them.
    RecordParseContext context()
    {
        RecordParseContext c;
        c.scope_path = "E:\\";
        c.scope_frn = root;
        c.scope_set = &scope;
        c.directories = &directories;
        c.path_exists = &probe;
        return c;
    }
};

std::vector<std::string> paths(const std::vector<DeletedEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.path);
    return out;
}

TEST(ParseFileRecord, CandidateRulesTable)
{
    Fixture f;
    struct Row {
        const char* name;
        ByteVector record;
        bool check_live_path;
        std::vector<std::string> expected;
    };
    // The builder's argument holds the record flags: bit 0 is in use, bit 1 is directory, so 0 is
    // a deleted file and 3 a live folder. Where a record has several names, the expected paths
    // follow their order in the record, and the short name A~1.TXT gives no entry of its own.
    const std::vector<Row> rows {
        { "deleted file in scope", FileRecordBuilder(0).file_name(docs, u"a.txt", 1, 4096, 5).finish_fixed(), false,
            { "E:\\Docs\\a.txt" } },
        { "deleted file, one entry per distinct name",
            FileRecordBuilder(0)
                .file_name(docs, u"a.txt")
                .file_name(docs, u"A~1.TXT", 2)
                .file_name(root, u"b.txt")
                .finish_fixed(),
            false, { "E:\\Docs\\a.txt", "E:\\b.txt" } },
        { "deleted file outside scope", FileRecordBuilder(0).file_name(77, u"a.txt").finish_fixed(), false, {} },
        { "deleted directory", FileRecordBuilder(2).file_name(docs, u"dir").finish_fixed(), false, {} },
        { "live directory", FileRecordBuilder(3).file_name(docs, u"dir").finish_fixed(), false, {} },
        { "live file of size 0 names", FileRecordBuilder(1).file_name(docs, u"z.txt").finish_fixed(), false,
            { "E:\\Docs\\z.txt" } },
        { "live file of size 0 names, path still there",
            FileRecordBuilder(1).file_name(docs, u"here.txt").resident(0x80, {}).finish_fixed(), false, {} },
        { "live file of size 0 names, path still there, live paths checked",
            FileRecordBuilder(1).file_name(docs, u"here.txt").resident(0x80, {}).finish_fixed(), true, {} },
        { "live file of size 0 names, path gone, live paths checked",
            FileRecordBuilder(1).file_name(docs, u"z.txt").resident(0x80, {}).finish_fixed(), true,
            { "E:\\Docs\\z.txt" } },
        { "live file with data",
            FileRecordBuilder(1).file_name(docs, u"live.txt", 1, 4096).resident(0x80, { 1 }).finish_fixed(), false,
            {} },
        { "live file with data, path gone",
            FileRecordBuilder(1).file_name(docs, u"gone.txt", 1, 4096).resident(0x80, { 1 }).finish_fixed(), true,
            { "E:\\Docs\\gone.txt" } },
        { "live file with data, path still there",
            FileRecordBuilder(1).file_name(docs, u"here.txt", 1, 4096).resident(0x80, { 1 }).finish_fixed(), true, {} },
        { "live file with sized name and empty data",
            FileRecordBuilder(1).file_name(docs, u"empty.txt", 1, 4096).resident(0x80, {}).finish_fixed(), false, {} },
        { "noise name", FileRecordBuilder(0).file_name(docs, u"x.rcgu.o").finish_fixed(), false, {} },
        { "bad record", ByteVector { 'B', 'A', 'A', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            false, {} },
        { "unsafe name is sanitised",
            FileRecordBuilder(0)
                .file_name(docs,
                    u"a:b\x01"
                    u"c")
                .finish_fixed(),
            false, { "E:\\Docs\\a_b_c" } },
    };
    // Only here.txt counts as present on the live volume. That separates the here.txt rows from
    // the otherwise equal z.txt and gone.txt rows, whose paths the probe does not find.
    f.live_paths = { "E:\\Docs\\here.txt" };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordParseContext context = f.context();
        context.check_live_path = row.check_live_path;
        // The reference carries sequence number 9 in its upper 16 bits and record 0x100 in the
        // lower 48.
        EXPECT_EQ(paths(parse_file_record(row.record, 0x0009000000000100ull, context)), row.expected);
    }
}

TEST(ParseFileRecord, EntryCarriesRecordFields)
{
    Fixture f;
    // Both references carry a sequence number, 3 for the parent and 9 for the record. The entry
    // must hold the bare record numbers, docs and 0x100, because scope and folder lookups use keys
    // without a sequence.
    const auto entries
        = parse_file_record(FileRecordBuilder(0).file_name(docs | (3ull << 48), u"a.txt", 1, 4096, 555).finish_fixed(),
            0x0009000000000100ull, f.context());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (DeletedEntry { 555, "E:\\Docs\\a.txt", 0x100, 4096, docs }));
}

TEST(ParseFileRecord, OrphansFallbacksAndHints)
{
    Fixture f;
    RecordParseContext context = f.context();
    // Parent 0x99 is neither in the scope nor in the directory map, so the first parse yields
    // nothing.
    const auto orphan = FileRecordBuilder(0).file_name(0x99, u"lost.txt").finish_fixed();
    EXPECT_TRUE(parse_file_record(orphan, 7, context).empty());
    // With 0x99 in scope the file is accepted, but the folder still has no known path. The entry
    // therefore goes below a made-up folder named after the parent's record number in 16 hex
    // digits.
    FrnSet wider { root, docs, 0x99 };
    context.scope_set = &wider;
    context.keep_orphans = true;
    EXPECT_EQ(paths(parse_file_record(orphan, 7, context)),
        (std::vector<std::string> { "E:\\$VeskoLost\\0000000000000099\\lost.txt" }));

    // A fresh context also drops the pointer to the wider scope.
    context = f.context();
    const auto nameless = FileRecordBuilder(0).finish_fixed();
    // The record has no name attribute, so name and parent both come from the fallback. The
    // parent's sequence number 2 has to be masked off before docs is found in the directory map.
    context.fallback_name = "from-journal.txt";
    context.use_fallback = true;
    context.fallback_parent = docs | (2ull << 48);
    EXPECT_EQ(
        paths(parse_file_record(nameless, 8, context)), (std::vector<std::string> { "E:\\Docs\\from-journal.txt" }));

    context = f.context();
    // The hints are keyed by record number, here the 9 passed to the parser below. Of the two
    // names in the record only the hinted b.txt is reported.
    f.hints.names_by_record[9] = { "b.txt" };
    context.hints = &f.hints;
    const auto two_names = FileRecordBuilder(0).file_name(docs, u"a.txt").file_name(docs, u"b.txt").finish_fixed();
    EXPECT_EQ(paths(parse_file_record(two_names, 9, context)), (std::vector<std::string> { "E:\\Docs\\b.txt" }));
    const auto live = FileRecordBuilder(1).file_name(docs, u"b.txt", 1, 100).resident(0x80, { 1 }).finish_fixed();
    // A hinted live record skips the live precheck but still needs a name of size 0 or a gone path.
    EXPECT_TRUE(parse_file_record(live, 9, context).empty());
    // Its name of size 0 stands only while the live volume does not show the path.
    const auto live_empty = FileRecordBuilder(1).file_name(docs, u"b.txt").finish_fixed();
    EXPECT_EQ(paths(parse_file_record(live_empty, 9, context)), (std::vector<std::string> { "E:\\Docs\\b.txt" }));
    f.live_paths = { "E:\\Docs\\b.txt" };
    EXPECT_TRUE(parse_file_record(live_empty, 9, context).empty());
}

TEST(ParseFileRecord, EveryTruncationIsSafe)
{
    Fixture f;
    const auto record
        = FileRecordBuilder(0).file_name(docs, u"a.txt", 1, 10, 20).resident(0x80, { 1, 2 }).finish_fixed();
    RecordParseContext context = f.context();
    context.keep_orphans = true;
    // Covers each length from an empty buffer to the whole record. The results are dropped: the
    // test passes when no call crashes or throws.
    for (std::size_t cut = 0; cut <= record.size(); ++cut)
        (void)parse_file_record(core::Bytes(record.data(), cut), 1, context);
}

TEST(ScanRecordBuffer, SkipsLiveAndBadUnlessAskedAndCountsNonSkipped)
{
    // The buffer holds five records of 1024 bytes back to back. The scan is told that the first is
    // number 20, so the record at offset n * 1024 is 20 + n; the numbers beside the add calls show
    // this.
    Fixture f;
    ByteVector buffer;
    auto add = [&](const ByteVector& record) { buffer.insert(buffer.end(), record.begin(), record.end()); };
    add(FileRecordBuilder(0).file_name(docs, u"dead.txt").finish_fixed()); // 20
    add(FileRecordBuilder(1).file_name(docs, u"alive.txt", 1, 10).resident(0x80, { 1 }).finish_fixed()); // 21
    // The bad record is filled up to the full 1024 bytes, or the records after it would no longer
    // start on a record boundary.
    ByteVector bad(1024);
    std::copy_n("BAAD", 4, bad.begin());
    add(bad); // 22
    add(ByteVector(1024)); // 23
    add(FileRecordBuilder(0).file_name(docs, u"skipped.txt").finish_fixed()); // 24
    const FrnSet skip { 24 };
    const RecordParseContext context = f.context();

    const auto plain = scan_record_buffer(buffer, 20, 1024, context, &skip, false, false);
    // Five records less the skipped 24 leave 4. The live, the bad and the zeroed record count as
    // scanned although they give no entry.
    EXPECT_EQ(plain.scanned, 4u);
    EXPECT_EQ(paths(plain.entries), (std::vector<std::string> { "E:\\Docs\\dead.txt" }));
    EXPECT_EQ(plain.entries[0].frn, 20u);

    // Asking for live records adds alive.txt, while the bad and the zeroed record still give
    // nothing.
    const auto with_live = scan_record_buffer(buffer, 20, 1024, context, &skip, true, false);
    EXPECT_EQ(paths(with_live.entries), (std::vector<std::string> { "E:\\Docs\\dead.txt", "E:\\Docs\\alive.txt" }));

    // 1500 bytes hold one whole record and 476 bytes of the next; the incomplete tail is not
    // counted.
    const auto partial = scan_record_buffer(core::Bytes(buffer.data(), 1500), 20, 1024, context, nullptr, false, false);
    EXPECT_EQ(partial.scanned, 1u);
}

} // namespace
} // namespace quillmar::ntfs
