// The exFAT engine against the exFAT test images: geometry and bitmap as the format's checker dumps them, the
// directory pass over every live folder against the deleted entries The Sleuth Kit lists, and exports by key
// against the manifest's hashes.
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "exfat/dir_pass.h"
#include "exfat/export.h"
#include "exfat/source_key.h"
#include "platform/file_handle.h"
#include "support/fixtures.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using quillmar::testing::shell_output;
using test_tools::dump_fields;
using test_tools::reference_deleted;
using test_tools::ReferenceEntry;
using test_tools::source_key;

// Walks breadth first from the root. Only the root is queued here; further folders arrive through
// the dir_queue of the state that parse_exfat_dir_entries is given, and the findings gather in
// that same state.
ExfatDirState walk_live_tree(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, core::Bytes bitmap)
{
    ExfatDirState state;
    state.dir_queue.push_back({ geometry.root_cluster, "X:\\" });
    std::set<std::uint32_t> visited;
    while (!state.dir_queue.empty()) {
        // Copied rather than referenced, because pop_front destroys the element and its path is
        // still needed for parsing.
        const auto next = state.dir_queue.front();
        state.dir_queue.pop_front();
        // A first cluster is parsed once, so entries that lead back to a folder already walked
        // cannot keep the loop going.
        if (!visited.insert(next.first_cluster).second)
            continue;
        // A folder whose data cannot be read is skipped and the rest of the queue is still walked.
        const auto data = read_exfat_dir_data(geometry, volume, next.first_cluster);
        if (data)
            parse_exfat_dir_entries(*data, next.path, std::nullopt, geometry, volume, bitmap, state, {});
    }
    return state;
}

class ExfatFixture : public ::testing::TestWithParam<const char*> { };

TEST_P(ExfatFixture, GeometryAndBitmapMatchTheDump)
{
    const auto fixture = testing::load_fixture(GetParam());
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
    auto volume = platform::FileHandle::open_read_only(fixture->image_path).value();
    const auto geometry = read_exfat_geometry(volume).value();
    auto fields = dump_fields(shell_output("dump.exfat '" + fixture->image_path + "' 2>/dev/null").text);
    // The dump gives sizes as powers of two: 9 sector bits mean 512 bytes, and 3 more bits per
    // cluster mean 4096. Its offsets count sectors, while the geometry holds bytes, hence the
    // multiplications below.
    std::uint64_t const sector = std::uint64_t { 1 } << fields["Sector Size Bits"];
    EXPECT_EQ(geometry.sector_size, sector);
    EXPECT_EQ(geometry.cluster_size, sector << fields["Sector per Cluster bits"]);
    EXPECT_EQ(geometry.fat_offset, fields["FAT Offset(sector offset)"] * sector);
    EXPECT_EQ(geometry.heap_base, fields["Cluster Heap Offset (sector offset)"] * sector);
    EXPECT_EQ(geometry.cluster_count, fields["Cluster Count"]);
    EXPECT_EQ(geometry.root_cluster, fields["Root Cluster (cluster offset)"]);

    const auto bitmap = load_exfat_bitmap(geometry, volume).value();
    // Reads the bitmap in one piece from its start cluster without following the FAT, so the
    // comparison relies on the images storing it in consecutive clusters.
    const auto stored = volume.read_vector_at(
        exfat_cluster_offset(geometry, static_cast<std::uint32_t>(fields["Bitmap start cluster"])),
        fields["Bitmap size"]);
    EXPECT_EQ(bitmap, stored.value());
}

TEST_P(ExfatFixture, DirectoryPassFindsWhatTheReferenceListsAndExportsMatchTheManifest)
{
    const auto fixture = testing::load_fixture(GetParam());
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
    auto volume = platform::FileHandle::open_read_only(fixture->image_path).value();
    const auto geometry = read_exfat_geometry(volume).value();
    const auto bitmap = load_exfat_bitmap(geometry, volume).value();
    const auto state = walk_live_tree(geometry, volume, bitmap);

    // The key joins path, first cluster and size, so a match needs all three. With the three
    // characters of the drive prefix cut, X:\Docs\a.txt at cluster 100 with 700 bytes becomes
    // Docs\a.txt|100|700. The pointers lead into state, which is const and outlives the map.
    std::map<std::string, const ExfatFoundItem*> deleted_items;
    for (const ExfatFoundItem& item : state.found.items) {
        if (item.status == ExfatItemStatus::Del && item.named)
            deleted_items.emplace(item.path.substr(3) + fmt::format("|{}|{}", item.first_cluster, item.size), &item);
    }

    const auto reference = reference_deleted(fixture->image_path, geometry);
    ASSERT_FALSE(reference.empty());
    std::vector<std::string> deleted_folders;
    std::size_t compared = 0;
    for (const ReferenceEntry& entry : reference) {
        // Relies on the reference naming a folder before its contents, as the list of deleted
        // folders grows during the loop. The added backslash keeps Old from also covering Older.
        // The check runs before the folder itself is recorded, so a top deleted folder is still
        // compared.
        const bool in_deleted_folder = std::any_of(deleted_folders.begin(), deleted_folders.end(),
            [&](const std::string& folder) { return entry.path.starts_with(folder + "\\"); });
        if (entry.folder)
            deleted_folders.push_back(entry.path);
        if (in_deleted_folder)
            continue; // the deep scan's later passes reach these
        ++compared;
        std::string const key = entry.path + fmt::format("|{}|{}", entry.first_cluster, entry.size);
        EXPECT_TRUE(deleted_items.contains(key)) << key;
    }
    // Without this the loop could pass by skipping every entry.
    EXPECT_GT(compared, 0u);

    std::set<std::string> live_paths;
    for (const testing::FixtureFile& file : fixture->files) {
        if (!file.deleted)
            live_paths.insert("X:" + file.path);
    }
    // Holds for findings of any status, not just deleted ones: nothing reported may carry the path
    // of a live file.
    for (const ExfatFoundItem& item : state.found.items)
        EXPECT_FALSE(live_paths.contains(item.path)) << item.path;

    testing::TempDir out;
    std::size_t exported = 0;
    for (const testing::FixtureFile& file : fixture->files) {
        // The hash is dereferenced below, so files without one have to be left out here.
        if (!file.deleted || file.folder || !file.sha256 || !file.tsk_recovers)
            continue;
        const auto found
            = std::find_if(state.found.items.begin(), state.found.items.end(), [&](const ExfatFoundItem& item) {
                  return item.path == "X:" + file.path && item.status == ExfatItemStatus::Del;
              });
        if (found == state.found.items.end())
            continue; // inside a deleted folder
        // The item goes through its text key and back, so cluster, offset, size and the contiguous
        // flag used for the export come from the parsed key. Only the name is taken from the item
        // itself.
        const auto key = parse_exfat_source_key(source_key(*found));
        ASSERT_TRUE(key.has_value());
        std::string const destination = out.path() + fmt::format("/export{}.bin", exported++);
        const auto result = export_exfat_local(fixture->image_path,
            { key->first_cluster, key->offset, key->size, key->no_fat_chain, found->name }, destination);
        ASSERT_TRUE(result.has_value()) << file.path << ": " << result.error().message;
        auto handle = platform::FileHandle::open_read_only(destination).value();
        const auto bytes = handle.read_vector_at(0, static_cast<std::size_t>(handle.size_bytes())).value();
        EXPECT_EQ(core::sha256_hex(bytes), *file.sha256) << file.path;
    }
    // Guards against a pass in which no file was exported and no hash compared.
    EXPECT_GT(exported, 0u);
}

// Both tests run once per name, and load_fixture receives that name as the parameter.
INSTANTIATE_TEST_SUITE_P(Images, ExfatFixture, ::testing::Values("exfat", "exfat-small"));

} // namespace
} // namespace quillmar::exfat
