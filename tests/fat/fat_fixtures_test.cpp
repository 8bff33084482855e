// The FAT engine against the FAT12, FAT16 and FAT32 test images and their manifests.
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "fat/fat_export.h"
#include "fat/fat_scan.h"
#include "fat/fat_source_key.h"
#include "support/fixtures.h"
#include "support/recording_progress.h"
#include "support/temp_dir.h"

namespace quillmar::fat {
namespace {

using devices::ProgressBand;
using quillmar::testing::NullProgress;

class CollectingSink final : public platform::ByteSink {
public:
    core::Result<void> write_all(core::Bytes bytes) override
    {
        collected.insert(collected.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t> collected;
};

// The path this engine gives a manifest entry. An 8.3 name without a long name keeps its stored (upper) case and
// shows '#' for its erased first character where fls shows '_'; the comparison ignores ASCII case.
std::string expected_path(const testing::FixtureFile& file)
{
    if (file.tsk_path.empty())
        return "E:" + file.path;
    std::string path = file.tsk_path;
    const std::size_t last = path.rfind('\\');
    if (last + 1 < path.size() && path[last + 1] == '_')
        path[last + 1] = '#';
    return "E:" + path;
}

class FatFixture : public ::testing::TestWithParam<const char*> { };

TEST_P(FatFixture, FindsAndExportsEveryDeletedEntryOfTheManifest)
{
    const auto fixture = testing::load_fixture(GetParam());
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message << " (the fixture_images target makes the images)";

    FatScanOptions options;
    options.orphan_scan = true;
    NullProgress progress;
    const auto items = scan_fat_image(fixture->image_path, 'E', options, ProgressBand {}, progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    std::map<std::string, FatFoundItem> found;
    for (const FatFoundItem& item : *items)
        found.emplace(core::ascii_to_upper(item.path), item);

    auto export_bytes = [&](std::uint32_t cluster, std::uint64_t size) {
        // Through the key, as the recovery job does.
        const auto key = parse_fat32_source_key(format_fat32_source_key(cluster, size));
        CollectingSink sink;
        EXPECT_TRUE(key.has_value());
        const auto report = export_fat32_local_into('E', key->cluster, key->size, sink, fixture->image_path);
        EXPECT_TRUE(report.has_value()) << report.error().message;
        return sink.collected;
    };

    std::size_t expected_items = 0;
    for (const testing::FixtureFile& file : fixture->files) {
        SCOPED_TRACE(file.path);
        const auto it = found.find(core::ascii_to_upper(expected_path(file)));
        // Live entries are never reported; neither are hidden ones, deleted or not.
        const bool hidden = file.note.find("hidden") != std::string::npos;
        if (!file.deleted || hidden) {
            EXPECT_EQ(it, found.end());
            continue;
        }
        ++expected_items;
        ASSERT_NE(it, found.end());
        const FatFoundItem& item = it->second;
        EXPECT_EQ(item.folder, file.folder);
        EXPECT_FALSE(item.orphan);
        // The address fls lists the same entry under.
        EXPECT_EQ(std::to_string(item.entry_address), file.inode);
        if (file.folder)
            continue;
        EXPECT_EQ(item.size, file.size);
        // Files overwritten on purpose have no known contents; a fragmented deleted file lost its chain with the
        // deletion, so its clusters can only be guessed as consecutive and its contents come out different.
        if (!file.sha256 || !file.tsk_recovers)
            continue;
        EXPECT_EQ(core::sha256_hex(export_bytes(item.first_cluster, item.size)), *file.sha256);
    }

    for (const testing::FixtureOrphan& orphan : fixture->orphans) {
        const std::string name = fmt::format("RECOVER_{:08}.dat", orphan.first_cluster);
        SCOPED_TRACE(name);
        ++expected_items;
        const auto it = found.find(core::ascii_to_upper("E:\\" + name));
        ASSERT_NE(it, found.end());
        EXPECT_TRUE(it->second.orphan);
        EXPECT_EQ(it->second.entry_address, 0u);
        EXPECT_EQ(it->second.first_cluster, orphan.first_cluster);
        EXPECT_EQ(it->second.size, orphan.size);
        EXPECT_EQ(core::sha256_hex(export_bytes(it->second.first_cluster, it->second.size)), orphan.sha256);
    }
    EXPECT_EQ(items->size(), expected_items);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixture, ::testing::Values("fat12", "fat16", "fat32"),
    [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace quillmar::fat
