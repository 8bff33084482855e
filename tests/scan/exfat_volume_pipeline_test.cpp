// The exFAT volume road end to end through run_scan: the exfat test image as E:, listed by the real fls and compared
// with the image's manifest, also with a folder cut off so that fls finds its files only as orphans; and fake fls
// runs: folders that lead back into themselves, names fls makes up, runs that end badly or take their time.
#include "scan/exfat_volume_pipeline.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "scan/fls_layer.h"
#include "support/log_capture.h"
#include "support/text_files.h"
#include "support/tool_scripts.h"

namespace quillmar::scan {
namespace {

using testing::below;
using namespace std::chrono_literals;

class ExfatVolumeScan : public testing::FixtureVolumeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(use_fixture("exfat", "exFAT", "Fixed", testing::MountFiles::No));
        m_source_sha = testing::file_sha256(m_fixture.image_path);
    }
    void TearDown() override { EXPECT_EQ(testing::file_sha256(m_fixture.image_path), m_source_sha); }

    std::string read_log(const std::string& task_id) const
    {
        std::ifstream in(exfat_fls_log_path(task_id, 'E').value());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_source_sha;
};

TEST_F(ExfatVolumeScan, EveryDeletedEntryAtItsPlaceWithItsAddressAndNoLiveFileAmongThem)
{
    for (const std::string mode : { "quick", "deep" }) {
        SCOPED_TRACE(mode);
        m_harness.events.clear();
        auto& carvings = record_carvings();
        const std::string id = run_task(mode, "volume", "E:\\");

        std::set<std::string> deleted_inodes;
        for (const testing::FixtureFile& file : m_fixture.files) {
            if (!file.deleted)
                continue;
            deleted_inodes.insert(file.inode);
            // In the root, in a deleted folder and in a live folder below the root alike.
            const auto node = m_harness.node_at(id, below("/E:/Deleted", file.path));
            ASSERT_TRUE(node) << file.path;
            EXPECT_TRUE(node->deleted) << file.path;
            EXPECT_EQ(node->folder, file.folder) << file.path;
            EXPECT_EQ(node->inode, file.inode) << file.path;
            // A file carries the size fls lists and the kind its name tells.
            if (!file.folder) {
                EXPECT_EQ(node->size, file.size) << file.path;
            }
        }
        EXPECT_EQ(m_harness.node_at(id, "/E:/Deleted/Old/photo.jpg")->category, "image");
        EXPECT_EQ(m_harness.node_at(id, "/E:/Deleted/Docs/old report.pdf")->category, "document");
        EXPECT_EQ(m_harness.node_at(id, "/E:/Deleted/Data/contiguous.bin")->category, "other");
        for (const testing::FoundNode& node : m_harness.file_nodes(id)) {
            EXPECT_TRUE(node.deleted) << node.tree_path;
            EXPECT_TRUE(deleted_inodes.contains(node.inode)) << node.tree_path << " " << node.inode;
        }

        // Each listed folder that gained nodes told the page, with the node the page shows it as.
        std::set<std::string> layers;
        for (const testing::RecordedEvent& event : m_harness.events.named("scan-tree-layer-updated")) {
            const std::string parent = event.payload["parentRel"].get<std::string>();
            layers.insert(parent);
            const auto node = m_harness.node_at(id, "/E:/Deleted/" + parent);
            ASSERT_TRUE(node) << parent;
            ASSERT_FALSE(event.payload["parentNodeId"].is_null()) << parent;
        }
        EXPECT_EQ(layers, (std::set<std::string> { "Projects", "Docs", "Data", "Old", "Old/Sub", "Old/Sub/Deeper" }));

        const std::string log = read_log(id);
        EXPECT_TRUE(log.starts_with("# step1: fls -f exfat -d -p \\\\.\\E: | step2+:")) << log;
        EXPECT_NE(log.find("\n# fls -f exfat -r -d -m / \\\\.\\E:\n"), std::string::npos) << log;
        EXPECT_NE(log.find("|/Old (deleted)|413|"), std::string::npos) << log;

        EXPECT_TRUE(carvings.empty());
        const std::size_t found = m_harness.file_nodes(id).size() + 3; // the three deleted folders
        if (mode == std::string("deep")) {
            m_harness.expect_texts_in_order({
                { "PHASE|scanPhaseMft|E:\\|MSG|exfatDeletedScan", 0.055 },
                { "MSG|flsCompleted|" + std::to_string(found), 0.84 },
                { "Found TSK " + std::to_string(found)
                        + " + built-in 0 metadata deleted items, skipped PhotoRec (only enabled when no results)",
                    0.88 },
            });
        }
    }
}

TEST_F(ExfatVolumeScan, TheFixtureGivesTheseNodesAndTreeEventsInThisOrder)
{
    const std::string id = run_task("quick", "volume", "E:\\");

    struct Node {
        std::string tree_path;
        std::string inode;
        bool folder;
        bool deleted;
    };
    const std::vector<Node> expected_nodes {
        { "/", "", true, false },
        { "/E:", "", true, false },
        { "/E:/Deleted", "", true, false },
        { "/E:/Deleted/Old", "413", true, true },
        { "/E:/Deleted/Projects", "", true, false },
        { "/E:/Deleted/Projects/A deleted file whose long name needs several exFAT name entries.txt", "518", false,
            true },
        { "/E:/Deleted/Docs", "", true, false },
        { "/E:/Deleted/Docs/old report.pdf", "2185", false, true },
        { "/E:/Deleted/Data", "", true, false },
        { "/E:/Deleted/Data/contiguous.bin", "3334", false, true },
        { "/E:/Deleted/Data/fragmented.bin", "3340", false, true },
        { "/E:/Deleted/Data/spacer1.bin", "3346", false, true },
        { "/E:/Deleted/Old/notes.txt", "15747", false, true },
        { "/E:/Deleted/Old/photo.jpg", "15750", false, true },
        { "/E:/Deleted/Old/Sub", "15753", true, true },
        { "/E:/Deleted/Old/Sub/deep.bin", "16387", false, true },
        { "/E:/Deleted/Old/Sub/Deeper", "16390", true, true },
        { "/E:/Deleted/Old/Sub/Deeper/last.txt", "16899", false, true },
    };
    const auto nodes = m_harness.nodes(id);
    ASSERT_EQ(nodes.size(), expected_nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected_nodes[i].tree_path);
        EXPECT_EQ(nodes[i].tree_path, expected_nodes[i].tree_path);
        EXPECT_EQ(nodes[i].inode, expected_nodes[i].inode);
        EXPECT_EQ(nodes[i].folder, expected_nodes[i].folder);
        EXPECT_EQ(nodes[i].deleted, expected_nodes[i].deleted);
    }

    // The root's entries, then one layer per folder that gained nodes, level by level, then the whole tree.
    std::vector<std::string> tree_events;
    for (const testing::RecordedEvent& event : m_harness.events.events()) {
        if (event.name == "scan-tree-updated")
            tree_events.push_back(fmt::format("tree {}", event.payload["indexed"].dump()));
        else if (event.name == "scan-tree-layer-updated")
            tree_events.push_back(
                fmt::format("layer {} node {} indexed {}", event.payload["parentRel"].get<std::string>(),
                    event.payload["parentNodeId"].dump(), event.payload["indexed"].dump()));
    }
    EXPECT_EQ(tree_events,
        (std::vector<std::string> { "tree 1", "layer Projects node 5 indexed 1", "layer Docs node 7 indexed 1",
            "layer Data node 9 indexed 3", "layer Old node 4 indexed 3", "layer Old/Sub node 15 indexed 2",
            "layer Old/Sub/Deeper node 17 indexed 1", "tree 12" }));
}

TEST_F(ExfatVolumeScan, OneFlsRunListsTheWholeVolume)
{
    hide_tools();
    const testing::TempDir tools;
    testing::write_script(tools, "fls", "echo \"$*\" >> '" + tools.path() + "/runs.txt'\nexec /usr/bin/fls \"$@\"");
    m_env.set("PATH", tools.path());
    const std::string id = run_task("quick", "volume", "E:\\");

    const std::string runs = testing::read_text(tools.path() + "/runs.txt");
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
    EXPECT_EQ(m_harness.file_nodes(id).size(), 9u);
}

TEST_F(ExfatVolumeScan, AFolderThatLeadsBackIntoItselfEndsAtTheDepthBound)
{
    hide_tools();
    const testing::TempDir tools;
    testing::write_script(tools, "fls",
        "p=''; i=0; while [ $i -lt 100 ]; do p=\"$p/loop\"; i=$((i+1)); "
        "printf '0|%s (deleted)|500|d/drwxrwxrwx|0|0|0|0|0|0|0\\n' \"$p\"; done");
    m_env.set("PATH", tools.path());
    const std::string id = run_task("quick", "volume", "E:\\");

    std::string deepest = "/E:/Deleted";
    for (int depth = 1; depth <= 65; ++depth) {
        deepest += "/loop";
        ASSERT_TRUE(m_harness.node_at(id, deepest)) << depth;
    }
    EXPECT_FALSE(m_harness.node_at(id, deepest + "/loop"));
    const auto texts = m_harness.events.progress_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Directory enumeration completed (64 items)"), texts.end());
}

// What fls finds only in its orphan folder: the files of \Old, whose folder the root no longer names, go below the
// drive's lost-path root with their addresses, sizes and kinds; the virtual folder itself is nowhere.
TEST_F(ExfatVolumeScan, FilesFlsFindsOnlyAsOrphansGoBelowTheLostPathRoot)
{
    const testing::TempDir dir;
    const std::string image_path = dir.path() + "/orphans.img";
    ASSERT_NO_FATAL_FAILURE(testing::write_with_old_folder_orphaned(m_fixture.image_path, image_path));
    m_drives.reset();
    m_drives = std::make_unique<testing::TestDrives>(
        std::vector<testing::TestDrive> { { 'E', image_path, std::nullopt, "exFAT", "Fixed" } });
    const std::string id = run_task("quick", "volume", "E:\\");

    for (const testing::FoundNode& node : m_harness.nodes(id))
        EXPECT_EQ(node.tree_path.find("OrphanFiles"), std::string::npos) << node.tree_path;
    EXPECT_FALSE(m_harness.node_at(id, "/E:/Deleted/Old"));
    std::size_t orphans = 0;
    for (const testing::FixtureFile& file : m_fixture.files) {
        if (!file.deleted || file.folder)
            continue;
        SCOPED_TRACE(file.path);
        const bool was_in_old = file.path.starts_with("\\Old\\");
        const auto node = m_harness.node_at(
            id, was_in_old ? below("/E:/Lost Path", file.path.substr(4)) : below("/E:/Deleted", file.path));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_EQ(node->inode, file.inode);
        EXPECT_EQ(node->size, file.size);
        orphans += was_in_old ? 1 : 0;
    }
    EXPECT_EQ(orphans, 4u);
    EXPECT_EQ(m_harness.node_at(id, "/E:/Lost Path/photo.jpg")->category, "image");
    EXPECT_EQ(m_harness.file_nodes(id).size(), 9u);
}

// Of the orphan folder only deleted files with a name of their own, data, and an address no folder lists are kept.
TEST_F(ExfatVolumeScan, NamesFlsMakesUpAreNotImported)
{
    hide_tools();
    const testing::TempDir tools;
    const auto line = [](const char* name, int address, const char* mode, int size) {
        return fmt::format("0|/{} (deleted)|{}|{}|0|0|{}|0|9|0|0\\n", name, address, mode, size);
    };
    const std::string listing = std::string("0|/$OrphanFiles|458757|V/V---------|0|0|0|0|0|0|0\\n")
        + line("Docs/kept.pdf", 10, "r/rrwxrwxrwx", 100) + line("$OrphanFiles/OrphanFile-4242", 4242, "-/r", 512)
        + line("$OrphanFiles/$EMPTY_VOLUME_LABEL", 4243, "-/r", 0)
        + line("$OrphanFiles/EXFAT (Volume Label Entry)", 4244, "-/r", 11)
        + line("$OrphanFiles/$UPCASE_TABLE", 4245, "-/r", 5836) + line("$OrphanFiles/OrphanFile-4250", 4250, "-/d", 512)
        + line("$OrphanFiles/OrphanFile-4250/found.jpg", 4251, "r/r", 700)
        + line("$OrphanFiles/copy of kept.pdf", 10, "-/r", 100) + line("$OrphanFiles/empty.txt", 4260, "-/r", 0);
    testing::write_script(tools, "fls", "printf '" + listing + "'");
    m_env.set("PATH", tools.path());
    const std::string id = run_task("quick", "volume", "E:\\");

    std::vector<std::string> files;
    for (const testing::FoundNode& node : m_harness.file_nodes(id))
        files.push_back(fmt::format("{} {} {} {}", node.tree_path, node.inode, node.size, node.category));
    EXPECT_EQ(files,
        (std::vector<std::string> {
            "/E:/Deleted/Docs/kept.pdf 10 100 document", "/E:/Lost Path/OrphanFile-4250/found.jpg 4251 700 image" }));
}

// A run that fls did not finish keeps what it listed, says so in the log with how fls ended and what it wrote to its
// standard error, and ends the scan as partial, never as complete.
TEST_F(ExfatVolumeScan, AListingThatFlsDidNotFinishEndsTheScanAsPartial)
{
    hide_tools();
    const testing::TempDir tools;
    m_env.set("PATH", tools.path());
    const std::string names = "printf '0|/a.txt (deleted)|5|r/r|0|0|10|0|9|0|0\\n0|/Gone (deleted)|6|d/d|0|0|0|0|9|0|"
                              "0\\n0|/Gone/b.jpg (deleted)|7|r/r|0|0|20|0|9|0|0\\n'\n";
    struct Row {
        const char* name;
        std::string ending;
        std::string reason;
        std::string logged_error;
    };
    const Row rows[] = {
        { "error exit", "printf 'tsk_fs_dir_walk: | bad cluster\\n' >&2; exit 1",
            "fls exited with code 1 (tsk_fs_dir_walk: / bad cluster)", "fls standard error: tsk_fs_dir_walk: | bad" },
        { "signal", "kill -9 $$", "fls was ended by signal 9", "fls standard error: (none)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::write_script(tools, "fls", names + row.ending);
        m_harness.events.clear();
        testing::LogCapture log;
        const std::string id = run_task("quick", "volume", "E:\\");

        EXPECT_EQ(m_harness.task(id).message, "MSG|scanPartial|2|" + row.reason);
        EXPECT_TRUE(m_harness.node_at(id, "/E:/Deleted/a.txt"));
        EXPECT_TRUE(m_harness.node_at(id, "/E:/Deleted/Gone/b.jpg"));
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("WARN") && line.find("is incomplete") != std::string::npos
                && line.find(row.name == std::string("signal") ? "signal 9" : "code 1") != std::string::npos
                && line.find(row.logged_error) != std::string::npos;
        })) << ::testing::PrintToString(lines);
    }
}

// While fls lists, the count of what it listed so far moves the bar: fls prints its second name only once the page
// was told of the first (it waits for that at most 30 s; the tools folder is the whole $PATH, so sleep is named
// by its path).
TEST_F(ExfatVolumeScan, TheListingsCountReachesThePageWhileFlsRuns)
{
    hide_tools();
    const testing::TempDir tools;
    const std::string go = tools.path() + "/go";
    testing::write_script(tools, "fls",
        "printf '0|/Gone (deleted)|6|d/d|0|0|0|0|9|0|0\\n'\ni=0\nwhile [ ! -e '" + go
            + "' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
              "printf '0|/Gone/b.jpg (deleted)|7|r/r|0|0|20|0|9|0|0\\n'\n");
    m_env.set("PATH", tools.path());
    const std::string first_count = "Listed 1 deleted entries (1 folders) so far...";
    std::atomic<bool> done { false };
    std::thread page([&] {
        while (!done) {
            const auto texts = m_harness.events.progress_texts();
            if (std::find(texts.begin(), texts.end(), first_count) != texts.end()) {
                std::ofstream(go).put('\n');
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::string id = run_task("quick", "volume", "E:\\");
    done = true;
    page.join();

    EXPECT_TRUE(m_harness.node_at(id, "/E:/Deleted/Gone/b.jpg"));
    EXPECT_TRUE(m_harness.task(id).message.value_or("").starts_with("SCAN_COMPLETE|"));
    // Within the road's share of the bar (the quick plan's metadata band .05-.98): from its root text at .07 to
    // where the folders' layers begin, three quarters into the walk's .13-.94.
    const double layers_start = 0.13 + 0.75 * (0.94 - 0.13);
    m_harness.expect_texts_in_order({
        { "MSG|exfatRootScan", 0.07 },
        { first_count, 0.07 + (layers_start - 0.07) * 1 / (1 + 5000.0) },
        { "Directory enumeration completed (1 items)", 0.94 },
    });
}

TEST_F(ExfatVolumeScan, WithoutFlsADeepPlanCarvesTheVolume)
{
    hide_tools();
    auto& carvings = record_carvings();
    const std::string id = run_task("deep", "volume", "E:\\");
    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec_usb_exfat");
    EXPECT_EQ(carvings[0].space, tools::CarveSpace::Free);
    EXPECT_FALSE(carvings[0].import_results);
    EXPECT_DOUBLE_EQ(carvings[0].band.lo, 0.88);
    EXPECT_DOUBLE_EQ(carvings[0].band.hi, 0.90);
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhaseCarve|E:\\|Phase 2: PhotoRec deep content search (when metadata scan finds no results)",
            0.88 },
        { "PhotoRec found no new files (configure PhotoRec path in settings)", 0.98 },
        { "MSG|usbScanComplete|0|0", 0.98 },
    });
    (void)id;
}

} // namespace
} // namespace quillmar::scan
