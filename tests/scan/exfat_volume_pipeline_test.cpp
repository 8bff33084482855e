// The exFAT volume road end to end through run_scan: the exfat test image as E:, listed by the real fls and compared
// with the image's manifest; and a fake fls whose folders lead back into themselves.
#include "scan/exfat_volume_pipeline.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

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
        EXPECT_NE(log.find("Old\n"), std::string::npos) << log;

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

TEST_F(ExfatVolumeScan, AFolderThatLeadsBackIntoItselfEndsAtTheDepthBound)
{
    hide_tools();
    const testing::TempDir tools;
    testing::write_script(tools, "fls", "case \" $* \" in *\" -m \"*) exit 0;; esac\nprintf 'd/d * 500:\\tloop\\n'\n");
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
