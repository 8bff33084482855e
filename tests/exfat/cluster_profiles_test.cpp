/*
 * Checks how one cluster's bytes are turned into a profile, how found items become name candidates
 * and which clusters the inference looks at. The byte makers below produce text, dense data and
 * directory slots whose scores are known, and the tables go through the limits between the
 * classes. The last test runs the inference on a built volume, first sampled, then extended, then
 * with a deadline that has already come.
 */
#include "exfat/cluster_profiles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

// Letters a to g in turn, with the filler at indexes 4, 9, 14 and so on. One byte in five is thus
// the filler, and the choice of tab or space alone decides below whether the cluster counts as
// text.
std::vector<std::uint8_t> text_of(std::size_t length, char filler_every_fifth)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = i % 5 == 4 ? static_cast<std::uint8_t>(filler_every_fifth) : static_cast<std::uint8_t>('a' + i % 7);
    return bytes;
}

// A linear congruential generator on 32 bits, where the overflow is wanted and well defined. The
// bytes look random but are the same in each run, so the expected scores hold.
std::vector<std::uint8_t> dense(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

TEST(ExfatClusterProfiles, Classification)
{
    // 128 slots of 32 bytes fill the cluster with the types 0x85, 0xC0 and 0xC1 in turn. The last
    // slot starts at 4064 and its second byte, at 4065, is the last that is not zero, hence a used
    // length of 4066.
    std::vector<std::uint8_t> entries(4096, 0);
    for (std::size_t slot = 0; slot < 128; ++slot) {
        entries[slot * 32] = std::array<std::uint8_t, 3> { 0x85, 0xC0, 0xC1 }[slot % 3];
        entries[slot * 32 + 1] = 1;
    }
    std::vector<std::uint8_t> short_binary(64, 0x01);
    std::vector<std::uint8_t> longer_binary(65, 0x01);
    auto padded = text_of(300, '\t');
    // The zeros added up to 4096 do not count: the text ends with a tab at index 299, so 300 bytes
    // are used.
    padded.resize(4096, 0);

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool text_like;
        float content_score;
        // A negative value means that the ratio is not checked, as chance decides which bytes of
        // the dense data look like entry types.
        float dir_ratio;
        std::uint32_t used_len;
    };
    const Row rows[] = {
        { "text with spaces is not text", text_of(4096, ' '), false, 0.55F, 0.0F, 4096 },
        { "text with tabs is", text_of(4096, '\t'), true, 0.92F, 0.0F, 4096 },
        { "trailing zeros are not used", padded, true, 0.92F, 0.0F, 300 },
        { "dense data", dense(4096), false, 0.88F, -1.0F, 4096 },
        { "directory entries", entries, false, 0.08F, 1.0F, 4066 },
        { "64 used bytes", short_binary, false, 0.20F, 0.0F, 64 },
        { "65 used bytes", longer_binary, false, 0.55F, 0.0F, 65 },
        { "shorter than a slot", std::vector<std::uint8_t>(20, 0x05), false, 0.20F, 0.0F, 20 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cluster 40 and FAT entry 41 are passed in to be found again in the profile; the two
        // flags after them are allocated and known.
        const auto profile = classify_exfat_cluster(40, row.bytes, 41, true, false);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->text_like, row.text_like);
        EXPECT_FLOAT_EQ(profile->content_score, row.content_score);
        if (row.dir_ratio >= 0) {
            EXPECT_FLOAT_EQ(profile->dir_ratio, row.dir_ratio);
        }
        EXPECT_EQ(profile->used_len, row.used_len);
        EXPECT_EQ(profile->cluster, 40u);
        EXPECT_EQ(profile->fat_entry, 41u);
    }
    // A cluster of zeros and an empty one have no used bytes and give no profile, so callers must
    // test the result before reading it.
    EXPECT_FALSE(classify_exfat_cluster(40, std::vector<std::uint8_t>(4096, 0), 0, true, false));
    EXPECT_FALSE(classify_exfat_cluster(40, {}, 0, true, false));
}

TEST(ExfatClusterProfiles, OrphanScoreAndEdges)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool known;
        bool allocated;
        float orphan_score;
    };
    // For an unknown cluster a free one scores above an allocated one, 0.95 against 0.85. For a
    // known cluster the amount of data matters: when free, 33 used bytes give 0.78 and 32 drop to
    // 0.15.
    const Row rows[] = {
        { "unknown and allocated", dense(100), false, true, 0.85F },
        { "unknown and free", dense(100), false, false, 0.95F },
        { "known, free, 33 bytes", std::vector<std::uint8_t>(33, 7), true, false, 0.78F },
        { "known, free, 32 bytes", std::vector<std::uint8_t>(32, 7), true, false, 0.15F },
        { "known, allocated content", text_of(100, '\t'), true, true, 0.72F },
        { "known, allocated, 20 bytes", std::vector<std::uint8_t>(20, 1), true, true, 0.15F },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The call takes allocated before known, the reverse of their order in Row.
        const auto profile = classify_exfat_cluster(7, row.bytes, 0, row.allocated, row.known);
        ASSERT_TRUE(profile);
        EXPECT_FLOAT_EQ(profile->orphan_score, row.orphan_score);
    }

    std::vector<std::uint8_t> hundred(100);
    // Byte i holds i + 1, so a value tells its position. The head is bytes 0 to 63 with values 1
    // to 64, and the tail starts at 100 - 64 = 36 with value 37.
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<std::uint8_t>(i + 1);
    const auto profile = classify_exfat_cluster(7, hundred, 0, true, false);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->head[0], 1);
    EXPECT_EQ(profile->head[63], 64);
    EXPECT_EQ(profile->tail[0], 37);
    EXPECT_EQ(profile->tail[63], 100);
    // Ten bytes are fewer than the 64 of head and tail, so both hold the same bytes and zeros
    // after them. One repeated value has an entropy of 0.
    const auto small = classify_exfat_cluster(7, std::vector<std::uint8_t>(10, 9), 0, true, false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->head, small->tail);
    EXPECT_EQ(small->head[10], 0);
    EXPECT_FLOAT_EQ(small->entropy, 0.0F);
}

TEST(ExfatClusterProfiles, NameCandidates)
{
    // Six items give four candidates. Of the three items directly in the root one is kept, and the
    // two with first cluster 1 are kept but need data, since data clusters start at 2.
    std::vector<ExfatFoundItem> items(6);
    items[0] = { "X:\\A\\del.txt", "del.txt", 10, 40, 0, false, true, false, false, ExfatItemStatus::Del };
    items[1] = { "X:\\broken.bin", "broken.bin", 20, 50, 0, false, true, false, false, ExfatItemStatus::Broken };
    items[2] = { "X:\\RECOVER_00000060.dat", "RECOVER_00000060.dat", 4096, 60, 0, false, false, true, false,
        ExfatItemStatus::Lost };
    items[3] = { "X:\\Folder", "Folder", 0, 70, 0, false, true, false, true, ExfatItemStatus::Del };
    items[4] = { "X:\\A\\B\\nodata.txt", "nodata.txt", 30, 1, 0, false, true, false, false, ExfatItemStatus::Del };
    items[5] = { "lonely.txt", "lonely.txt", 30, 1, 0, false, true, false, false, ExfatItemStatus::Lost };
    const auto candidates = collect_name_candidates(items, "X:\\");
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0].parent, "X:\\A");
    EXPECT_FALSE(candidates[0].needs_data);
    EXPECT_EQ(candidates[1].parent, "X:\\");
    EXPECT_TRUE(candidates[1].needs_data);
    EXPECT_EQ(candidates[2].name, "nodata.txt");
    EXPECT_TRUE(candidates[2].needs_data);
    EXPECT_EQ(candidates[3].parent, "X:\\"); // no parent: the root
    EXPECT_TRUE(candidates[3].needs_data);
}

TEST(ExfatClusterProfiles, InferenceSamplesAndMeetsTheDeadline)
{
    // The inference reads clusters of this volume directly, so the dense blocks below are planted
    // without any directory entry that names them.
    testing::ExfatImageBuilder builder({ .cluster_count = 300 });
    for (int i = 0; i < 4; ++i)
        builder.add_file(builder.root_cluster(), "f" + std::to_string(i) + ".txt", std::string(700, 'x'));
    builder.write_in_cluster(201, 0, dense(512)); // far from the root, not a multiple of 8
    builder.write_in_cluster(208, 0, dense(512)); // a multiple of 8
    std::uint32_t const near_root = builder.root_cluster() + 21; // free, not a multiple of 8
    builder.write_in_cluster(near_root, 0, dense(512));
    test_tools::DeepScanFixture fixture(builder);
    const auto sampled = infer_cluster_semantics(fixture.state, fixture.state.deadlines.final_deadline);
    EXPECT_EQ(sampled.profiles.find(201), nullptr);
    EXPECT_NE(sampled.profiles.find(208), nullptr);
    EXPECT_NE(sampled.profiles.find(near_root), nullptr);
    EXPECT_EQ(sampled.profiles.find(fixture.state.geometry.root_cluster + 1), nullptr); // a live file's data

    // The extended scan drops the sampling, so cluster 201, left out above, now has a profile.
    fixture.state.extended = true;
    const auto all = infer_cluster_semantics(fixture.state, fixture.state.deadlines.final_deadline);
    EXPECT_NE(all.profiles.find(201), nullptr);
    EXPECT_EQ(fixture.progress.messages.back().text,
        fmt::format("Analyzed {} clusters, rebuilding file chains...", all.profiles.size()));

    fixture.progress.messages.clear();
    // The deadline equals the present time, so no cluster is read. The closing message still
    // follows the timeout, with a count of 0.
    const auto none = infer_cluster_semantics(fixture.state, fixture.clock.now());
    EXPECT_EQ(none.profiles.size(), 0u);
    ASSERT_EQ(fixture.progress.texts(),
        (std::vector<std::string> {
            "Cluster semantic inference timeout", "Analyzed 0 clusters, rebuilding file chains..." }));
}

} // namespace
} // namespace quillmar::exfat
