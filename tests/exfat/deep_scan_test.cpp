// The deep scan end to end: on the exFAT test image as a drive letter, and on built volumes for the passes that
// repair the tree, find lost data and keep time.
#include "exfat/deep_scan.h"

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
#include "support/recording_progress.h"
#include "support/result_matchers.h"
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
    testing::TempDir out;
    EXPECT_EQ(export_item(volume.reader, items[0], out.path() + "/notes.txt"), text);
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
