// The image scans end to end through run_scan on the test images as image sources: the real fls and PhotoRec in a
// quick scan, the deep scan that carves only when the listing named no deleted file, the listed files' sizes and
// kinds, and what fls lists in its orphan folder.
#include "scan/image_scans.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "index/classification.h"
#include "support/text_files.h"

namespace quillmar::scan {
namespace {

using testing::below;

// The Sleuth Kit's address of a manifest file, which names an NTFS file's data stream after its record number.
bool is_address_of(const std::string& address, const testing::FixtureFile& file)
{
    return address == file.inode || address.starts_with(file.inode + "-");
}

class ImageScan : public testing::FixtureVolumeTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(use_image("fat32", "FAT32")); }
    void TearDown() override { EXPECT_EQ(testing::file_sha256(m_fixture.image_path), m_source_sha); }

    // Takes the named test image, whose bytes no scan may change.
    void use_image(std::string_view name, const std::string& fs)
    {
        ASSERT_NO_FATAL_FAILURE(use_fixture(name, fs, "Fixed", testing::MountFiles::No));
        m_source_sha = testing::file_sha256(m_fixture.image_path);
    }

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
    // The image holds one FAT volume: its existing files are not carved.
    EXPECT_EQ(carvings[0].space, tools::CarveSpace::Free);
}

// Every file of the image at the path fls gives it, with the size fls lists and the kind its name gives, whether
// deleted or not; and nothing else, as a scan of the image's letter lists: not what fls makes up (its orphan folder,
// where it names the NTFS image's unused reserved records, the volume label and exFAT's bitmap and case table) nor
// NTFS's metadata files ($MFT, $LogFile, $BadClus:$Bad, what lies in $Extend ...).
TEST_F(ImageScan, EveryListedFileHasItsSizeAndItsNamesKindAndNothingElse)
{
    struct Image {
        const char* name;
        const char* fs;
        const char* deleted_picture;
    };
    const Image images[] = { { "ntfs", "NTFS", "/Data/Old/scan.png" }, { "exfat", "exFAT", "/Old/photo.jpg" },
        { "fat32", "FAT32", "/Data/lost picture.png" } };
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        ASSERT_NO_FATAL_FAILURE(use_image(image.name, image.fs));
        m_harness.events.clear();
        record_carvings();
        const std::string id = run_task("deep", "image", m_fixture.image_path);

        std::size_t deleted = 0;
        std::set<std::string> manifest_paths { "/" };
        for (const testing::FixtureFile& file : m_fixture.files) {
            const std::string path = below("", file.tsk_path.empty() ? file.path : file.tsk_path);
            manifest_paths.insert(path);
            if (file.folder)
                continue;
            SCOPED_TRACE(file.path);
            const auto node = m_harness.node_at(id, path);
            ASSERT_TRUE(node);
            EXPECT_TRUE(is_address_of(node->inode, file)) << node->inode;
            EXPECT_EQ(node->deleted, file.deleted);
            EXPECT_EQ(node->size, file.size);
            EXPECT_EQ(node->category, index::category_of_name(node->name));
            deleted += file.deleted ? 1 : 0;
        }
        EXPECT_GT(deleted, 8u);
        const auto picture = m_harness.node_at(id, image.deleted_picture);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->deleted);
        EXPECT_EQ(picture->category, "image");
        for (const testing::FoundNode& node : m_harness.nodes(id))
            EXPECT_TRUE(manifest_paths.contains(node.tree_path)) << node.tree_path << " " << node.inode;
        EXPECT_EQ(testing::file_sha256(m_fixture.image_path), m_source_sha);
    }
}

// A deleted file fls finds only in its orphan folder (the files of \Old, whose folder the root no longer names) is
// kept below the lost-path root, with its address and size.
TEST_F(ImageScan, FilesFlsFindsOnlyAsOrphansGoBelowTheLostPathRoot)
{
    ASSERT_NO_FATAL_FAILURE(use_image("exfat", "exFAT"));
    const testing::TempDir dir;
    const std::string image = dir.path() + "/orphans.img";
    ASSERT_NO_FATAL_FAILURE(testing::write_with_old_folder_orphaned(m_fixture.image_path, image));
    record_carvings();
    const std::string id = run_task("deep", "image", image);

    for (const testing::FoundNode& node : m_harness.nodes(id))
        EXPECT_EQ(node.tree_path.find("OrphanFiles"), std::string::npos) << node.tree_path;
    EXPECT_FALSE(m_harness.node_at(id, "/Old"));
    std::size_t orphans = 0;
    for (const testing::FixtureFile& file : m_fixture.files) {
        if (!file.path.starts_with("\\Old\\") || file.folder)
            continue;
        SCOPED_TRACE(file.path);
        const auto node = m_harness.node_at(id, below("/Lost Path", file.path.substr(4)));
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->deleted);
        EXPECT_EQ(node->inode, file.inode);
        EXPECT_EQ(node->size, file.size);
        ++orphans;
    }
    EXPECT_EQ(orphans, 4u);
    EXPECT_EQ(m_harness.node_at(id, "/Lost Path/photo.jpg")->category, "image");
}

} // namespace
} // namespace quillmar::scan
