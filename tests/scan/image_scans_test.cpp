// The image scans end to end through run_scan on the fat32 test image as an image source: the real fls and PhotoRec
// in a quick scan, the deep scan that carves only when the listing named no deleted file.
#include "scan/image_scans.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "support/text_files.h"

namespace quillmar::scan {
namespace {

using testing::below;

class ImageScan : public testing::FixtureVolumeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32", "Fixed", testing::MountFiles::No));
        m_source_sha = testing::file_sha256(m_fixture.image_path);
    }
    void TearDown() override { EXPECT_EQ(testing::file_sha256(m_fixture.image_path), m_source_sha); }

    // Every file the manifest lists, at the path fls gives it, under its address, deleted exactly when it is.
    void expect_listing_of_every_file(const std::string& id)
    {
        for (const testing::FixtureFile& file : m_fixture.files) {
            if (file.folder)
                continue;
            const auto node = m_harness.node_at(id, below("", file.tsk_path.empty() ? file.path : file.tsk_path));
            ASSERT_TRUE(node) << file.path;
            EXPECT_EQ(node->inode, file.inode) << file.path;
            EXPECT_EQ(node->deleted, file.deleted) << file.path;
        }
    }

    std::string m_source_sha;
};

TEST_F(ImageScan, QuickScanListsEveryFileAndCarvesTheDeletedPicture)
{
    const std::string id = run_task("quick", "image", m_fixture.image_path);
    expect_listing_of_every_file(id);

    const auto picture = std::find_if(m_fixture.files.begin(), m_fixture.files.end(),
        [](const testing::FixtureFile& file) { return file.path == "\\Data\\lost picture.png"; });
    ASSERT_NE(picture, m_fixture.files.end());
    bool carved = false;
    for (const testing::FoundNode& node : m_harness.file_nodes(id)) {
        if (!node.tree_path.starts_with("/Lost/Images/01_raw_photorec.1/"))
            continue;
        EXPECT_TRUE(node.deleted);
        carved = carved || testing::file_sha256(node.recoverable_path) == *picture->sha256;
    }
    EXPECT_TRUE(carved);
}

TEST_F(ImageScan, DeepScanCarvesOnlyWhenTheListingNamedNoDeletedFile)
{
    auto& carvings = record_carvings();
    const std::string id = run_task("deep", "image", m_fixture.image_path);
    expect_listing_of_every_file(id);
    EXPECT_TRUE(carvings.empty());

    hide_tools();
    m_harness.events.clear();
    run_task("deep", "image", m_fixture.image_path);
    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].output_name, "01_raw_carved");
    EXPECT_TRUE(carvings[0].source.path.ends_with("/image.img")) << carvings[0].source.path;
    EXPECT_EQ(testing::file_sha256(carvings[0].source.path), m_source_sha);
    EXPECT_TRUE(carvings[0].import_results);
}

} // namespace
} // namespace quillmar::scan
