// The audit's scan options and the small rules its report depends on: the folder presets field by field, the
// worker clamp, the duplicate-key hash, the record estimate and the page order.
#include <gtest/gtest.h>

#include "ntfs/candidate_filter.h"
#include "ntfs/mft_scan.h"
#include "ntfs/phase_driver.h"
#include "ntfs/phased_scan.h"

namespace quillmar::ntfs {
namespace {

// The hash that ends a candidate's key, "frn|path|hash".
std::uint64_t entry_key_hash(const DeletedEntry& entry)
{
    // The hash is the last 16 hex digits, which is exactly 64 bits. Cutting from the end works for
    // any length of number and path; a key shorter than 16 characters would make substr throw.
    const std::string key = candidate_key(entry);
    return std::stoull(key.substr(key.size() - 16), nullptr, 16);
}

TEST(ProbeScanOptions, FolderPresetsHoldEveryFieldOfTheAuditTable)
{
    struct Row {
        bool thorough;
        std::uint64_t max_vicinity_dirs;
        bool index_probe, dir_vicinity, keep_orphans, noise_mode, whole_folder;
    };
    // The two presets differ in the six fields of Row; the checks against constants below hold for
    // both.
    for (const Row row :
        { Row { false, 384, false, false, false, false, false }, Row { true, 512, true, true, true, true, true } }) {
        SCOPED_TRACE(row.thorough ? "thorough" : "quick");
        const MftScanOptions options = mft_options_folder(row.thorough);
        EXPECT_EQ(options.max_expand_radius, 32768u);
        EXPECT_EQ(options.band_below, 512u);
        EXPECT_EQ(options.band_above, 4096u);
        // Compared with the function and not a number, because the default depends on the machine.
        EXPECT_EQ(options.workers, default_worker_count());
        EXPECT_EQ(options.vicinity_radius, 1024u);
        EXPECT_EQ(options.max_vicinity_dirs, row.max_vicinity_dirs);
        EXPECT_EQ(options.page_records, 4096u);
        EXPECT_EQ(options.index_probe, row.index_probe);
        EXPECT_FALSE(options.expand);
        EXPECT_TRUE(options.paged);
        EXPECT_FALSE(options.local_band);
        EXPECT_TRUE(options.logfile);
        EXPECT_TRUE(options.delayed_retry);
        EXPECT_TRUE(options.use_cache);
        EXPECT_FALSE(options.volume_mode);
        EXPECT_TRUE(options.vicinity);
        EXPECT_EQ(options.dir_vicinity, row.dir_vicinity);
        EXPECT_EQ(options.keep_orphans, row.keep_orphans);
        EXPECT_EQ(options.noise_mode, row.noise_mode);
        EXPECT_EQ(options.whole_folder, row.whole_folder);
        EXPECT_FALSE(options.paged_last);
    }
}

TEST(ProbeScanOptions, ClampsReportedThreadsToTwoThroughEight)
{
    struct Row {
        unsigned reported;
        std::uint64_t workers;
    };
    // A reported 0 means that the thread count is unknown and gives 4; a plain clamp would have
    // turned it into 2.
    for (const Row row : { Row { 1, 2 }, Row { 2, 2 }, Row { 6, 6 }, Row { 8, 8 }, Row { 16, 8 }, Row { 0, 4 } }) {
        SCOPED_TRACE(row.reported);
        EXPECT_EQ(worker_count_for(row.reported), row.workers);
    }
}

TEST(ProbeScanOptions, KeyHashCoversTheMaskedParentAndTheLastName)
{
    auto entry = [](std::uint64_t parent, std::string path) {
        DeletedEntry made;
        made.parent_frn = parent;
        made.path = std::move(path);
        return made;
    };
    // A drive root has no last component, so it hashes like an empty path.
    EXPECT_EQ(entry_key_hash(entry(64, "E:\\")), entry_key_hash(entry(64, "")));
    // Masking 0x0003000000000040 to its low 48 bits leaves 0x40 = 64, and the differing folders do
    // not count because only a.txt is hashed.
    EXPECT_EQ(
        entry_key_hash(entry(0x0003000000000040ull, "E:\\Data\\a.txt")), entry_key_hash(entry(64, "E:\\Other\\a.txt")));
    EXPECT_NE(entry_key_hash(entry(64, "E:\\Data\\a.txt")), entry_key_hash(entry(65, "E:\\Data\\a.txt")));
    EXPECT_NE(entry_key_hash(entry(64, "E:\\Data\\a.txt")), entry_key_hash(entry(64, "E:\\Data")));
    // The expected value is worked out here by FNV-1a, independently of the engine. The parent
    // goes in as 8 little-endian bytes, so 64 comes first; the seven zeros still change the hash
    // through the multiplication.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : { 64, 0, 0, 0, 0, 0, 0, 0 }) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    // A path without a last component hashes the parent's 8 bytes alone.
    EXPECT_EQ(entry_key_hash(entry(64, "")), hash);
}

TEST(ProbeScanOptions, EstimatesRecordsFromTheBitmapLength)
{
    struct Row {
        std::size_t bitmap_bytes;
        std::uint64_t records;
    };
    // One bitmap byte covers 8 records: 131,072 bytes give 1,048,576. A shorter bitmap, even by
    // one byte, falls back to 4,194,304, so the estimate drops when the length reaches that bound.
    for (const Row row :
        { Row { 0, 4194304 }, Row { 131071, 4194304 }, Row { 131072, 1048576 }, Row { 1000000, 8000000 } }) {
        SCOPED_TRACE(row.bitmap_bytes);
        EXPECT_EQ(phase_record_estimate(row.bitmap_bytes), row.records);
    }
}

TEST(ProbeScanOptions, OrdersPagesNearestTheTargetFirstLowerOnTies)
{
    // The distance is taken from the middle of each page of 8. The middles are 4, 12, 20, 28 and
    // 36, so page 16 is at 0 from target 20, pages 8 and 24 tie at 8, and pages 0 and 32 tie at
    // 16. Measuring from the page starts would put 24 before 8.
    EXPECT_EQ(frn_distance_order({ 0, 8, 16, 24, 32 }, 8, 20), (std::vector<std::uint64_t> { 16, 8, 24, 0, 32 }));
}

} // namespace
} // namespace quillmar::ntfs
