// The exFAT volume road end to end through run_scan: the exfat test image as E:, listed by the real fls and compared
// with the image's manifest; and a fake fls whose folders lead back into themselves.
#include "scan/exfat_volume_pipeline.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "scan/fls_layer.h"
#include "support/text_files.h"
#include "support/tool_scripts.h"

namespace quillmar::scan {
namespace {

using testing::below;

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
        std::ifstream in(exfat_fls_log_path(task_id, 'E'));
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
        }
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

TEST_F(ExfatVolumeScan, WithoutFlsADeepPlanCarvesTheVolume)
{
    hide_tools();
    auto& carvings = record_carvings();
    const std::string id = run_task("deep", "volume", "E:\\");
    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec_usb_exfat");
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
