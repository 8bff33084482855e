// Folder scans on FAT, end to end through run_scan: the fat32 test image as the fixed drive E:, the folder E:\Data,
// the real FAT engine and fls, compared with the image's manifest.
#include "scan/fat_folder_branch.h"

#include <gtest/gtest.h>

#include "core/windows_path.h"

#include "fixture_volume.h"

namespace quillmar::scan {
namespace {

using testing::below;

using testing::ElevatedAs;

// The manifest's files below \Data.
std::vector<testing::FixtureFile> data_files(const testing::Fixture& fixture, bool deleted)
{
    std::vector<testing::FixtureFile> files;
    for (const testing::FixtureFile& file : fixture.files) {
        // The closing backslash in the prefix keeps out \Data itself and a sibling such as
        // \Database, while files in deeper folders below \Data still match.
        if (!file.folder && file.deleted == deleted && file.path.starts_with("\\Data\\"))
            files.push_back(file);
    }
    return files;
}

// The tree path a file gets below root: fls's name for it ('_' for the erased first character of an 8.3 name
// without a long name), or with the engine's '#' in its place.
std::string tree_path_of(const testing::FixtureFile& file, std::string root, bool engine)
{
    // An empty tsk_path means that fls shows the file under its manifest path, so that path serves
    // for both.
    std::string path = testing::below(std::move(root), file.tsk_path.empty() ? file.path : file.tsk_path);
    const std::size_t leaf = path.rfind('/') + 1;
    // Only the last component changes: /E/Data/_one.txt becomes /E/Data/#one.txt, while a '_' in a
    // folder name stays. A name taken from the manifest path is left alone, since its '_' would be
    // a real character.
    if (engine && !file.tsk_path.empty() && path[leaf] == '_')
        path[leaf] = '#';
    return path;
}

class FatFolderScan : public testing::FixtureVolumeTest {
protected:
    // A fatal failure while the image is set up ends SetUp, and GoogleTest then skips the test
    // body. A test that needs another image calls use_fixture again.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32")); }

    // The engine finds nothing; fls is left to list what it sees.
    // The node at a tree path, the letters' case aside (an 8.3 name keeps its stored upper case).
    std::optional<testing::FoundNode> node_like(const std::string& id, const std::string& tree_path)
    {
        // Looks at file nodes only and gives the first match. Only ASCII letters are folded, so
        // any other difference in the path still counts as a miss.
        for (const testing::FoundNode& node : m_harness.file_nodes(id)) {
            if (core::ascii_to_upper(node.tree_path) == core::ascii_to_upper(tree_path))
                return node;
        }
        return std::nullopt;
    }

    // Replaces the engine's route with one that succeeds with an empty list. That is a different
    // case from a failing engine, which has its own message. Call it before the scan starts.
    void silence_engine()
    {
        m_harness.context.routes.fat_folder_scan
            = [](char, std::string_view, const fat::FatScanOptions&, devices::ScanProgressSink&) {
                  return core::Result<std::vector<fat::FatFoundItem>>(std::vector<fat::FatFoundItem> {});
              };
    }
};

TEST_F(FatFolderScan, QuickScanIndexesTheDeletedFilesBelowTheFolderWithTheirKeys)
{
    // A named object, so that it lives through the scan below. The admin tip expected at 0.40
    // belongs to this setting; the elevated deep scan further down must not show it.
    ElevatedAs not_elevated(false);
    auto& carvings = record_carvings();
    const std::string id = run_folder_task("quick", "E:\\Data");

    const auto deleted = data_files(m_fixture, true);
    // Stops here if the manifest yields no deleted files, since the loop below would then pass
    // without checking anything. The same 3 appears in the indexing texts.
    ASSERT_EQ(deleted.size(), 3u);
    for (const testing::FixtureFile& file : deleted) {
        SCOPED_TRACE(file.path);
        const auto node = node_like(id, tree_path_of(file, "/E", true));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_EQ(node->size, file.size);
        EXPECT_TRUE(node->inode.starts_with("fat32:")) << node->inode;
    }
    for (const testing::FixtureFile& file : data_files(m_fixture, false)) {
        SCOPED_TRACE(file.path);
        // Existing files are looked up by their exact path, letter case included; only deleted
        // ones need the looser match.
        const auto node = m_harness.node_at(id, below("/E", file.path));
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->deleted);
        EXPECT_EQ(node->size, file.size);
        // The engine's key marks deleted files; an existing file in the index has no inode text at
        // all.
        EXPECT_TRUE(node->inode.empty());
    }
    // Nothing from outside the folder.
    for (const testing::FoundNode& node : m_harness.file_nodes(id))
        EXPECT_TRUE(node.tree_path.starts_with("/E/Data/")) << node.tree_path;
    EXPECT_TRUE(carvings.empty());

    m_harness.expect_texts_in_order({
        { "PHASE|scanPhasePrepare|E:\\Data|Find deleted items in this folder", 0.01 },
        { "MSG|buildingIndex|2|2", 0.40 },
        { "MSG|tipAdminRecovery", 0.40 },
        { "PHASE|scanPhaseRecycle|E:\\Data|", 0.45 },
        { "PHASE|scanPhaseMft|E:\\Data|MSG|fatDirEntries|45", 0.82 },
        { "Indexed FAT deleted items 3/3", 0.93 },
        { "FAT permanently deleted: indexed 3 (candidates 3)", 0.93 },
    });
    EXPECT_EQ(m_harness.task(id).message, "SCAN_COMPLETE|permanent_only|0|3|5|0");
}

// A deep scan uses another root than a quick one: a file \Data\x is expected at /E:/Deleted/Data/x
// here, but at /E/Data/x after a quick scan. The engine's keys and sizes stay the same.
TEST_F(FatFolderScan, DeepScanPutsTheDeletedFilesBelowTheDrivesDeletedRoot)
{
    ElevatedAs elevated(true);
    auto& carvings = record_carvings();
    const std::string id = run_folder_task("deep", "E:\\Data");

    for (const testing::FixtureFile& file : data_files(m_fixture, true)) {
        SCOPED_TRACE(file.path);
        const auto node = node_like(id, tree_path_of(file, "/E:/Deleted", true));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_EQ(node->size, file.size);
        EXPECT_TRUE(node->inode.starts_with("fat32:")) << node->inode;
    }
    // The ordered check below can only show that texts are present, so the absence of the tip
    // needs its own pass over all of them.
    for (const std::string& text : m_harness.events.progress_texts())
        EXPECT_NE(text, "MSG|tipAdminRecovery");
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhasePrepare|E:\\Data|Find permanently deleted files and Recycle Bin", 0.01 },
        { "PHASE|scanPhaseMft|E:\\Data|MSG|fatDirEntries|120", 0.82 },
    });
    // The engine indexed files: no carving.
    EXPECT_TRUE(carvings.empty());
}

// The inode tells who supplied a node: here it must equal the manifest's address, where the engine
// would give a key starting with "fat32:". The names keep fls's '_' for the same reason.
TEST_F(FatFolderScan, WithTheEngineFindingNothingFlsAddsWhatItListsBelowTheFolder)
{
    const struct {
        const char* mode;
        const char* root;
        const char* ending;
        std::size_t carvings;
    } rows[] = {
        { "quick", "/E", "MSG|fatQuickEmpty", 0 },
        { "deep", "/E:/Deleted", "No logical deleted items found, running deep scan...", 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        silence_engine();
        auto& carvings = record_carvings();
        // The list is held by reference and both rows use it, so it is emptied to make the count
        // below that of this row's scan alone.
        carvings.clear();
        m_harness.events.clear();
        const std::string id = run_folder_task(row.mode, "E:\\Data");

        const auto deleted = data_files(m_fixture, true);
        for (const testing::FixtureFile& file : deleted) {
            SCOPED_TRACE(file.path);
            const auto node = m_harness.node_at(id, tree_path_of(file, row.root, false));
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->deleted);
            EXPECT_EQ(node->size, file.size);
            EXPECT_EQ(node->inode, file.inode);
        }
        // The files fls adds are announced at 0.92, yet the text at 0.93 still reports nothing
        // indexable, because that one speaks of the engine's finds. The last text depends on
        // whether carving follows.
        m_harness.expect_texts_in_order({
            { "MSG|tskFatSupplementary|" + std::to_string(deleted.size()), 0.92 },
            { "FAT permanently deleted: no indexable items found", 0.93 },
            { row.ending, row.carvings == 0 ? 0.95 : 0.94 },
        });
        // What fls adds has no data of its own: a deep scan still carves the folder's disk.
        ASSERT_EQ(carvings.size(), row.carvings);
        if (!carvings.empty()) {
            // The escaped literal reads \\.\E:, the whole volume and not the folder, so carved
            // files may come from anywhere on the drive.
            EXPECT_EQ(carvings[0].source.path, "\\\\.\\E:");
            EXPECT_EQ(carvings[0].output_name, "01_raw_photorec");
            EXPECT_EQ(carvings[0].band.lo, 0.94);
            EXPECT_EQ(carvings[0].band.hi, 0.98);
            EXPECT_EQ(carvings[0].time_limit, std::chrono::seconds(300));
            EXPECT_TRUE(carvings[0].import_results);
        }
    }
}

// A scan of the drive's root takes in what fls finds only in its orphan folder (the files of \Old, whose entries the
// root no longer holds), below the drive's lost-path root as the drive's own scan places them; the orphan folder is
// no folder of the drive.
TEST_F(FatFolderScan, AtTheDriveRootFlsOrphansGoBelowTheLostPathRoot)
{
    // Takes the place of the image from SetUp, this time altered so that the root no longer names
    // \Old.
    ASSERT_NO_FATAL_FAILURE(
        use_fixture("fat32", "FAT32", "Fixed", testing::MountFiles::Yes, testing::write_fat_with_old_folder_orphaned));
    silence_engine();
    record_carvings();
    const std::string id = run_folder_task("quick", "E:\\");

    // Goes through folder nodes as well as files, since the orphan folder could otherwise slip in
    // as a folder without being noticed.
    for (const testing::FoundNode& node : m_harness.nodes(id))
        EXPECT_EQ(node.tree_path.find("OrphanFiles"), std::string::npos) << node.tree_path;
    // \Old\inner.txt and \Old\Nested\deep.bin lose the \Old part of their paths, and each
    // remaining name shows '_' where its first character was erased.
    for (const char* path : { "/E:/Lost Path/_nner.txt", "/E:/Lost Path/_ESTED/_eep.bin" }) {
        SCOPED_TRACE(path);
        const auto node = m_harness.node_at(id, path);
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_GT(node->size, 0u);
    }
    // A file in the root itself keeps its place below /E; only orphans move to the lost-path root.
    EXPECT_TRUE(m_harness.node_at(id, "/E/hidden notes.txt"));
}

TEST_F(FatFolderScan, EngineFailuresAreShownAndTheScanGoesOn)
{
    // Without fls nothing can fill in for the failed engine, so the closing texts must be those of
    // an empty result.
    hide_tools();
    // An access error becomes advice to the user and its own message, "denied", is not shown. An
    // I/O error passes its message on behind a fixed prefix.
    const struct {
        core::Error error;
        const char* text;
    } rows[] = {
        { { core::ErrorCode::AccessDenied, "denied" },
            "Cannot read FAT volume (Access denied): Please right-click and run Vesko as Administrator" },
        { { core::ErrorCode::Io, "read failed at 512" }, "FAT scan failed: read failed at 512" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        m_harness.context.routes.fat_folder_scan
            = [&](char, std::string_view, const fat::FatScanOptions&, devices::ScanProgressSink&) {
                  return core::Result<std::vector<fat::FatFoundItem>>(core::failure(row.error));
              };
        m_harness.events.clear();
        run_folder_task("quick", "E:\\Data");
        // The failure shows at 0.88 and the later texts up to 0.95 must still follow, which proves
        // that the error did not end the scan.
        m_harness.expect_texts_in_order({
            { row.text, 0.88 },
            { "FAT permanently deleted: no indexable items found", 0.93 },
            { "MSG|fatQuickEmpty", 0.95 },
        });
    }
}

TEST_F(FatFolderScan, EngineRunsWithTheFolderAsScopeAndItsOwnBudget)
{
    hide_tools();
    struct Call {
        char letter;
        std::string folder;
        fat::FatScanOptions options;
    };
    std::vector<Call> calls;
    m_harness.context.routes.fat_folder_scan
        = [&](char letter, std::string_view folder, const fat::FatScanOptions& options, devices::ScanProgressSink&) {
              // The folder arrives as a view, so its text is copied for the checks made after the
              // scans have ended.
              calls.push_back({ letter, std::string(folder), options });
              return core::Result<std::vector<fat::FatFoundItem>>(std::vector<fat::FatFoundItem> {});
          };
    // An engine that finds nothing leads a deep scan on to carving, so the carving route is
    // replaced here too, though its record is not looked at.
    record_carvings();
    // The drive letter is lower case on purpose: the engine must still receive 'E' and "E:\Data".
    run_folder_task("quick", "e:\\Data");
    m_harness.events.clear();
    run_folder_task("deep", "E:\\Data");
    // One engine call per scan, in the order they ran: calls[0] is the quick scan, calls[1] the
    // deep one, which alone looks for orphans and gets 300 seconds instead of 120.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].letter, 'E');
    EXPECT_EQ(calls[0].folder, "E:\\Data");
    EXPECT_FALSE(calls[0].options.orphan_scan);
    EXPECT_EQ(calls[0].options.time_limit, std::chrono::seconds(120));
    EXPECT_TRUE(calls[1].options.orphan_scan);
    EXPECT_EQ(calls[1].options.time_limit, std::chrono::seconds(300));
}

} // namespace
} // namespace quillmar::scan
