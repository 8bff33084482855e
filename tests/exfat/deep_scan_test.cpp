// The deep scan end to end: on the exFAT test image as a drive letter, and on built volumes for the passes that
// repair the tree, find lost data and keep time.
#include "exfat/deep_scan.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "exfat/export.h"
#include "exfat/source_key.h"
#include "exfat/tree_paths.h"
#include "platform/file_handle.h"
#include "support/fixture_drives.h"
#include "support/formatted_exfat_image.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using quillmar::testing::ExfatImageBuilder;
using quillmar::testing::IsError;
using quillmar::testing::RecordingProgress;

// The passes that ran, in order.
struct PassLog {
    std::vector<int> ran;
    std::map<int, std::vector<ExfatFoundItem>> items_after;

    ExfatPassObserver observer()
    {
        return [this](int pass, std::chrono::nanoseconds, const std::vector<ExfatFoundItem>& items) {
            ran.push_back(pass);
            items_after[pass] = items;
        };
    }
    bool ran_pass(int pass) const { return std::find(ran.begin(), ran.end(), pass) != ran.end(); }
};

std::vector<ExfatFoundItem> scan(test_tools::BuiltExfatVolume& volume, bool extended, PassLog* log = nullptr,
    RecordingProgress* progress = nullptr, const ExfatClock& clock = {})
{
    RecordingProgress silent;
    auto items = scan_exfat_volume_deep(volume.reader, "X:\\", "X:\\", extended, std::chrono::seconds(600),
        progress != nullptr ? *progress : silent, clock, log != nullptr ? log->observer() : ExfatPassObserver {});
    EXPECT_TRUE(items.has_value()) << items.error().message;
    return items ? std::move(*items) : std::vector<ExfatFoundItem> {};
}

std::string read_file(const std::string& path)
{
    auto handle = platform::FileHandle::open_read_only(path).value();
    const auto bytes = handle.read_vector_at(0, static_cast<std::size_t>(handle.size_bytes())).value();
    return std::string(bytes.begin(), bytes.end());
}

// Exports an item by the source key the index would keep for it.
std::string export_item(
    platform::RandomAccessReader& volume, const ExfatFoundItem& item, const std::string& destination)
{
    const auto key = parse_exfat_source_key(test_tools::source_key(item));
    EXPECT_TRUE(key.has_value()) << item.path;
    if (!key)
        return {};
    const auto exported = export_exfat_from_volume(
        volume, { key->first_cluster, key->offset, key->size, key->no_fat_chain, item.name }, destination);
    EXPECT_TRUE(exported.has_value()) << item.path << ": " << exported.error().message;
    return exported ? read_file(destination) : std::string {};
}

bool is_made_up(std::string_view name)
{
    for (std::string_view const tag : { "COIL_", "RECOVER_", "BITMAP_", "STREAM_", "Deleted_" }) {
        if (name.starts_with(tag))
            return true;
    }
    return false;
}

TEST(ExfatDeepScan, FindsTheDeletedFilesOfTheTestImageByLetter)
{
    auto drives = testing::FixtureDrives::install();
    ASSERT_TRUE(drives.has_value()) << drives.error().message;
    const testing::Fixture& fixture = (*drives)->exfat;
    RecordingProgress progress;
    test_tools::ManualClock clock; // time stands still: every pass runs however loaded the machine is
    ExfatDeepScanEnvironment environment;
    environment.clock = clock.function();
    const auto items = deep_scan_exfat_volume('h', "H:\\", false, std::chrono::seconds(60), progress, environment);
    ASSERT_TRUE(items.has_value()) << items.error().message;

    auto volume = platform::FileHandle::open_read_only(fixture.image_path).value();
    const auto geometry = read_exfat_geometry(volume).value();
    std::map<std::string, std::uint32_t> first_clusters;
    for (const test_tools::ReferenceEntry& entry : test_tools::reference_deleted(fixture.image_path, geometry))
        first_clusters["\\" + entry.path] = entry.first_cluster;

    testing::TempDir out;
    std::size_t checked = 0;
    for (const testing::FixtureFile& file : fixture.files) {
        if (!file.deleted || file.folder)
            continue;
        const ExfatFoundItem* item = test_tools::find_item(*items, "H:" + file.path);
        ASSERT_NE(item, nullptr) << file.path << "\n" << test_tools::describe(*items);
        EXPECT_EQ(item->size, file.size) << file.path;
        EXPECT_EQ(item->first_cluster, first_clusters.at(file.path)) << file.path;
        EXPECT_EQ(item->status, ExfatItemStatus::Del);
        ++checked;
        if (!file.sha256)
            continue; // overwritten on purpose
        const std::string data = export_item(volume, *item, out.path() + fmt::format("/{}.bin", checked));
        EXPECT_EQ(core::sha256_hex(std::vector<std::uint8_t>(data.begin(), data.end())), *file.sha256) << file.path;
    }
    EXPECT_GE(checked, 9u);
    for (const testing::FixtureFile& file : fixture.files) {
        if (!file.deleted) {
            EXPECT_EQ(test_tools::find_item(*items, "H:" + file.path), nullptr) << file.path;
        }
    }
    // What comes without a directory entry of its own starts where the reference calls the volume free.
    std::uint64_t const sectors_per_cluster = geometry.cluster_size / geometry.sector_size;
    for (const ExfatFoundItem& item : *items) {
        if (item.status == ExfatItemStatus::Del)
            continue;
        std::uint64_t const sector
            = geometry.heap_base / geometry.sector_size + (item.first_cluster - 2) * sectors_per_cluster;
        const std::string stat
            = quillmar::testing::shell_output(fmt::format("blkstat -f exfat '{}' {}", fixture.image_path, sector)).text;
        EXPECT_NE(stat.find("Not Allocated"), std::string::npos) << item.path << "\n" << stat;
    }

    ASSERT_GE(progress.messages.size(), 3u);
    EXPECT_EQ(progress.messages[0].fraction, 0.8206);
    EXPECT_EQ(progress.messages[0].text, "Direct scanning volume \\\\.\\H: ...");
    EXPECT_EQ(progress.messages[1].fraction, 0.8218);
    EXPECT_TRUE(progress.messages[1].text.starts_with("Volume geometry: sector 512 bytes"));
    for (const testing::ProgressMessage& message : progress.messages) {
        EXPECT_GE(message.fraction, 0.82) << message.text;
        EXPECT_LE(message.fraction, 0.8788 + 1e-12) << message.text;
    }
    EXPECT_DOUBLE_EQ(progress.messages.back().fraction, 0.8788);
    EXPECT_TRUE(progress.messages.back().text.starts_with("Scan completed: ")) << progress.messages.back().text;
}

TEST(ExfatDeepScan, OpenAndGeometryFailuresEndTheScan)
{
    auto drives = testing::FixtureDrives::install();
    ASSERT_TRUE(drives.has_value()) << drives.error().message;
    RecordingProgress missing;
    EXPECT_FALSE(deep_scan_exfat_volume('q', "Q:\\", false, std::chrono::seconds(60), missing).has_value());
    EXPECT_EQ(missing.texts(), (std::vector<std::string> { "Direct scanning volume \\\\.\\Q: ..." }));
    RecordingProgress fat32;
    EXPECT_THAT(deep_scan_exfat_volume('I', "I:\\", false, std::chrono::seconds(60), fat32),
        IsError(core::ErrorCode::BadSignature));
    EXPECT_EQ(fat32.messages.size(), 1u);
}

TEST(ExfatDeepScan, LongBudgetsTurnTheExtendedPassesOn)
{
    auto drives = testing::FixtureDrives::install();
    ASSERT_TRUE(drives.has_value()) << drives.error().message;
    struct Row {
        int seconds;
        bool extended_passes;
    };
    for (const Row& row : { Row { 89, false }, Row { 90, true } }) {
        SCOPED_TRACE(row.seconds);
        PassLog log;
        test_tools::ManualClock clock;
        ExfatDeepScanEnvironment environment;
        environment.clock = clock.function();
        environment.observer = log.observer();
        RecordingProgress progress;
        ASSERT_TRUE(
            deep_scan_exfat_volume('H', "H:\\", false, std::chrono::seconds(row.seconds), progress, environment));
        EXPECT_EQ(log.ran_pass(12), row.extended_passes);
    }
}

// Six folders in the root, three deleted with their files: each file once at its own path, byte-exact.
TEST(ExfatDeepScan, DeletedFoldersComeBackWhole)
{
    auto planted = test_tools::deleted_folders_volume();
    test_tools::BuiltExfatVolume volume(planted.builder);
    const auto items = scan(volume, true);

    std::set<std::string> names;
    for (const test_tools::PlantedFile& file : planted.files)
        names.insert(core::ascii_to_upper(core::path_file_name(file.path)));
    for (const std::string& folder : planted.folders)
        names.insert(core::ascii_to_upper(core::path_file_name(folder)));
    std::map<std::uint32_t, std::string> deeper_files;
    for (const ExfatFoundItem& item : items) {
        EXPECT_TRUE(is_made_up(item.name) || names.contains(core::ascii_to_upper(item.name))) << item.path;
        if (!item.is_dir) {
            const bool in_directory
                = std::find(planted.directory_clusters.begin(), planted.directory_clusters.end(), item.first_cluster)
                != planted.directory_clusters.end();
            EXPECT_FALSE(in_directory) << item.path;
        }
    }
    for (const ExfatFoundItem& item : items) {
        if (!item.is_dir && !exfat_path_is_child_of(item.path, "X:\\"))
            deeper_files[item.first_cluster] = item.path;
    }
    for (const ExfatFoundItem& item : items) {
        if (!item.is_dir && exfat_path_is_child_of(item.path, "X:\\")) {
            EXPECT_FALSE(deeper_files.contains(item.first_cluster)) << item.path << " repeats a deeper file";
        }
    }

    testing::TempDir out;
    for (const test_tools::PlantedFile& file : planted.files) {
        SCOPED_TRACE(file.path);
        const auto at_path = std::count_if(
            items.begin(), items.end(), [&](const ExfatFoundItem& item) { return item.path == file.path; });
        if (!file.deleted) {
            EXPECT_EQ(at_path, 0);
            continue;
        }
        ASSERT_EQ(at_path, 1) << test_tools::describe(items);
        const ExfatFoundItem* item = test_tools::find_item(items, file.path);
        EXPECT_EQ(export_item(volume.reader, *item, out.path() + "/" + item->name), file.content);
    }

    // The same volume scanned again gives the same list.
    EXPECT_EQ(test_tools::describe(scan(volume, true)), test_tools::describe(items));
}

// The root zeroed, its older copies beside it: the names of the newer copy decide which root items are genuine,
// and loose files move under the folder allocated before them.
TEST(ExfatDeepScan, RepairsTheTreeOfABlankRoot)
{
    auto builder = test_tools::zeroed_root_volume(5);
    test_tools::BuiltExfatVolume volume(builder);
    PassLog log;
    const auto items = scan(volume, false, &log);
    ASSERT_TRUE(log.items_after.contains(5));
    const auto& repaired = log.items_after.at(5);
    EXPECT_NE(test_tools::find_item(repaired, "X:\\Photos\\c.jpg"), nullptr) << test_tools::describe(repaired);
    EXPECT_EQ(test_tools::find_item(repaired, "X:\\c.jpg"), nullptr);
    EXPECT_EQ(test_tools::find_item(repaired, "X:\\stray.txt"), nullptr); // not named by the root's copy
    for (const char* path : { "X:\\Photos", "X:\\Music", "X:\\Docs", "X:\\Photos\\a.jpg", "X:\\Photos\\b.jpg",
             "X:\\Photos\\c.jpg", "X:\\Music\\song.mp3", "X:\\notes.txt", "X:\\report.pdf" })
        EXPECT_NE(test_tools::find_item(items, path), nullptr) << path << "\n" << test_tools::describe(items);
    EXPECT_EQ(test_tools::find_item(items, "X:\\c.jpg"), nullptr);
}

// A file and a folder renamed the way a writer does it when the new name needs a set of its own: the old set stays
// in place, marked not in use, naming the live data. Beside them a really deleted file and one whose first cluster a
// new file took over: a deleted entry stays a deleted file even when its data was overwritten.
TEST(ExfatDeepScan, LiveItemsAndTheirFormerSetsAreNeverDeletedFiles)
{
    ExfatImageBuilder builder({ .cluster_shift = 3, .cluster_count = 600 });
    std::uint32_t const root = builder.root_cluster();
    const auto projects = builder.add_folder(root, "Projects");
    const auto plan = builder.add_file(projects.first_cluster, "plan.txt", std::string(5000, 'p'));
    builder.rename(projects.first_cluster, plan, "the plan for the whole of next year.txt");
    builder.add_file(projects.first_cluster, "draft.txt", std::string(700, 'd'), { true, true });
    const auto old_notes
        = builder.add_file(projects.first_cluster, "old notes.txt", std::string(6000, 'o'), { true, true });
    const auto reused = builder.add_file_at(projects.first_cluster, "new.bin", old_notes.first_cluster, "new data");
    const auto photos = builder.add_folder(root, "Photos");
    const auto beach = builder.add_file(photos.first_cluster, "beach.jpg", std::string(3000, 'b'));
    builder.add_file(photos.first_cluster, "blurred.jpg", std::string(2000, 'x'), { true, true });
    builder.rename(root, photos, "Photos of the summer holidays");
    test_tools::BuiltExfatVolume volume(builder);
    const auto items = scan(volume, true);

    for (const char* path : { "X:\\Projects\\draft.txt", "X:\\Projects\\old notes.txt",
             "X:\\Photos of the summer holidays\\blurred.jpg" }) {
        EXPECT_EQ(
            std::count_if(items.begin(), items.end(), [&](const ExfatFoundItem& item) { return item.path == path; }), 1)
            << path << "\n"
            << test_tools::describe(items);
    }
    const ExfatFoundItem* old = test_tools::find_item(items, "X:\\Projects\\old notes.txt");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->size, 6000u);
    for (std::uint32_t const live :
        { projects.first_cluster, plan.first_cluster, photos.first_cluster, beach.first_cluster }) {
        for (const ExfatFoundItem& item : items)
            EXPECT_NE(item.first_cluster, live) << item.path << " is live data";
    }
    EXPECT_EQ(test_tools::find_item(items, "X:\\Projects\\new.bin"), nullptr);
    EXPECT_EQ(reused.first_cluster, old->first_cluster);
}

// The root directory's cluster zeroed below a small tree of folders that span several clusters: the live folders are
// still walked, so their deleted files come back below their folders' nodes and none of their live files as deleted.
TEST(ExfatDeepScan, ALostRootKeepsTheFoldersBelowIt)
{
    ExfatImageBuilder builder({ .cluster_count = 600 }); // clusters of 512 bytes hold five sets each
    std::uint32_t const root = builder.root_cluster();
    struct Planted {
        std::string name;
        std::string folder; ///< the subfolder's name, empty for a top folder's own files
        std::uint32_t top;
        std::uint32_t first_cluster;
        bool deleted;
    };
    std::vector<Planted> planted;
    std::set<std::uint32_t> live_clusters;
    const auto plant = [&](std::uint32_t dir, std::string_view folder, std::uint32_t top) {
        for (int i = 0; i < 8; ++i) {
            std::string const name = fmt::format("file{}.txt", planted.size());
            const bool deleted = i % 4 == 1;
            const auto ref = builder.add_file(dir, name, fmt::format("content of {}\n", name), { true, deleted });
            planted.push_back(Planted { name, std::string(folder), top, ref.first_cluster, deleted });
            if (!deleted)
                live_clusters.insert(ref.first_cluster);
        }
    };
    for (int t = 0; t < 2; ++t) {
        std::uint32_t const top = builder.add_folder(root, fmt::format("top{}", t), 3).first_cluster;
        live_clusters.insert(top);
        plant(top, "", top);
        for (int s = 0; s < 3; ++s) {
            std::string const sub_name = fmt::format("sub{}{}", t, s);
            std::uint32_t const sub = builder.add_folder(top, sub_name, 2).first_cluster;
            live_clusters.insert(sub);
            plant(sub, sub_name, top);
        }
    }
    builder.zero_cluster(root);
    test_tools::BuiltExfatVolume volume(builder);
    const auto items = scan(volume, true);

    for (const ExfatFoundItem& item : items)
        EXPECT_FALSE(live_clusters.contains(item.first_cluster)) << item.path << " is live";
    std::map<std::uint32_t, std::string> top_nodes;
    for (const Planted& file : planted) {
        if (!file.deleted)
            continue;
        SCOPED_TRACE(file.name);
        const auto found = std::find_if(items.begin(), items.end(),
            [&](const ExfatFoundItem& item) { return item.first_cluster == file.first_cluster; });
        ASSERT_NE(found, items.end()) << test_tools::describe(items);
        EXPECT_EQ(found->name, file.name);
        EXPECT_EQ(found->status, ExfatItemStatus::Del);
        std::string node = std::string(core::path_parent(found->path).value_or(""));
        if (!file.folder.empty()) {
            EXPECT_EQ(core::path_file_name(node), file.folder) << found->path;
            node = std::string(core::path_parent(node).value_or(""));
        }
        EXPECT_FALSE(exfat_paths_equal(node, "X:\\")) << found->path << " lies flat in the root";
        const auto [known, inserted] = top_nodes.emplace(file.top, node);
        EXPECT_EQ(known->second, node) << found->path;
    }
    EXPECT_EQ(top_nodes.size(), 2u);
    EXPECT_NE(top_nodes.begin()->second, top_nodes.rbegin()->second);
}

// A text cluster beside the root that names itself, an orphan chain and a chain freed in the bitmap.
TEST(ExfatDeepScan, LostDataSurvivesTheFinalSelection)
{
    ExfatImageBuilder builder({ .cluster_shift = 3, .cluster_count = 600 });
    std::uint32_t const root = builder.root_cluster();
    for (std::uint32_t const cluster : builder.allocate(4)) {
        builder.set_fat(cluster, 0);
        builder.set_bitmap_bit(cluster, false);
    }
    std::string const text = "release notes\nversion 10.4.2\nsee notes.TXT for details\n";
    builder.write_in_cluster(root + 3, 0, std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto keep = builder.add_file(root, "keep.bin", std::string(3000, 'k'), { false, false });
    const auto orphan = builder.allocate(3);
    for (std::uint32_t const cluster : orphan)
        builder.write_in_cluster(cluster, 0, std::vector<std::uint8_t>(4096, static_cast<std::uint8_t>(cluster)));
    std::uint32_t const freed = 300; // free in the bitmap, still linked into keep.bin's chain
    builder.write_in_cluster(freed, 0, std::vector<std::uint8_t>(2000, 'f'));
    builder.set_fat(freed, keep.first_cluster);
    test_tools::BuiltExfatVolume volume(builder);
    const auto items = scan(volume, true);

    ASSERT_EQ(items.size(), 3u) << test_tools::describe(items);
    EXPECT_EQ(items[0].path, "X:\\notes.TXT");
    EXPECT_EQ(items[0].status, ExfatItemStatus::Coil);
    EXPECT_EQ(items[0].first_cluster, root + 3);
    EXPECT_EQ(items[0].size, text.size());
    EXPECT_EQ(items[1].path, fmt::format("X:\\RECOVER_{:08}.dat", orphan.front()));
    EXPECT_EQ(items[1].size, 3 * 4096u);
    EXPECT_EQ(items[2].path, fmt::format("X:\\BITMAP_{:08}.dat", freed));
    EXPECT_EQ(items[2].status, ExfatItemStatus::Lost);
    EXPECT_EQ(items[2].size, 4096u); // its own cluster, not keep.bin's it still links to
    testing::TempDir out;
    EXPECT_EQ(export_item(volume.reader, items[0], out.path() + "/notes.txt"), text);
    EXPECT_EQ(export_item(volume.reader, items[2], out.path() + "/freed.dat").find('k'), std::string::npos);
}

// A volume as Windows writes one: files contiguous with NoFatChain (FAT entries 0), one of them longer than 4096
// clusters, a folder of three contiguous clusters whose later clusters list files too, a root of three clusters, a
// fragmented file on a FAT chain, and a freed cluster whose stale link runs into that file. Beside them a few deleted
// files. Clusters of 512 bytes, so that directories span several.
struct WindowsStyleVolume {
    static constexpr std::uint32_t root_clusters = 3;
    ExfatImageBuilder builder { { .cluster_count = 4700, .root_clusters = root_clusters } };
    std::set<std::uint32_t> live_clusters; ///< every cluster a live file, folder or structure holds
    std::vector<test_tools::PlantedFile> deleted;
    std::uint32_t spare { 0 }; ///< a free cluster among the first thousand
};

std::string noise(std::size_t length, std::uint32_t seed)
{
    std::string bytes(length, '\0');
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

WindowsStyleVolume windows_style_volume()
{
    WindowsStyleVolume volume;
    ExfatImageBuilder& builder = volume.builder;
    std::uint32_t const root = builder.root_cluster();
    const auto hold = [&](std::uint32_t first, std::uint64_t bytes) {
        for (std::uint64_t i = 0; i < std::max<std::uint64_t>((bytes + 511) / 512, 1); ++i)
            volume.live_clusters.insert(static_cast<std::uint32_t>(first + i));
    };
    for (std::uint32_t c = 2; c < root + WindowsStyleVolume::root_clusters; ++c)
        volume.live_clusters.insert(c); // the bitmap, the up-case table and the root's clusters
    const auto live = [&](std::uint32_t dir, std::string_view name, const std::string& content) {
        hold(builder.add_file(dir, name, content).first_cluster, content.size());
    };
    const auto gone
        = [&](std::uint32_t dir, std::string_view path, std::string_view name, std::string content, bool no_fat_chain) {
              builder.add_file(dir, name, content, { no_fat_chain, true });
              volume.deleted.push_back({ std::string(path), std::move(content), true });
          };

    live(root, "abc.txt", "abc");
    const auto photos = builder.add_contiguous_folder(root, "Photos", 3);
    hold(photos.first_cluster, 3 * 512);
    for (int i = 0; i < 12; ++i)
        live(photos.first_cluster, fmt::format("IMG_{:04}.JPG", i), noise(2900, static_cast<std::uint32_t>(i)));
    live(photos.first_cluster, "list.txt", "see notes.txt and todo.txt for the rest of the list\n");
    gone(photos.first_cluster, "X:\\Photos\\blurred.jpg", "blurred.jpg", noise(1800, 77), true);
    for (int i = 0; i < 6; ++i)
        live(root, fmt::format("doc{}.txt", i), std::string(700, static_cast<char>('a' + i)));
    gone(root, "X:\\old report.pdf", "old report.pdf", noise(3000, 9), true);

    // A file on a FAT chain of two pieces: clusters 2 and 3 of it moved behind other data.
    const auto log = builder.add_file(root, "log.txt", std::string(4 * 512, 'L'), { false, false });
    const auto moved = builder.allocate(2);
    builder.copy_cluster(log.first_cluster + 2, moved[0]);
    builder.copy_cluster(log.first_cluster + 3, moved[1]);
    builder.set_fat(log.first_cluster + 1, moved[0]);
    for (std::uint32_t const left : { log.first_cluster + 2, log.first_cluster + 3 }) {
        builder.set_fat(left, 0);
        builder.set_bitmap_bit(left, false);
        builder.zero_cluster(left);
    }
    for (std::uint32_t const cluster : { log.first_cluster, log.first_cluster + 1, moved[0], moved[1] })
        volume.live_clusters.insert(cluster);
    gone(root, "X:\\old log.txt", "old log.txt", std::string(1500, 'o'), false);

    // Freed, its data still there, its FAT entry still naming the next cluster of a file that lives on.
    const auto freed = builder.allocate(1).front();
    builder.write_in_cluster(freed, 0, std::vector<std::uint8_t>(400, 'f'));
    builder.set_fat(freed, moved[0]);
    builder.set_bitmap_bit(freed, false);

    volume.spare = builder.allocate(1).front();
    builder.set_fat(volume.spare, 0);
    builder.set_bitmap_bit(volume.spare, false);
    live(root, "video.mp4", noise(4200 * 512, 5));
    return volume;
}

// Every cluster of the volume an item's data would be exported from: contiguous from its first cluster, or along
// the FAT.
std::vector<std::uint32_t> item_clusters(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, const ExfatFoundItem& item)
{
    if (!exfat_cluster_is_valid(geometry, item.first_cluster))
        return {};
    std::uint64_t const count = std::min<std::uint64_t>(
        exfat_clusters_for(geometry, item.size), std::uint64_t { geometry.cluster_count } + 2 - item.first_cluster);
    if (item.no_fat_chain) {
        std::vector<std::uint32_t> clusters;
        for (std::uint64_t i = 0; i < count; ++i)
            clusters.push_back(static_cast<std::uint32_t>(item.first_cluster + i));
        return clusters;
    }
    return follow_exfat_chain(geometry, volume, item.first_cluster, static_cast<std::uint32_t>(count))
        .value_or(std::vector<std::uint32_t> {});
}

std::vector<std::uint32_t> item_clusters(test_tools::BuiltExfatVolume& volume, const ExfatFoundItem& item)
{
    return item_clusters(volume.geometry, volume.reader, item);
}

bool is_nameless_data(const ExfatFoundItem& item)
{
    return item.status == ExfatItemStatus::Lost || item.status == ExfatItemStatus::Coil || item.nameless
        || is_made_up(item.name);
}

// Measured on Windows-made cards: the lost-chain pass read every NoFatChain cluster beyond what the walk knew as
// lost, and inferred chains ran through live files. No item without a name of its own may lie in live data, and the
// deleted files come back whole.
TEST(ExfatDeepScan, NamelessItemsNeverLieInLiveData)
{
    auto planted = windows_style_volume();
    test_tools::BuiltExfatVolume volume(planted.builder);
    PassLog log;
    const auto items = scan(volume, true, &log);

    const auto lies_in = [&](const ExfatFoundItem& item, const std::set<std::uint32_t>& clusters) {
        const auto data = item_clusters(volume, item);
        return std::any_of(data.begin(), data.end(), [&](std::uint32_t c) { return clusters.contains(c); });
    };
    for (const auto& [pass, found] : log.items_after) {
        for (const ExfatFoundItem& item : found) {
            if (is_nameless_data(item) && !item.is_dir) {
                EXPECT_FALSE(lies_in(item, planted.live_clusters)) << "after pass " << pass << ": " << item.path;
            }
        }
    }
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const ExfatFoundItem& item) {
        return item.status == ExfatItemStatus::Lost && item.name.starts_with("RECOVER_");
    })) << test_tools::describe(items);
    const auto bitmap_item = std::find_if(
        items.begin(), items.end(), [](const ExfatFoundItem& item) { return item.name.starts_with("BITMAP_"); });
    ASSERT_NE(bitmap_item, items.end()) << test_tools::describe(items);
    EXPECT_EQ(bitmap_item->size, 512u); // the freed cluster alone, not the live file it links into

    testing::TempDir out;
    for (const test_tools::PlantedFile& file : planted.deleted) {
        SCOPED_TRACE(file.path);
        const auto at_path = std::count_if(
            items.begin(), items.end(), [&](const ExfatFoundItem& item) { return item.path == file.path; });
        ASSERT_EQ(at_path, 1) << test_tools::describe(items);
        const ExfatFoundItem* item = test_tools::find_item(items, file.path);
        EXPECT_EQ(item->status, ExfatItemStatus::Del);
        EXPECT_EQ(export_item(volume.reader, *item, out.path() + "/" + item->name), file.content);
    }
}

// With the root's entries gone the walk cannot tell the live files; the bitmap does.
TEST(ExfatDeepScan, ABlankRootLeavesAllocatedDataToTheBitmap)
{
    auto planted = windows_style_volume();
    ExfatImageBuilder& builder = planted.builder;
    std::uint32_t const root = builder.root_cluster();
    // An older copy of the root's first entries in free space still names the bitmap.
    const std::vector<std::uint8_t> image = builder.image();
    const auto structures = image.begin() + static_cast<std::ptrdiff_t>(builder.cluster_offset(root));
    builder.write_in_cluster(planted.spare, 0, std::vector<std::uint8_t>(structures, structures + 64));
    for (std::uint32_t i = 0; i < WindowsStyleVolume::root_clusters; ++i)
        builder.zero_cluster(root + i);
    test_tools::BuiltExfatVolume volume(builder);
    const auto bitmap = load_exfat_bitmap(volume.geometry, volume.reader);
    ASSERT_TRUE(bitmap.has_value());
    PassLog log;
    (void)scan(volume, true, &log);

    for (const auto& [pass, found] : log.items_after) {
        for (const ExfatFoundItem& item : found) {
            if (!is_nameless_data(item) || item.is_dir)
                continue;
            for (std::uint32_t const cluster : item_clusters(volume, item)) {
                EXPECT_FALSE(exfat_bitmap_bit(*bitmap, cluster).value_or(false))
                    << "after pass " << pass << ": " << item.path << " at allocated cluster " << cluster;
            }
        }
    }
}

// Measured on a Windows-made card with 512-byte clusters: a root of some 600 files spans 130 clusters, and the walk
// that read 64 of them took itself for whole, so the files past the cut came back as hundreds of lost files. Made
// here by the format's own tools: 700 files in the root, whose clusters the data of the files and of a live file
// that grows between them break up, and three deleted files, early, halfway and late in the root. Nothing without a
// name of its own lies where The Sleuth Kit calls the volume allocated; the deleted files come back whole.
TEST(ExfatDeepScan, ARootOfManyClustersIsWalkedToItsEnd)
{
    testing::TempDir dir;
    std::string const image = dir.path() + "/big-root.img";
    const std::vector<int> gone { 5, 350, 690 };
    const auto gone_text = [](int i) { return std::string(std::size_t { 900 }, static_cast<char>('a' + i % 26)); };
    const auto made = testing::make_formatted_exfat_image(image, 8 << 20, 512, [&](const std::string& folder) {
        for (int i = 0; i < 700; ++i) {
            std::ofstream(fmt::format("{}/{}.bin", folder, i), std::ios::binary) << i;
            if (i % 7 == 0)
                std::ofstream(folder + "/video.bin", std::ios::binary | std::ios::app) << std::string(512, 'v');
            if (std::find(gone.begin(), gone.end(), i) != gone.end())
                std::ofstream(fmt::format("{}/gone{}.txt", folder, i), std::ios::binary) << gone_text(i);
        }
        for (int const i : gone)
            std::filesystem::remove(fmt::format("{}/gone{}.txt", folder, i));
    });
    if (!made)
        GTEST_SKIP() << made.error();

    auto volume = platform::FileHandle::open_read_only(image).value();
    const auto geometry = read_exfat_geometry(volume).value();
    const auto root = follow_exfat_chain(geometry, volume, geometry.root_cluster, geometry.cluster_count).value();
    ASSERT_GT(root.size(), 100u);
    ASSERT_NE(root.back() - root.front(), root.size() - 1) << "the root's clusters follow each other";
    const std::set<std::uint32_t> allocated = test_tools::reference_allocated_clusters(image, geometry);
    ASSERT_GT(allocated.size(), 800u);

    RecordingProgress progress;
    test_tools::ManualClock clock;
    PassLog log;
    const auto items = scan_exfat_volume_deep(
        volume, "X:\\", "X:\\", true, std::chrono::seconds(600), progress, clock.function(), log.observer());
    ASSERT_TRUE(items.has_value()) << items.error().message;
    for (const auto& [pass, found] : log.items_after) {
        for (const ExfatFoundItem& item : found) {
            if (!is_nameless_data(item) || item.is_dir)
                continue;
            for (std::uint32_t const cluster : item_clusters(geometry, volume, item)) {
                EXPECT_FALSE(allocated.contains(cluster))
                    << "after pass " << pass << ": " << item.path << " at allocated cluster " << cluster;
            }
        }
    }

    std::map<std::string, test_tools::ReferenceEntry> reference;
    for (test_tools::ReferenceEntry& entry : test_tools::reference_deleted(image, geometry))
        reference.emplace("X:\\" + entry.path, std::move(entry));
    ASSERT_EQ(reference.size(), gone.size());
    testing::TempDir out;
    for (const int i : gone) {
        std::string const path = fmt::format("X:\\gone{}.txt", i);
        SCOPED_TRACE(path);
        const auto at_path = std::count_if(
            items->begin(), items->end(), [&](const ExfatFoundItem& item) { return item.path == path; });
        ASSERT_EQ(at_path, 1) << test_tools::describe(*items);
        const ExfatFoundItem* item = test_tools::find_item(*items, path);
        EXPECT_EQ(item->status, ExfatItemStatus::Del);
        EXPECT_EQ(item->size, reference.at(path).size);
        EXPECT_EQ(item->first_cluster, reference.at(path).first_cluster);
        EXPECT_EQ(export_item(volume, *item, out.path() + "/" + item->name), gone_text(i));
    }
}

// Sends the deadline past the budget when the slack pass starts.
class JumpAtSlack final : public devices::ScanProgressSink {
public:
    explicit JumpAtSlack(test_tools::ManualClock& clock)
        : m_clock(clock)
    {
    }
    void emit_scan_progress(double, std::string_view message) override
    {
        if (message.starts_with("Directory cluster slack scanning"))
            m_clock.advance(std::chrono::hours(1));
    }

private:
    test_tools::ManualClock& m_clock;
};

TEST(ExfatDeepScan, ADeadlineInTheSlackPassStillSelects)
{
    auto planted = test_tools::deleted_folders_volume();
    test_tools::BuiltExfatVolume volume(planted.builder);
    test_tools::ManualClock clock;
    PassLog full_log;
    const auto full = scan(volume, false, &full_log, nullptr, clock.function());
    EXPECT_TRUE(full_log.ran_pass(15));

    JumpAtSlack jump(clock);
    PassLog log;
    const auto cut = scan_exfat_volume_deep(
        volume.reader, "X:\\", "X:\\", false, std::chrono::seconds(600), jump, clock.function(), log.observer());
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(log.ran_pass(14));
    EXPECT_FALSE(log.ran_pass(15));
    EXPECT_EQ(test_tools::describe(*cut), test_tools::describe(full));
}

TEST(ExfatDeepScan, WithoutABitmapItsPassesNeverRun)
{
    auto builder = test_tools::zeroed_root_volume(5);
    builder.zero_cluster(builder.root_cluster() + 3); // the copies name the bitmap
    builder.zero_cluster(builder.root_cluster() + 5);
    test_tools::BuiltExfatVolume volume(builder);
    PassLog log;
    RecordingProgress progress;
    (void)scan(volume, true, &log, &progress);
    for (int pass : { 4, 12, 13 })
        EXPECT_FALSE(log.ran_pass(pass)) << pass;
    EXPECT_TRUE(log.ran_pass(11));
    const auto texts = progress.texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Analyzing disk space usage..."), texts.end());
}

TEST(ExfatDeepScan, TheBudgetBoundsThePasses)
{
    auto builder = test_tools::zeroed_root_volume(5);
    test_tools::BuiltExfatVolume volume(builder);
    struct Row {
        const char* name;
        std::chrono::seconds advance_at_start;
        std::vector<int> passes;
    };
    // A budget of 180 s: the main deadline after 120 s, the final one after 180 s. The clock jumps once, right
    // after the deadlines are taken; the root walk and the rebuild always run.
    const Row rows[] = {
        { "in time", std::chrono::seconds(0), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15 } },
        { "past the main deadline", std::chrono::seconds(121), { 1, 2, 3, 14, 15 } },
        { "past the final deadline", std::chrono::seconds(180), { 1, 2, 3 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test_tools::ManualClock clock;
        int reads = 0;
        const ExfatClock jumping = [&] {
            if (reads++ == 1)
                clock.advance(row.advance_at_start);
            return clock.now();
        };
        PassLog log;
        RecordingProgress progress;
        const auto items = scan_exfat_volume_deep(
            volume.reader, "X:\\", "X:\\", false, std::chrono::seconds(180), progress, jumping, log.observer());
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(log.ran, row.passes);
        EXPECT_TRUE(progress.messages.back().text.starts_with("Scan completed: "));
    }
}

} // namespace
} // namespace quillmar::exfat
