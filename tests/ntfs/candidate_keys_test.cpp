/*
 * Pins down when two deleted entries count as the same. The accepted list compares record, path
 * and a hash of parent and last path component, while the later pass over a finished list compares
 * record and path alone. The tests vary one field at a time, then use many entries, and finally
 * recompute the hash by hand.
 */
#include "ntfs/candidate_keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

DeletedEntry entry(std::string path, std::uint64_t frn, std::uint64_t parent, std::uint64_t size = 0)
{
    return DeletedEntry { std::nullopt, std::move(path), frn, size, parent };
}

TEST(AcceptedCandidates, KeepsEachRecordPathAndParentNameOnce)
{
    struct Row {
        const char* name;
        DeletedEntry second;
        bool appended;
    };
    const DeletedEntry first = entry("E:\\Data\\a.txt", 70, 64);
    // The first row differs in size and in the parent's sequence bits, neither of which is part of
    // the key. Paths are compared by exact case, so a.txt and A.txt are two entries.
    const Row rows[] = {
        { "the same key, other fields aside", entry("E:\\Data\\a.txt", 70, 64 | (3ull << 48), 99), false },
        { "another record", entry("E:\\Data\\a.txt", 71, 64), true },
        { "another path", entry("E:\\Data\\b.txt", 70, 64), true },
        { "another parent", entry("E:\\Data\\a.txt", 70, 65), true },
        { "a path that differs in case", entry("E:\\Data\\A.txt", 70, 64), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AcceptedCandidates accepted;
        // A copy is handed over so that first stays intact for the comparison below.
        ASSERT_TRUE(accepted.append_if_new(DeletedEntry(first)));
        EXPECT_EQ(accepted.append_if_new(DeletedEntry(row.second)), row.appended);
        EXPECT_EQ(accepted.size(), row.appended ? 2u : 1u);
        EXPECT_EQ(accepted.items().front(), first);
    }
}

TEST(AcceptedCandidates, FindsEveryKeyAmongManyAndGivesTheListInOrder)
{
    AcceptedCandidates accepted;
    // Paths repeat every 1000 entries and record numbers run from 0 to 49, so neither is unique by
    // itself; their pair is. Entry 1234 is record 1 with path f234.
    for (std::uint64_t i = 0; i < 50000; ++i)
        ASSERT_TRUE(accepted.append_if_new(entry("E:\\d\\f" + std::to_string(i % 1000), i / 1000, 5)));
    // The step of 997 spreads the repeats over different paths and records; each must be refused.
    for (std::uint64_t i = 0; i < 50000; i += 997)
        EXPECT_FALSE(accepted.append_if_new(entry("E:\\d\\f" + std::to_string(i % 1000), i / 1000, 5)));
    const std::vector<DeletedEntry> items = accepted.take_items();
    ASSERT_EQ(items.size(), 50000u);
    EXPECT_EQ(items[1234].path, "E:\\d\\f234");
    EXPECT_EQ(accepted.size(), 0u);
    // Taking the list also forgets its keys, so an entry it held is new again.
    EXPECT_TRUE(accepted.append_if_new(entry("E:\\d\\f234", 1, 5)));
}

TEST(KeepFirstOfEachRecordPath, DropsLaterEntriesWithTheSameRecordAndPath)
{
    // The fourth and fifth entries repeat record 1 with paths already listed; their other parents
    // and size do not save them.
    std::vector<DeletedEntry> entries { entry("E:\\a", 1, 5), entry("E:\\b", 1, 5), entry("E:\\a", 2, 5),
        entry("E:\\a", 1, 6, 10), entry("E:\\b", 1, 7), entry("E:\\c", 3, 5) };
    const std::vector<DeletedEntry> expected { entry("E:\\a", 1, 5), entry("E:\\b", 1, 5), entry("E:\\a", 2, 5),
        entry("E:\\c", 3, 5) };
    // One worker and four must give the same list in the same order.
    for (std::uint64_t workers : { 1, 4 }) {
        SCOPED_TRACE(workers);
        std::vector<DeletedEntry> list = entries;
        keep_first_of_each_record_path(list, workers);
        EXPECT_EQ(list, expected);
    }
}

TEST(CandidateKey, HashesParentAndLastComponent)
{
    // FNV-1a over 40 00 00 00 00 00 00 00 followed by "a".
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int byte : { 0x40, 0, 0, 0, 0, 0, 0, 0, 0x61 }) {
        hash ^= static_cast<std::uint64_t>(byte);
        hash *= 0x100000001b3ull;
    }
    // The sequence number 9 in the top 16 bits is masked off before hashing, leaving the parent
    // 0x40.
    const DeletedEntry named = entry("E:\\Data\\a", 7, 0x40 | (9ull << 48));
    EXPECT_EQ(candidate_name_hash(named), hash);
    EXPECT_EQ(candidate_key(named), fmt::format("7|E:\\Data\\a|{:016x}", hash));
}

} // namespace
} // namespace quillmar::ntfs
