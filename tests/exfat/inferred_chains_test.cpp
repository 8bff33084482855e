/*
 * Checks how clusters without a directory entry are joined into chains and given names. Profiles
 * of single clusters are scored against each other and rebuilt into chains, chains are matched
 * with names that lack their data, and what no name claims is emitted under a made-up one. Text
 * clusters can also be named from a word in their own content. The scoring tests use bare
 * profiles; the naming tests need a scan state over a built image.
 */
#include "exfat/inferred_chains.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// A fat_entry of 0 links to no next cluster, and the default scores are high enough for the
// cluster to be chained. Head and tail bytes are left for the test to fill.
ClusterProfile profile(std::uint32_t cluster, float entropy, bool text_like, std::uint32_t used_len = 4096,
    std::uint32_t fat_entry = 0, float content_score = 0.55F)
{
    ClusterProfile out;
    out.cluster = cluster;
    out.entropy = entropy;
    out.text_like = text_like;
    out.used_len = used_len;
    out.fat_entry = fat_entry;
    out.content_score = content_score;
    out.orphan_score = 0.95F;
    return out;
}

ExfatGeometry geometry_of(std::uint64_t cluster_size, std::uint32_t cluster_count = 1000)
{
    ExfatGeometry geometry;
    geometry.cluster_size = cluster_size;
    geometry.cluster_count = cluster_count;
    geometry.root_cluster = 4;
    return geometry;
}

TEST(ExfatInferredChains, ContinuationScore)
{
    struct Row {
        const char* name;
        float entropy_a;
        float entropy_b;
        int equal_bytes;
        bool text_a;
        bool text_b;
        float score;
    };
    // The rows fit a sum of three parts: 0.55 times the share of the 64 bytes that agree, 0.25
    // times (1 - entropy difference / 8), and 0.2 when both are text or both data, else 0.07. For
    // "nothing in common" that is 0 + 0.125 + 0.2 = 0.325, and for "half the bytes" 0.275 + 0.25 +
    // 0.2 = 0.725.
    const Row rows[] = {
        { "identical", 4.0F, 4.0F, 64, false, false, 1.0F },
        { "nothing in common", 2.0F, 6.0F, 0, false, false, 0.325F },
        { "text against data", 4.0F, 4.0F, 0, true, false, 0.32F },
        { "half the bytes", 5.0F, 5.0F, 32, true, true, 0.725F },
        { "entropies 8 apart", 0.0F, 8.0F, 64, false, false, 0.75F },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClusterProfile a = profile(10, row.entropy_a, row.text_a);
        ClusterProfile b = profile(11, row.entropy_b, row.text_b);
        a.tail.fill(1);
        b.head.fill(2);
        std::fill_n(b.head.begin(), row.equal_bytes, std::uint8_t { 1 });
        EXPECT_FLOAT_EQ(exfat_chain_continuation_score(a, b), row.score);
    }
}

TEST(ExfatInferredChains, MatchScore)
{
    const auto geometry = geometry_of(4096);
    struct Row {
        const char* name;
        std::string candidate_name;
        std::uint64_t size;
        std::uint32_t first_cluster;
        std::uint64_t total_len;
        float score;
    };
    // The size part is 1.0 when exact, 0.95 at 64 bytes off, 0.75 within one cluster and 0 beyond
    // it; a candidate without a size gets 0.5. A first cluster found anywhere in the chain adds
    // 0.35, and a .txt name in either case adds 0.15 when the chain is small, as 4096 bytes still
    // are and 8192 are not. "All parts" is 1.0 + 0.35 + 0.15.
    const Row rows[] = {
        { "exact size", "a.bin", 5000, 0, 5000, 1.0F },
        { "64 off", "a.bin", 5000, 0, 5064, 0.95F },
        { "within a cluster", "a.bin", 5000, 0, 9000, 0.75F },
        { "beyond a cluster", "a.bin", 5000, 0, 10000, 0.0F },
        { "beyond, but its cluster and a small text", "a.TXT", 5000, 21, 100, 0.5F },
        { "no size, a small text", "Report.TXT", 0, 0, 4096, 0.65F },
        { "no size, a large text", "Report.txt", 0, 0, 8192, 0.5F },
        { "all parts", "a.txt", 100, 20, 100, 1.5F },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NameCandidate candidate { row.candidate_name, "X:\\", row.size, row.first_cluster, true };
        const InferredChain chain { { 20, 21 }, row.total_len };
        EXPECT_FLOAT_EQ(chain_match_score(candidate, chain, geometry), row.score);
    }
}

TEST(ExfatInferredChains, Rebuild)
{
    const auto geometry = geometry_of(4096);
    // 10 -> 30 along the FAT although their bytes share nothing; 30 -> 31 by content; 31 -> 32 fails on content.
    ClusterProfile a = profile(10, 2.0F, false, 4096, 30);
    ClusterProfile b = profile(30, 6.0F, false, 4096, 0);
    ClusterProfile c = profile(31, 6.0F, false, 4096, 0);
    ClusterProfile d = profile(32, 1.0F, true, 4096, 0);
    b.tail.fill(9);
    c.head.fill(9);
    d.head.fill(5);
    // 50 alone holds 7 bytes: dropped, and 55's FAT step into it then ends 55's chain.
    ClusterProfile tiny = profile(50, 1.0F, false, 7, 0);
    ClusterProfile into_tiny = profile(55, 1.0F, false, 4096, 50);
    // A text cluster stands alone even when its FAT names a next cluster.
    ClusterProfile text = profile(60, 3.0F, true, 300, 61);
    ClusterProfile after_text = profile(61, 3.0F, true, 300, 0);
    ClusterProfile weak = profile(70, 3.0F, false, 4096, 0, 0.2F);
    // The input is unsorted, yet the chains come out by ascending first cluster. 30 and 31 start
    // no chain of their own, being part of 10's, and 70 is left out for its low content score.
    const ProfileMap profiles({ weak, text, a, b, c, d, tiny, into_tiny, after_text });
    const auto chains = rebuild_exfat_chains(profiles, geometry);
    std::vector<std::vector<std::uint32_t>> runs;
    for (const InferredChain& chain : chains)
        runs.push_back(chain.clusters);
    EXPECT_EQ(runs, (std::vector<std::vector<std::uint32_t>> { { 10, 30, 31 }, { 32 }, { 55 }, { 60 }, { 61 } }));
    EXPECT_EQ(chains[0].total_len, 3u * 4096);
    // The step from 10 to 30 breaks contiguity, while a single cluster counts as contiguous.
    EXPECT_FALSE(chains[0].is_contiguous());
    EXPECT_TRUE(chains[1].is_contiguous());
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(ExfatInferredChains, TextClustersNameThemselves)
{
    struct Row {
        const char* name;
        std::string text;
        std::string item;
    };
    // A token needs a dot and at least four characters. One ending in .txt, in either case, is
    // preferred wherever it stands; otherwise the first dotted token is used, so even a version
    // number such as 10.4.2 becomes a name.
    const Row rows[] = {
        { "a .txt token wins", "build\n10.4.2\nthen\nsee\nnotes.TXT\nfor\nmore", "X:\\notes.TXT" },
        { "the first dotted token", "build\n10.4.2\nthen\nsee\nnotes.md\nfor\nmore", "X:\\10.4.2" },
        { "no dotted token", "nothing\nwith\na\ndot\nhere\nat\nall", "" },
        { "tokens shorter than four", "a.b\nc.d\ne.f\ng.h", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExfatImageBuilder builder({ .cluster_count = 600 });
        std::uint32_t const cluster = builder.root_cluster() + 3;
        builder.write_in_cluster(cluster, 0, bytes_of(row.text));
        test_tools::DeepScanFixture fixture(builder, true);
        // Naming works on the profiles, so the inference has to run first.
        const auto inference = infer_cluster_semantics(fixture.state, fixture.state.deadlines.final_deadline);
        name_clusters_from_content(fixture.state, inference.profiles);
        const auto& items = fixture.state.items();
        if (row.item.empty()) {
            EXPECT_TRUE(items.empty()) << test_tools::describe(items);
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << test_tools::describe(items);
        EXPECT_EQ(items[0].path, row.item);
        // The size is the length of the text, not that of the whole cluster.
        EXPECT_EQ(items[0].size, row.text.size());
        EXPECT_EQ(items[0].first_cluster, cluster);
        EXPECT_EQ(items[0].status, ExfatItemStatus::Coil);
        EXPECT_TRUE(items[0].no_fat_chain);
    }
}

TEST(ExfatInferredChains, MatchesCandidatesAndNamesTheRest)
{
    ExfatImageBuilder builder({ .cluster_count = 600 });
    test_tools::DeepScanFixture fixture(builder); // clusters of 512 bytes
    const std::vector<InferredChain> chains {
        { { 100, 101 }, 1000 }, // contiguous
        { { 200, 300 }, 700 }, // along the FAT
        { { 400 }, 300 },
        { { 500 }, 512 },
    };
    // big.bin is 400 bytes off the first chain's 1000, within one 512-byte cluster, but 700 off
    // the second chain, so it takes the first. kept.bin fits that chain better, by exact size and
    // first cluster, yet it is no rival because its last field is false.
    const std::vector<NameCandidate> candidates {
        { "big.bin", "X:\\Docs", 1400, 0, true }, // more than the chain holds: cut to its two clusters
        { "frag.bin", "Y:\\Elsewhere", 700, 200, true }, // not below the volume's root: placed at the root
        { "kept.bin", "X:\\", 1000, 100, false }, // has its data
    };
    const ChainMatches matches = match_chain_names(fixture.state, candidates, chains);
    EXPECT_EQ(matches.names, (std::unordered_set<std::string> { "big.bin", "frag.bin" }));
    EXPECT_EQ(matches.clusters, (std::unordered_set<std::uint32_t> { 100, 101, 200, 300 }));
    const auto& items = fixture.state.items();
    const auto* big = test_tools::find_item(items, "X:\\Docs\\big.bin");
    ASSERT_NE(big, nullptr) << test_tools::describe(items);
    EXPECT_EQ(big->size, 1024u);
    EXPECT_TRUE(big->no_fat_chain);
    const auto* frag = test_tools::find_item(items, "X:\\frag.bin");
    ASSERT_NE(frag, nullptr) << test_tools::describe(items);
    EXPECT_EQ(frag->first_cluster, 200u);
    EXPECT_EQ(frag->size, 700u);
    EXPECT_FALSE(frag->no_fat_chain);
    EXPECT_EQ(test_tools::find_item(items, "X:\\kept.bin"), nullptr);

    // Two names may take the same chain within one call. Size 0 takes over the chain's 400 bytes,
    // and 900 is cut to the 512 bytes of its one cluster.
    const std::vector<NameCandidate> sizeless { { "Report.TXT", "X:\\Docs", 0, 0, true },
        { "huge.txt", "X:\\Docs", 900, 0, true } };
    const std::vector<InferredChain> one { { { 100 }, 400 } };
    (void)match_chain_names(fixture.state, sizeless, one);
    const auto* report = test_tools::find_item(items, "X:\\Docs\\Report.TXT");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->size, 400u);
    const auto* huge = test_tools::find_item(items, "X:\\Docs\\huge.txt");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->size, 512u);

    const ProfileMap profiles({ profile(100, 7.5F, false), profile(200, 5.0F, false), profile(400, 3.0F, true, 300),
        profile(500, 7.5F, false) });
    std::size_t const before = items.size();
    // Chains whose clusters were matched are skipped, which leaves 400 and 500. The profile
    // decides the place: the text-like chain goes to the volume's root as .txt, the high-entropy
    // one to the recovery folder as .dat. The eight digits in the name are the first cluster.
    emit_coil_chains(fixture.state, chains, matches.clusters, profiles);
    ASSERT_EQ(items.size(), before + 2) << test_tools::describe(items);
    EXPECT_EQ(items[before].path, "X:\\COIL_00000400.txt");
    EXPECT_EQ(items[before + 1].path, "X:\\Lost Files\\Inferred Recovery\\COIL_00000500.dat");
    EXPECT_EQ(items[before + 1].size, 512u);
}

} // namespace
} // namespace quillmar::exfat
