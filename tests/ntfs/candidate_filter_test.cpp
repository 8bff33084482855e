/*
 * Tests which deleted entries are accepted for a scan scope, and how accepted ones are gathered.
 * Most tests share one hand-made scope and feed it entries with a chosen path, record and parent;
 * a probe function stands for the check whether a path still exists. The last test reads records
 * from a test volume instead, sending what it finds through the same acceptance into the phase
 * context.
 */
#include "ntfs/candidate_filter.h"

#include <gtest/gtest.h>

#include "ntfs/phase_driver.h"
#include "scan_test_volume.h"
#include "support/recording_progress.h"

namespace quillmar::ntfs {
namespace {

// A volume scope of E:\ that knows \Data (64) and a deleted folder 66 below it.
DirectoryScope volume_scope()
{
    DirectoryScope scope;
    scope.path = "E:\\";
    scope.folder_frn = 5;
    // A file id holds the record number in its low 48 bits and the sequence number above them,
    // here 5 and 5.
    scope.folder_file_id = 5 | (5ull << 48);
    for (std::uint64_t frn : { 5, 64 })
        scope.dir_frns.insert(frn);
    // Each record maps to its parent and name; the root is its own parent and has an empty name,
    // which ends the chain.
    scope.dir_map[5] = { 5, "" };
    scope.dir_map[64] = { 5, "Data" };
    // Folder 66 is known as deleted but is absent from dir_map, so no path can be built for it
    // from there.
    scope.deleted_dirs.insert(66);
    scope.parent_match_frns = scope_set_with(scope.dir_frns.lookup(), 5, scope.folder_file_id);
    return scope;
}

DeletedEntry entry(std::string path, std::uint64_t frn, std::uint64_t parent)
{
    return DeletedEntry { std::nullopt, std::move(path), frn, 0, parent };
}

TEST(CandidateFilter, AcceptsAndRejectsByTheNonStrictRules)
{
    struct Row {
        const char* name;
        DeletedEntry candidate;
        bool exists;
        bool accepted;
    };
    // Without strict mode a known parent is enough, even when the path names another folder. The
    // hexadecimal folder names below $VeskoLost are parent record numbers: 63 is 99, unknown to
    // the scope, and 42 is 66, its deleted folder. In the first row the parent carries sequence 2
    // in its top bits, which must not hinder the match.
    const Row rows[] = {
        { "parent chain matches", entry("E:\\Data\\a.txt", 70, 64 | (2ull << 48)), false, true },
        { "path still exists", entry("E:\\Data\\a.txt", 70, 64), true, false },
        { "outside the scope path", entry("F:\\Data\\a.txt", 70, 64), false, false },
        { "path disagrees with the parent", entry("E:\\Elsewhere\\a.txt", 70, 64), false, true },
        { "parent unknown", entry("E:\\Data\\a.txt", 70, 99), false, false },
        { "lost folder, parent unknown", entry("E:\\$VeskoLost\\0000000000000063\\a.txt", 70, 99), false, false },
        { "lost folder, parent deleted", entry("E:\\$VeskoLost\\0000000000000042\\a.txt", 70, 66), false, true },
        { "build artefact", entry("E:\\Data\\lib.rlib", 70, 64), false, false },
    };
    const DirectoryScope scope = volume_scope();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LivePathProbe exists = [&](const std::string&) { return row.exists; };
        EXPECT_EQ(accept_deleted_candidate(scope, row.candidate, exists), row.accepted);
    }
}

TEST(CandidateFilter, StrictScopesCheckThePathAgainstTheParentChain)
{
    DirectoryScope scope = volume_scope();
    // Strict mode also rebuilds the path from the parent chain: parent 64 gives E:\Data, so an
    // entry under E:\Elsewhere now fails although its parent is known.
    scope.strict = true;
    EXPECT_TRUE(parent_in_scope(scope, entry("E:\\Data\\a.txt", 70, 64)));
    EXPECT_TRUE(parent_in_scope(scope, entry("E:\\top.txt", 70, 5)));
    EXPECT_FALSE(parent_in_scope(scope, entry("E:\\Elsewhere\\a.txt", 70, 64)));
    EXPECT_FALSE(parent_in_scope(scope, entry("E:\\Data\\a.txt", 70, 99)));
}

TEST(CandidateFilter, MergeCountsRejectionsButNotDuplicates)
{
    const DirectoryScope scope = volume_scope();
    MftPhaseStats stats;
    AcceptedCandidates accepted;
    FrnSet frns;
    const LivePathProbe gone = [](const std::string&) { return false; };
    // Of four entries the first is accepted, the second is its duplicate and goes uncounted, and
    // the last two are filtered: a build artefact and an unknown parent 99.
    merge_candidates(scope, stats, accepted, &frns,
        { entry("E:\\Data\\a.txt", 70, 64), entry("E:\\Data\\a.txt", 70, 64), entry("E:\\Data\\lib.rlib", 71, 64),
            entry("E:\\Data\\b.txt", 72, 99) },
        gone);
    const std::vector<DeletedEntry>& output = accepted.items();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].frn, 70u);
    EXPECT_EQ(stats.filtered, 2u);
    EXPECT_TRUE(frns.contains(70));
}

TEST(FetchCandidateRecords, BandIsCappedAt512RecordsEachSide)
{
    testing::ScanTestVolume const volume;
    const NtfsScanEnvironment environment = volume.environment();
    auto opened = environment.open_volume('E');
    ASSERT_TRUE(opened.has_value());
    const DirectoryScope scope = volume_scope();
    const MftScanOptions options = mft_options_quick();
    MftPhaseStats stats;
    const auto live = environment.live_view(*opened);
    // The probe below dereferences this view, so a missing one has to end the test here.
    ASSERT_NE(live, nullptr);
    const LivePathProbe gone = [&](const std::string& path) { return live->exists(path); };
    quillmar::testing::NullProgress quiet;
    PhaseContext context { .mft = *opened->mft,
        .volume = opened->opened,
        .letter = 'E',
        .deadline = environment.deadline(environment.now(), std::chrono::hours(1)),
        .hints = nullptr,
        .scope = scope,
        .options = options,
        .path_exists = gone,
        .progress = quiet,
        .stats = stats };
    FrnSet seen;
    // A band of 4096 around record 100 is cut to 512 on each side. Below, it stops at record 0,
    // giving 100 records; above, it runs to 612.
    std::uint64_t const accepted = fetch_candidate_records(context, 100, 0, 4096, seen);
    EXPECT_EQ(seen.size(), 100u + 512u);
    // The centre record itself is not fetched by this call, so it is not marked as seen.
    EXPECT_FALSE(seen.contains(100));
    EXPECT_TRUE(seen.contains(612));
    EXPECT_FALSE(seen.contains(613));
    // One read for each record seen: 100 below and 512 above.
    EXPECT_EQ(context.cache.reads, 612u);
    // gone.txt (70) below \Data is the one deleted file whose parent this scope knows.
    const std::vector<DeletedEntry>& output = context.accepted.items();
    std::string paths;
    // The joined paths are there to show what was accepted if the count is wrong.
    for (const DeletedEntry& found : output)
        paths += found.path + " ";
    EXPECT_EQ(accepted, 1u) << paths;
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].path, "E:\\Data\\gone.txt");
}

} // namespace
} // namespace quillmar::ntfs
