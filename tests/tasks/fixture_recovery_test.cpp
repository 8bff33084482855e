// Recovery with the real engines and icat from the test images, each registered as a drive whose existing files
// lie in a mount folder that tsk_recover fills: every file of the manifest that the index holds comes out with its
// manifest hash, existing files at their place in the volume's tree.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "exfat/dir_pass.h"
#include "exfat/volume.h"
#include "fat/fat_scan.h"
#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "index/path_forms.h"
#include "index/tree_writer.h"
#include "platform/file_handle.h"
#include "scan/exfat_item_place.h"
#include "scan/live_file_step.h"
#include "support/completed_task.h"
#include "support/fat_fixture_keys.h"
#include "support/fixtures.h"
#include "support/formatted_exfat_image.h"
#include "support/recording_progress.h"
#include "support/scratch_mount.h"
#include "support/shell_command.h"
#include "support/test_drives.h"
#include "tasks/file_recovery.h"
#include "tasks/recovery_job.h"
#include "tasks/store_queries.h"
#include "tasks/task_control.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using foundation::RecoveredFile;

std::string file_sha256(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The manifest path in tree form ("\Data\a.txt" gives "/Data/a.txt").
std::string tree_form(std::string_view manifest_path)
{
    std::string path(manifest_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Where the job puts a found file below destination.
fs::path output_path(const fs::path& destination, const RecoveredFile& file)
{
    fs::path output = destination;
    for (const std::string& segment : output_folder_segments(file))
        output /= segment;
    return output / plain_file_name(file.name);
}

// A file of the manifest and the index's file for it.
struct Wanted {
    const testing::FixtureFile* manifest;
    RecoveredFile indexed;
};

struct ImageDrive {
    const char* fixture;
    char letter;
    const char* fs; ///< the drive table's and tsk_recover's name
    const char* tsk_type;
    /// A deleted file of the manifest that the engine's scan does not list, or null.
    const char* not_listed;
};

class FixtureRecovery : public ::testing::TestWithParam<ImageDrive> {
protected:
    void SetUp() override
    {
        const ImageDrive& drive = GetParam();
        auto fixture = testing::load_fixture(drive.fixture);
        ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
        m_fixture = std::move(*fixture);
        const auto recovered = testing::shell_output("tsk_recover -a -f " + std::string(drive.tsk_type) + " "
            + testing::shell_quote(m_fixture.image_path) + " " + testing::shell_quote(m_mount.path()) + " >/dev/null");
        ASSERT_EQ(recovered.exit_status, 0);
        m_drives = std::make_unique<testing::TestDrives>(
            std::vector<testing::TestDrive> { { drive.letter, m_fixture.image_path, m_mount.path(), drive.fs } });
        TaskManagerOptions options;
        // The NTFS scan's worker runs in real time, so its limits must too.
        options.clock = std::make_shared<scan::SteadyScanClock>();
        options.exporters = engine_exporters(ipc::ExportRoute());
        options.routes = scan::default_scan_routes();
        options.routes->recycle_bin_scan = [](char) { return std::vector<scan::RecycleBinItem> {}; };
        options.routes->deep_content_search = [](scan::ScanContext&, const std::string&, const scan::CarveRequest&) {
            return foundation::AppResult<void> {};
        };
        m_harness = std::make_unique<testing::TasksHarness>(std::move(options));
    }

    std::string source() const { return std::string(1, GetParam().letter) + ":\\"; }

    // Existing files as the live walk adds them, from the mount folder.
    void index_mounted_files(const std::string& task_id)
    {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(m_mount.path())) {
            if (entry.is_regular_file())
                paths.push_back(entry.path().string());
        }
        auto context = m_harness->manager.scan_context();
        ASSERT_TRUE(scan::index_live_files(context, task_id, paths, { 0.0, 1.0 }).has_value());
    }

    // The FAT engine's deleted entries, as the FAT pipeline writes them.
    void index_fat_deleted(const std::string& task_id)
    {
        testing::NullProgress progress;
        const auto found = fat::scan_fat_deleted(GetParam().letter, {}, { 0.0, 1.0 }, progress);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        std::vector<index::FatDeletedEntry> entries;
        for (const fat::FatFoundItem& item : *found)
            entries.push_back(
                { item.path, item.size, item.first_cluster, item.orphan ? std::uint8_t { 1 } : std::uint8_t { 0 },
                    item.folder ? std::uint8_t { 1 } : std::uint8_t { 0 } });
        auto guard = m_harness->manager.store().write();
        ASSERT_TRUE(index::index_fat32_batch(**guard, task_id, entries, true).has_value());
    }

    // The deleted entries with their Sleuth Kit addresses, as the exFAT fls import writes them.
    void index_tsk_deleted(const std::string& task_id)
    {
        auto guard = m_harness->manager.store().write();
        index::TreeWriter writer(**guard, task_id);
        for (const testing::FixtureFile& file : m_fixture.files) {
            if (!file.deleted || file.folder)
                continue;
            const std::string path = index::lost_deleted_folder_path(GetParam().letter, tree_form(file.path));
            const std::string name(core::path_file_name(file.path));
            ASSERT_TRUE(writer.add_deleted_file(path, name, std::nullopt, 0, file.inode, std::nullopt).has_value());
        }
    }

    std::string build_index()
    {
        const std::string fixture = GetParam().fixture;
        if (fixture == "ntfs") {
            // The deep scan of the whole volume, run as the task's own scan; its existing files from the walk.
            const auto task_id = start_scan_body(m_harness->manager, { "n", "deep", "volume", source(), false });
            EXPECT_TRUE(task_id.has_value());
            EXPECT_EQ(m_harness->task(*task_id).status, "completed") << m_harness->task(*task_id).message.value_or("");
            index_mounted_files(*task_id);
            return *task_id;
        }
        const std::string task_id = m_harness->add_task(source(), "completed", 1.0);
        index_mounted_files(task_id);
        if (fixture == "fat32")
            index_fat_deleted(task_id);
        else
            index_tsk_deleted(task_id);
        return task_id;
    }

    // The index's file for a manifest file: same deleted state, tree path ending in the manifest path. The FAT
    // scan names a deleted entry without a long name by its short name, whose first character is lost: there the
    // size must match and the rest of the name (ASCII case ignored).
    const RecoveredFile* indexed(const std::vector<RecoveredFile>& files, const testing::FixtureFile& wanted) const
    {
        const std::string tail = tree_form(wanted.path);
        const std::string folder = tail.substr(0, tail.rfind('/') + 1);
        const std::string name = tail.substr(folder.size());
        for (const RecoveredFile& file : files) {
            if (file.deleted != wanted.deleted)
                continue;
            if (file.path.ends_with(tail))
                return &file;
            const bool short_name = file.deleted && file.name.size() == name.size() && !name.empty()
                && static_cast<std::uint64_t>(file.size) == wanted.size
                && core::equals_ascii_insensitive(file.name.substr(1), name.substr(1))
                && file.path.ends_with(folder + file.name);
            if (short_name)
                return &file;
        }
        return nullptr;
    }

    // The index's files for the manifest's files with a hash. A deleted file of no length gives an empty export,
    // which counts as nothing found; a fragmented deleted FAT file lost its chain with the deletion, so no reader
    // knows its clusters.
    std::vector<Wanted> wanted_files(const std::string& task_id)
    {
        std::vector<RecoveredFile> files;
        {
            auto guard = m_harness->manager.store().read();
            files = index::list_task_files(**guard, task_id).value();
        }
        std::vector<Wanted> wanted;
        for (const testing::FixtureFile& file : m_fixture.files) {
            if (file.folder || !file.sha256 || !file.tsk_recovers || (file.deleted && file.size == 0))
                continue;
            const RecoveredFile* found = indexed(files, file);
            const bool not_listed = GetParam().not_listed && file.path == GetParam().not_listed;
            EXPECT_EQ(found == nullptr && file.deleted, not_listed) << file.path;
            // tsk_recover leaves out existing files of no length.
            if (found)
                wanted.push_back({ &file, *found });
        }
        return wanted;
    }

    testing::Fixture m_fixture;
    testing::TempDir m_mount;
    testing::TempDir m_destination;
    std::unique_ptr<testing::TestDrives> m_drives;
    std::unique_ptr<testing::TasksHarness> m_harness;
};

TEST_P(FixtureRecovery, EveryManifestFileComesBackByteExact)
{
    const std::string task_id = build_index();
    const std::vector<Wanted> wanted = wanted_files(task_id);
    std::vector<std::int64_t> ids;
    std::size_t deleted = 0;
    for (const Wanted& file : wanted) {
        ids.push_back(file.indexed.id);
        deleted += file.manifest->deleted ? 1 : 0;
    }
    ASSERT_GT(deleted, 5U);

    const foundation::RecoverSummary summary
        = run_recovery(m_harness->manager, "", { task_id, ids, m_destination.path() }, nullptr);
    EXPECT_EQ(summary.failed, 0U) << (summary.errors.empty() ? "" : testing::without_isolation(summary.errors.front()));
    EXPECT_EQ(summary.recovered, ids.size());

    const fs::path destination = m_destination.path();
    for (const auto& [manifest, file] : wanted) {
        SCOPED_TRACE(manifest->path);
        const fs::path output = output_path(destination, file);
        EXPECT_EQ(file_sha256(output), *manifest->sha256);
        if (!manifest->deleted) {
            EXPECT_EQ(output, destination / std::string(1, GetParam().letter) / tree_form(manifest->path).substr(1));
        }
    }
    // Nothing but the drive's folder: the job's export folder went with the job.
    EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator {}), 1);
}

// Into a destination with room for a few small files: deleted files by every engine's export and icat, then
// existing files by copy. What stands under a file's name is the whole file; every file that did not fit failed
// for lack of space and says so.
TEST_P(FixtureRecovery, AFullDestinationHoldsOnlyWholeFilesAndSaysItIsFull)
{
    const std::string task_id = build_index();
    const std::vector<Wanted> wanted = wanted_files(task_id);
    for (const bool deleted : { true, false }) {
        SCOPED_TRACE(deleted ? "deleted files" : "existing files");
        auto small = testing::ScratchMount::tmpfs("8k");
        if (!small)
            GTEST_SKIP() << small.error();
        std::vector<std::int64_t> ids;
        for (const Wanted& file : wanted)
            if (file.manifest->deleted == deleted)
                ids.push_back(file.indexed.id);
        const foundation::RecoverSummary summary
            = run_recovery(m_harness->manager, "", { task_id, ids, (*small)->path() }, nullptr);
        EXPECT_GT(summary.failed, 0U);
        EXPECT_EQ(summary.recovered + summary.failed, ids.size());
        for (const std::string& line : summary.errors) {
            if (line == "\u2026")
                continue;
            EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
            EXPECT_EQ(line.find("overwritten"), std::string::npos) << line;
        }
        std::map<fs::path, std::string> whole;
        for (const Wanted& file : wanted)
            whole[output_path((*small)->path(), file.indexed)] = *file.manifest->sha256;
        std::size_t files_written = 0;
        for (const auto& entry : fs::recursive_directory_iterator((*small)->path())) {
            if (!entry.is_regular_file())
                continue;
            ++files_written;
            ASSERT_TRUE(whole.contains(entry.path())) << entry.path();
            EXPECT_EQ(file_sha256(entry.path()), whole[entry.path()]) << entry.path();
        }
        EXPECT_EQ(files_written, summary.recovered);
    }
}

TEST_P(FixtureRecovery, IcatRefusesATextThatIsNoAddress)
{
    const std::string task_id = m_harness->add_task(source(), "completed", 1.0);
    {
        auto guard = m_harness->manager.store().write();
        index::TreeWriter writer(**guard, task_id);
        for (const char* inode : { "-h", "-", "--help" })
            ASSERT_TRUE(writer.add_deleted_file(fmt::format("/Lost Files/{}/Deleted/{}", GetParam().letter, inode),
                std::nullopt, std::nullopt, 5, inode, std::nullopt));
    }
    std::vector<std::int64_t> ids;
    {
        auto guard = m_harness->manager.store().read();
        const auto files = index::list_task_files(**guard, task_id).value();
        for (const RecoveredFile& file : files)
            ids.push_back(file.id);
    }
    const foundation::RecoverSummary summary
        = run_recovery(m_harness->manager, "", { task_id, ids, m_destination.path() }, nullptr);
    EXPECT_EQ(summary.failed, 3U);
    EXPECT_EQ(testing::without_isolation(summary.errors),
        (std::vector<std::string> { "\"-h\": could not export data (it may be overwritten)",
            "\"-\": could not export data (it may be overwritten)",
            "\"--help\": could not export data (it may be overwritten)" }));
    for (const auto& entry : fs::recursive_directory_iterator(m_destination.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// A scan file may name a folder of its own choosing as its task's id. A FAT32 image planted in that folder as a
// "volume_mirror/volume.img" is never read as the task's mirror: the deleted file comes from the task's volume or
// not at all, never with the planted image's bytes.
TEST(ImportedTaskRecovery, APlantedMirrorIsNeverRead)
{
    auto fixture = testing::load_fixture("fat32");
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
    const testing::FixtureFile* wanted = fixture->find("\\Data\\lost picture.png");
    ASSERT_NE(wanted, nullptr);
    const std::uint32_t cluster = testing::fat32_first_cluster(fixture->image_path, wanted->path);
    testing::TempDir planted;
    fs::create_directories(fs::path(planted.path()) / "volume_mirror");
    fs::copy_file(fixture->image_path, fs::path(planted.path()) / "volume_mirror" / "volume.img");
    // The task's own volume holds no FAT file system at all.
    testing::TempDir volume;
    const testing::TestDrives drives(
        { { 'E', volume.write_text("e.img", std::string(1 << 20, '\0')), std::nullopt, "FAT32", "Removable" } });
    TaskManagerOptions options;
    options.exporters = engine_exporters(ipc::ExportRoute());
    testing::TasksHarness harness(std::move(options));

    for (const std::string& id : { planted.path(), "../../../../../../../../.." + planted.path() }) {
        SCOPED_TRACE(id);
        const RecoveredFile file
            = testing::found_file("/E:/Deleted/lost picture.png", fmt::format("fat32:{}:{}", cluster, wanted->size));
        const auto task_id
            = import_scan_into_store(harness.manager, testing::completed_task(id, "planted", "E:\\"), { file });
        ASSERT_TRUE(task_id.has_value());
        const std::int64_t file_id = harness.file_id(*task_id, "lost picture.png");
        testing::TempDir destination;
        const foundation::RecoverSummary summary
            = run_recovery(harness.manager, "", { *task_id, { file_id }, destination.path() }, nullptr);
        EXPECT_EQ(summary.recovered, 0U);
        for (const auto& entry : fs::recursive_directory_iterator(destination.path())) {
            if (entry.is_regular_file()) {
                EXPECT_NE(file_sha256(entry.path()), *wanted->sha256) << entry.path();
            }
        }
    }
}

// 64 KiB of text that names its file and its block, so that a byte from the wrong place shows. It holds no '@' or
// 'A', whose values are those of deleted exFAT entries.
std::string numbered_block(std::string_view tag, std::uint64_t block)
{
    const std::string line = fmt::format("{:08x} {} block of text\n", block, tag);
    std::string text;
    text.reserve(0x10000 + line.size());
    while (text.size() < 0x10000)
        text += line;
    text.resize(0x10000);
    return text;
}

// Appends blocks first .. first + count - 1 (the last cut to size bytes of the file) to path.
void append_blocks(const fs::path& path, std::string_view tag, std::uint64_t first, std::uint64_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (std::uint64_t block = first; size > 0; ++block) {
        const std::string text = numbered_block(tag, block);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, text.size()));
        out.write(text.data(), static_cast<std::streamsize>(count));
        size -= count;
    }
}

// The deleted files of an image's root as fls lists them: name to address and size.
std::map<std::string, std::pair<std::string, std::uint64_t>> fls_deleted_root(const std::string& image)
{
    std::map<std::string, std::pair<std::string, std::uint64_t>> listed;
    std::istringstream lines(testing::shell_output("fls -d -l -f exfat " + testing::shell_quote(image)).text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        const auto star = fields.empty() ? std::string::npos : fields[0].find("* ");
        if (fields.size() < 7 || star == std::string::npos)
            continue;
        listed[fields[1]] = { fields[0].substr(star + 2, fields[0].find(':') - star - 2), std::stoull(fields[6]) };
    }
    return listed;
}

// Deleted files larger than 4096 clusters, and one larger than 64 MiB, on volumes that the format's own tools made
// and deleted them from: a contiguous one, one whose chain the deletion cleared (written in turns with a file that
// stays, so its clusters lie in the gaps), and one on 32 KiB clusters past 64 MiB. Each, with the key the engine's
// directory pass gives it, comes back through the recovery job whole: with the size fls gives and byte for byte as
// icat gives it.
TEST(LargeExfatRecovery, LargeDeletedFilesComeBackWhole)
{
    struct Row {
        const char* name;
        std::uint64_t volume_bytes;
        std::uint64_t cluster_bytes;
        std::function<void(const fs::path& folder)> fill;
        std::vector<std::string> deleted;
        std::vector<bool> contiguous;
    };
    const Row rows[] = {
        { "512-byte clusters", 16 << 20, 512,
            [](const fs::path& folder) {
                append_blocks(folder / "contiguous.bin", "contiguous", 0, (3 << 20) + 5);
                for (std::uint64_t turn = 0; turn < 12; ++turn) {
                    append_blocks(folder / "fragmented.bin", "fragmented", 4 * turn, 4 << 16);
                    append_blocks(folder / "between.txt", "between", turn, 4096);
                }
                fs::remove(folder / "contiguous.bin");
                fs::remove(folder / "fragmented.bin");
            },
            { "contiguous.bin", "fragmented.bin" }, { true, false } },
        { "32 KiB clusters", 80 << 20, 32768,
            [](const fs::path& folder) {
                append_blocks(folder / "kept.txt", "kept", 0, 5000);
                append_blocks(folder / "large.bin", "large", 0, (70 << 20) + 777);
                fs::remove(folder / "large.bin");
            },
            { "large.bin" }, { true } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempDir dir;
        const std::string image = dir.path() + "/volume.img";
        const auto made = testing::make_formatted_exfat_image(
            image, row.volume_bytes, row.cluster_bytes, [&](const std::string& folder) { row.fill(folder); });
        if (!made)
            GTEST_SKIP() << made.error();
        const auto listed = fls_deleted_root(image);

        // The root's deleted entries as the engine's directory pass reads them, indexed under their keys.
        auto volume = platform::FileHandle::open_read_only(image).value();
        const exfat::ExfatGeometry geometry = exfat::read_exfat_geometry(volume).value();
        const auto root = exfat::read_exfat_directory(geometry, volume, geometry.root_cluster).value();
        exfat::ExfatDirState state;
        exfat::parse_exfat_dir_entries(root.bytes, "H:\\", std::nullopt, geometry, volume, std::nullopt, state, {});
        std::vector<RecoveredFile> files;
        for (std::size_t i = 0; i < row.deleted.size(); ++i) {
            const auto item = std::find_if(state.found.items.begin(), state.found.items.end(),
                [&](const exfat::ExfatFoundItem& found) { return found.name == row.deleted[i]; });
            ASSERT_NE(item, state.found.items.end()) << row.deleted[i];
            ASSERT_EQ(item->no_fat_chain, row.contiguous[i]) << row.deleted[i];
            ASSERT_TRUE(item->size > 4096 * geometry.cluster_size || item->size > (64 << 20)) << row.deleted[i];
            RecoveredFile file = testing::found_file("/H:/Deleted/" + item->name, scan::exfat_source_key(*item));
            file.size = static_cast<std::int64_t>(item->size);
            files.push_back(std::move(file));
        }
        const testing::TestDrives drives({ { 'H', image, std::nullopt, "exFAT" } });
        TaskManagerOptions options;
        options.exporters = engine_exporters(ipc::ExportRoute());
        testing::TasksHarness harness(std::move(options));
        const std::string task_id = harness.import_task("H:\\", files, "large");
        std::vector<std::int64_t> ids;
        for (const std::string& name : row.deleted)
            ids.push_back(harness.file_id(task_id, name));
        testing::TempDir destination;
        const foundation::RecoverSummary summary
            = run_recovery(harness.manager, "", { task_id, ids, destination.path() }, nullptr);
        EXPECT_EQ(summary.recovered, ids.size())
            << (summary.errors.empty() ? "" : testing::without_isolation(summary.errors.front()));

        std::vector<RecoveredFile> indexed;
        {
            auto guard = harness.manager.store().read();
            indexed = index::list_task_files(**guard, task_id).value();
        }
        for (const RecoveredFile& file : indexed) {
            SCOPED_TRACE(file.name);
            ASSERT_TRUE(listed.contains(file.name));
            const auto& [address, size] = listed.at(file.name);
            const fs::path output = output_path(destination.path(), file);
            std::string recovered(static_cast<std::size_t>(fs::file_size(output)), '\0');
            std::ifstream(output, std::ios::binary)
                .read(recovered.data(), static_cast<std::streamsize>(recovered.size()));
            const auto icat = testing::shell_output(
                fmt::format("icat -r -f exfat {} {}", testing::shell_quote(image), testing::shell_quote(address)));
            ASSERT_EQ(icat.exit_status, 0);
            EXPECT_EQ(recovered.size(), size);
            EXPECT_TRUE(recovered == icat.text)
                << recovered.size() << " bytes recovered, icat gives " << icat.text.size();
        }
    }
}

// A test image scanned as an image file, not as a drive: no letter names it, so what its listing names comes back
// from the image file itself.
class ImageFileRecovery : public ::testing::TestWithParam<ImageDrive> {
protected:
    void SetUp() override
    {
        auto fixture = testing::load_fixture(GetParam().fixture);
        ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
        m_fixture = std::move(*fixture);
        TaskManagerOptions options;
        options.exporters = engine_exporters(ipc::ExportRoute());
        options.routes = scan::default_scan_routes();
        options.routes->deep_content_search = [](scan::ScanContext&, const std::string&, const scan::CarveRequest&) {
            return foundation::AppResult<void> {};
        };
        m_harness = std::make_unique<testing::TasksHarness>(std::move(options));
    }

    testing::Fixture m_fixture;
    testing::TestDrives m_drives { {} };
    testing::TempDir m_destination;
    std::unique_ptr<testing::TasksHarness> m_harness;
};

// Every deleted file with data that the scan lists is recovered, byte for byte as icat gives it from the image (and
// with its manifest hash where the manifest keeps one).
TEST_P(ImageFileRecovery, EveryListedDeletedFileComesBackAsIcatGivesIt)
{
    const auto task_id = start_scan_body(m_harness->manager, { "image", "deep", "image", m_fixture.image_path, false });
    ASSERT_TRUE(task_id.has_value());
    ASSERT_EQ(m_harness->task(*task_id).status, "completed") << m_harness->task(*task_id).message.value_or("");
    std::vector<RecoveredFile> listed;
    {
        auto guard = m_harness->manager.store().read();
        std::vector<RecoveredFile> files = index::list_task_files(**guard, *task_id).value();
        std::copy_if(files.begin(), files.end(), std::back_inserter(listed),
            [](const RecoveredFile& file) { return file.deleted && file.size > 0; });
    }
    ASSERT_GT(listed.size(), 5U);
    std::vector<std::int64_t> ids;
    for (const RecoveredFile& file : listed)
        ids.push_back(file.id);

    const foundation::RecoverSummary summary
        = run_recovery(m_harness->manager, "", { *task_id, ids, m_destination.path() }, nullptr);
    EXPECT_EQ(summary.failed, 0U) << (summary.errors.empty() ? "" : testing::without_isolation(summary.errors.front()));
    EXPECT_EQ(summary.recovered, ids.size());

    for (const RecoveredFile& file : listed) {
        SCOPED_TRACE(file.path + " " + file.inode.value_or(""));
        fs::path output = m_destination.path();
        for (const std::string& segment : output_folder_segments(file))
            output /= segment;
        output /= plain_file_name(file.name);
        const auto icat = testing::shell_output(fmt::format("icat -f {} {} {}", GetParam().tsk_type,
            testing::shell_quote(m_fixture.image_path), testing::shell_quote(file.inode.value_or(""))));
        ASSERT_EQ(icat.exit_status, 0);
        EXPECT_EQ(file_sha256(output),
            core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(icat.text.data()), icat.text.size())));
        // The manifest names an NTFS file by its record, the listing by the record's data stream.
        const std::string& address = file.inode.value_or("");
        const auto manifest
            = std::find_if(m_fixture.files.begin(), m_fixture.files.end(), [&](const testing::FixtureFile& entry) {
                  return address == entry.inode || address.starts_with(entry.inode + "-");
              });
        if (manifest != m_fixture.files.end() && manifest->sha256 && manifest->tsk_recovers) {
            EXPECT_EQ(file_sha256(output), *manifest->sha256);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageFileRecovery,
    ::testing::Values(ImageDrive { "ntfs", 'E', "NTFS", "ntfs", nullptr },
        ImageDrive { "fat32", 'I', "FAT32", "fat", nullptr }, ImageDrive { "exfat", 'H', "exFAT", "exfat", nullptr }),
    [](const auto& row) { return std::string(row.param.fixture); });

INSTANTIATE_TEST_SUITE_P(Images, FixtureRecovery,
    ::testing::Values(ImageDrive { "ntfs", 'E', "NTFS", "ntfs", nullptr },
        // The FAT scan does not list the deleted hidden file (attributes 0x22).
        ImageDrive { "fat32", 'I', "FAT32", "fat", "\\hidden notes.txt" },
        ImageDrive { "exfat", 'H', "exFAT", "exfat", nullptr }),
    [](const auto& row) { return std::string(row.param.fixture); });

} // namespace
} // namespace quillmar::tasks
