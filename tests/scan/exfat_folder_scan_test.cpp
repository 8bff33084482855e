// Folder scans on exFAT, end to end through run_scan: the exfat test image as E:, the folder E:\Data, an exFAT deep
// scan that hands over set items, and the real fls; and the drive root, which is scanned as a whole volume.
#include "scan/exfat_folder_branch.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "exfat/export.h"
#include "exfat/source_key.h"
#include "fixture_volume.h"
#include "scan/folder_scan.h"
#include "support/text_files.h"

namespace quillmar::scan {
namespace {

using testing::below;

using namespace std::chrono_literals;

// One recorded call of the deep-scan route. The folder is kept as a string because the route
// receives only a view, which need not outlive the call.
struct EngineCall {
    char letter;
    std::string folder;
    bool extended;
    std::chrono::nanoseconds budget;
};

// Builds an item with a proper name. Offset, status and valid length keep their defaults, so the
// keys expected from such items consist of the chain kind, first cluster and size alone.
exfat::ExfatFoundItem item(std::string path, std::uint32_t first_cluster, std::uint64_t size, bool no_fat_chain)
{
    exfat::ExfatFoundItem found;
    found.path = std::move(path);
    found.first_cluster = first_cluster;
    found.size = size;
    found.no_fat_chain = no_fat_chain;
    found.named = true;
    found.nameless = false;
    return found;
}

// Drives whole folder scans over the exfat image. A test that calls engine_finds() decides what
// the deep scan returns, while one that does not gets the real deep scan. What fls should list is
// taken from the fixture's manifest.
class ExfatFolderScan : public testing::FixtureVolumeTest {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its image.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(use_fixture("exfat", "exFAT")); }

    // The deep scan's stand-in: hands over items and notes how it was called.
    void engine_finds(std::vector<exfat::ExfatFoundItem> items)
    {
        // The items are captured by value because the route is called long after this function has
        // returned. The progress sink is ignored, so every recorded text comes from the scan
        // around the engine.
        m_harness.context.routes.exfat_deep_scan = [this, items](char letter, std::string_view folder, bool extended,
                                                       std::chrono::nanoseconds budget, devices::ScanProgressSink&) {
            m_calls.push_back({ letter, std::string(folder), extended, budget });
            return core::Result<std::vector<exfat::ExfatFoundItem>>(items);
        };
    }

    // The deleted files fls sees below \Data.
    std::vector<testing::FixtureFile> deleted_below_data() const
    {
        std::vector<testing::FixtureFile> files;
        for (const testing::FixtureFile& file : m_fixture.files) {
            // The trailing separator keeps out siblings whose names merely begin with Data, such
            // as a folder \Database.
            if (file.deleted && !file.folder && file.path.starts_with("\\Data\\"))
                files.push_back(file);
        }
        return files;
    }

    // Grows over all scans of a test; installing new items does not clear it.
    std::vector<EngineCall> m_calls;
};

TEST_F(ExfatFolderScan, EngineItemsWithTheirKeysThenTheFilesFlsLists)
{
    // The second path lies below "Lost Files", a level that has to vanish from the tree path: the
    // node is expected at /E/Data/fragmented.bin.
    engine_finds({
        item("E:\\Data\\contiguous.bin", 1200, 82020, true),
        item("E:\\Lost Files\\Data\\fragmented.bin", 1300, 32778, false),
    });
    const std::string id = run_folder_task("quick", "E:\\Data");

    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].letter, 'E');
    EXPECT_EQ(m_calls[0].folder, "E:\\Data");
    // A quick scan asks for the plain search with 45 seconds, the same 45 that closes the phase
    // text checked below. A deep scan asks for the extended one with 120.
    EXPECT_FALSE(m_calls[0].extended);
    EXPECT_EQ(m_calls[0].budget, 45s);

    const auto nodes = m_harness.file_nodes(id);
    const auto deleted = deleted_below_data();
    // The index also holds files that are still present in the folder, so only deleted nodes are
    // compared. They keep the order in which they were listed.
    std::vector<testing::FoundNode> found;
    for (const testing::FoundNode& node : nodes) {
        if (node.deleted)
            found.push_back(node);
    }
    // The two sources are added up and not merged, so a file known to both counts twice.
    ASSERT_EQ(found.size(), 2 + deleted.size());
    // The engine's items first, at their paths on the drive, with the keys that find their data again.
    EXPECT_EQ(found[0].tree_path, "/E/Data/contiguous.bin");
    // "nc" stands in the key where no_fat_chain is set and "fat" where it is not; first cluster
    // and size follow. The offset is 0 and is therefore left out.
    EXPECT_EQ(found[0].inode, "exfat:nc:1200:82020");
    EXPECT_EQ(found[0].size, 82020u);
    EXPECT_EQ(found[1].tree_path, "/E/Data/fragmented.bin");
    EXPECT_EQ(found[1].inode, "exfat:fat:1300:32778");
    // Then what fls lists, in its order, with the sizes it lists but without data; a file the engine had already
    // found keeps its node and the listing's entry lands beside it.
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        // The first two places belong to the engine's items.
        const testing::FoundNode& node = found[2 + i];
        SCOPED_TRACE(node.tree_path);
        // Matched by inode because the tree path can carry a suffix when the plain path is already
        // taken. For the same reason the path is only compared by its beginning.
        const auto manifest = std::find_if(
            deleted.begin(), deleted.end(), [&](const testing::FixtureFile& file) { return file.inode == node.inode; });
        ASSERT_NE(manifest, deleted.end());
        EXPECT_EQ(node.size, manifest->size);
        EXPECT_TRUE(node.tree_path.starts_with(below("/E", manifest->path))) << node.tree_path;
    }
    const std::string total = std::to_string(2 + deleted.size());
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhaseMft|E:\\Data|MSG|searchingDeleted|45", 0.82 },
        { "Organized deleted files 2/2", 0.93 },
        { "Found " + total + " deleted files (fallback scan added " + std::to_string(deleted.size()) + ")", 0.93 },
    });
}

TEST_F(ExfatFolderScan, TheRealDeepScanFindsTheDeletedFilesWithKeysThatExportThem)
{
    const std::string id = run_folder_task("quick", "E:\\Data");
    testing::TempDir out;
    std::size_t exported = 0;
    for (const testing::FixtureFile& file : deleted_below_data()) {
        SCOPED_TRACE(file.path);
        const auto node = m_harness.node_at(id, below("/E", file.path));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_EQ(node->size, file.size);
        const auto key = exfat::parse_exfat_source_key(node->inode);
        ASSERT_TRUE(key) << node->inode;
        EXPECT_EQ(key->size, file.size);
        // The listing's entry for the same file lands beside the engine's node.
        EXPECT_TRUE(m_harness.node_at(id, below("/E", file.path) + "#inode=" + file.inode)) << file.inode;
        // Without a digest in the manifest there is nothing to compare exported data with, so such
        // a file is only checked for its nodes and key.
        if (!file.sha256)
            continue;
        // The running number keeps destinations apart even where files in different folders share
        // a name.
        const std::string destination = out.path() + "/" + std::to_string(exported);
        // Everything that locates the data comes from the parsed key and nothing from the
        // manifest; the manifest's digest then judges the result.
        const exfat::ExfatExportRequest request { key->first_cluster, key->offset, key->size, key->no_fat_chain,
            std::filesystem::path(node->tree_path).filename().string() };
        ASSERT_TRUE(exfat::export_exfat_local("\\\\.\\E:", request, destination));
        EXPECT_EQ(testing::file_sha256(destination), *file.sha256);
        ++exported;
    }
    // Keeps the test from passing on a fixture or a filter that leaves nothing to export.
    EXPECT_GE(exported, 2u);
    // The engine reports inside its band, between the phase text and the organising texts.
    const auto texts = m_harness.events.progress_texts();
    // Texts and fractions are parallel lists: entry i of one belongs to entry i of the other.
    const auto fractions = m_harness.events.progress_fractions();
    const auto phase = std::find(texts.begin(), texts.end(), "PHASE|scanPhaseMft|E:\\Data|MSG|searchingDeleted|45");
    ASSERT_NE(phase, texts.end());
    std::size_t engine_texts = 0;
    // Starts right after the phase text and stops at the first fraction of 0.9 or more, where
    // organising begins. What lies between is the engine's own progress, which has to stay within
    // 0.82 and 0.88.
    for (auto i = static_cast<std::size_t>(phase - texts.begin()) + 1; i < texts.size() && fractions[i] < 0.9; ++i) {
        EXPECT_GE(fractions[i], 0.82) << texts[i];
        EXPECT_LE(fractions[i], 0.88) << texts[i];
        ++engine_texts;
    }
    // Without this, an engine that reported nothing would pass, because the loop would have no
    // text to check.
    EXPECT_GT(engine_texts, 0u);
}

TEST_F(ExfatFolderScan, DeepScanPlacesItemsBelowTheLostFilesRootsAndCarvesWhenNothingIsFound)
{
    // Without fls the engine is the only source of deleted files, so an empty result from it
    // really means that nothing was found.
    hide_tools();
    exfat::ExfatFoundItem lost = item("E:\\RECOVER_00000900.dat", 900, 8192, false);
    // Lost status and the missing name send this item to "Extra Found Files", while the default
    // item beside it goes to "Deleted".
    lost.status = exfat::ExfatItemStatus::Lost;
    lost.nameless = true;
    lost.named = false;
    engine_finds({ item("E:\\Data\\contiguous.bin", 1200, 82020, true), lost });
    // Held by reference, so the list read after the second scan contains the carvings of both.
    auto& carvings = record_carvings();
    const std::string id = run_folder_task("deep", "E:\\Data");

    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_TRUE(m_calls[0].extended);
    EXPECT_EQ(m_calls[0].budget, 120s);
    const auto named = m_harness.node_at(id, "/E:/Deleted/Data/contiguous.bin");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->inode, "exfat:nc:1200:82020");
    const auto extra = m_harness.node_at(id, "/E:/Deleted/Extra Found Files/RECOVER_00000900.dat");
    ASSERT_TRUE(extra) << ::testing::PrintToString(m_harness.file_paths(id));
    EXPECT_EQ(extra->inode, "exfat:fat:900:8192");
    // Two items were found, so the deep scan has no reason to fall back to carving.
    EXPECT_TRUE(carvings.empty());

    // Nothing from the engine and no fls: the folder's disk is carved.
    engine_finds({});
    // Drops the first scan's events, so the texts expected next can only come from the second one.
    m_harness.events.clear();
    run_folder_task("deep", "E:\\Data");
    m_harness.expect_texts_in_order({
        { "No recoverable deleted files found", 0.93 },
        { "No logical deleted items found, running deep scan...", 0.94 },
    });
    // The single entry comes from the second scan, as the list was still empty after the first. It
    // names the drive's device path and not the folder.
    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].source.path, "\\\\.\\E:");
}

TEST_F(ExfatFolderScan, OrganisingTextsComeEveryEighthItemAndAtTheEnd)
{
    hide_tools();
    std::vector<exfat::ExfatFoundItem> items;
    // Twenty is not a multiple of eight, so the closing text has to come from reaching the end and
    // not from the step of eight.
    for (std::uint32_t i = 0; i < 20; ++i)
        items.push_back(item("E:\\Data\\f" + std::to_string(i) + ".bin", 100 + i, 10, false));
    engine_finds(items);
    run_folder_task("quick", "E:\\Data");
    std::vector<std::pair<std::string, double>> organised;
    const auto texts = m_harness.events.progress_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].starts_with("Organized"))
            organised.emplace_back(texts[i], m_harness.events.progress_fractions()[i]);
    }
    ASSERT_EQ(organised.size(), 3u);
    // The fractions run from 0.90 to 0.93 with the share of items done: 0.90 + 0.03 * 8 / 20 =
    // 0.912, and 16 of 20 gives 0.924.
    const std::pair<const char*, double> expected[] = {
        { "Organized deleted files 8/20", 0.912 },
        { "Organized deleted files 16/20", 0.924 },
        { "Organized deleted files 20/20", 0.93 },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(organised[i].first, expected[i].first);
        EXPECT_NEAR(organised[i].second, expected[i].second, 1e-9);
    }

    // One item: no organising text.
    engine_finds({ item("E:\\Data\\one.bin", 100, 10, false) });
    // The first scan's texts contain "Organized" and would fail the check below if they stayed.
    m_harness.events.clear();
    run_folder_task("quick", "E:\\Data");
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_FALSE(text.starts_with("Organized")) << text;
}

TEST_F(ExfatFolderScan, EngineFailuresAreShownAndFlsStillRuns)
{
    // Denied access gets a fixed text about administrator rights that leaves out the error's own
    // message; the other failure shows its message after a general opening.
    const struct {
        core::Error error;
        const char* text;
    } rows[] = {
        { { core::ErrorCode::AccessDenied, "denied" },
            "Cannot read disk (Access denied): Please right-click and run Vesko as Administrator" },
        { { core::ErrorCode::Io, "bad boot sector" }, "Deleted file scan failed: bad boot sector" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The lambda refers to the current row, which is sound because the scan runs within the
        // same iteration and the next row installs its own route.
        m_harness.context.routes.exfat_deep_scan
            = [&](char, std::string_view, bool, std::chrono::nanoseconds, devices::ScanProgressSink&) {
                  return core::Result<std::vector<exfat::ExfatFoundItem>>(core::failure(row.error));
              };
        m_harness.events.clear();
        const std::string id = run_folder_task("quick", "E:\\Data");
        // The engine contributed nothing, so the total and the number added by the fallback scan
        // are the same. The error text comes first, at 0.88, the end of the engine's band.
        const std::size_t listed = deleted_below_data().size();
        m_harness.expect_texts_in_order({
            { row.text, 0.88 },
            { "Found " + std::to_string(listed) + " deleted files (fallback scan added " + std::to_string(listed) + ")",
                0.93 },
        });
    }
}

TEST_F(ExfatFolderScan, TheDriveRootIsScannedAsAVolume)
{
    std::vector<std::pair<std::string, ScanPhasePlan>> volumes;
    // Takes the place of the whole-volume scan and only records the source and plan it is given,
    // so the test shows which branch was chosen without scanning anything.
    m_harness.context.routes.exfat_volume = [&](ScanContext&, const std::string&, const std::string& source,
                                                const devices::VolumeSource&, const ScanPhasePlan& plan) {
        volumes.emplace_back(source, plan);
        return foundation::AppResult<void>();
    };
    run_folder_task("quick", "E:\\");
    run_folder_task("deep", "E:\\");
    ASSERT_EQ(volumes.size(), 2u);
    // The drive root typed by the user has become the device path of the volume.
    EXPECT_EQ(volumes[0].first, "\\\\.\\E:");
    EXPECT_FALSE(volumes[0].second.deep_mode);
    // Compared with the plan function and not with a number, so the test follows a change of the
    // limit; the deep scan is compared with its own plan.
    EXPECT_EQ(volumes[0].second.carve_time_limit, plan_exfat_quick().carve_time_limit);
    EXPECT_TRUE(volumes[1].second.deep_mode);
    EXPECT_EQ(volumes[1].second.carve_time_limit, plan_exfat_deep().carve_time_limit);
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_FALSE(text.starts_with("PHASE|scanPhasePrepare|E:\\|")) << text;
}

} // namespace
} // namespace quillmar::scan
