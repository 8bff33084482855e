// The FAT volume road end to end through run_scan on the fat32 test image as E:: the fixed route with the real
// engine, the removable route reading the image it made, its thresholds with an engine that hands over set items,
// and its carved files as nameless files.
#include "scan/fat_volume_pipeline.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture_volume.h"
#include "index/search.h"
#include "scan/removable_fat_route.h"
#include "scan/scan_summary.h"
#include "support/shell_command.h"
#include "support/text_files.h"
#include "support/tool_scripts.h"

namespace quillmar::scan {
namespace {

namespace fs = std::filesystem;

std::string ascii_upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The nodes of a deleted file as the engine gives it: its data key and size; a short name has lost its first
// character and is upper case, so the name is matched without it and without case.
std::size_t engine_nodes_of(const std::vector<testing::FoundNode>& nodes, const testing::FixtureFile& file)
{
    const std::string name = ascii_upper(fs::path(testing::below("", file.path)).filename().string());
    return static_cast<std::size_t>(std::count_if(nodes.begin(), nodes.end(), [&](const testing::FoundNode& node) {
        return node.deleted && node.inode.starts_with("fat32:") && node.size == file.size
            && ascii_upper(node.tree_path).ends_with(name.substr(1));
    }));
}

// The nodes fls adds for a file: under the file's Sleuth Kit address.
std::size_t listed_nodes_of(const std::vector<testing::FoundNode>& nodes, const testing::FixtureFile& file)
{
    return static_cast<std::size_t>(std::count_if(nodes.begin(), nodes.end(),
        [&](const testing::FoundNode& node) { return node.deleted && node.inode == file.inode; }));
}

using Bytes = std::string;

Bytes big_endian_16(std::size_t value)
{
    return { static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF) };
}

Bytes little_endian(std::uint32_t value, int width)
{
    Bytes bytes;
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A JPEG marker segment: FF, the marker, its length (counting itself) and the payload.
Bytes jpeg_segment(char marker, const Bytes& payload)
{
    return Bytes("\xFF", 1) + marker + big_endian_16(payload.size() + 2) + payload;
}

// The picture with a comment after its start marker, so that two pictures made from one differ.
Bytes with_comment(const Bytes& jpeg, const Bytes& comment)
{
    return jpeg.substr(0, 2) + jpeg_segment('\xFE', comment) + jpeg.substr(2);
}

// A photo as cameras write it: an Exif block whose second image directory points at a thumbnail held inside it,
// a long comment, then the picture itself.
Bytes photo_with_thumbnail(const Bytes& picture, const Bytes& thumbnail, char filler)
{
    const Bytes directory0 = little_endian(1, 2) + little_endian(0x112, 2) + little_endian(3, 2) + little_endian(1, 4)
        + little_endian(1, 4) + little_endian(8 + 2 + 12 + 4, 4);
    const std::uint32_t thumbnail_offset = 8 + 2 + 12 + 4 + 2 + 24 + 4;
    const Bytes directory1 = little_endian(2, 2) + little_endian(0x201, 2) + little_endian(4, 2) + little_endian(1, 4)
        + little_endian(thumbnail_offset, 4) + little_endian(0x202, 2) + little_endian(4, 2) + little_endian(1, 4)
        + little_endian(static_cast<std::uint32_t>(thumbnail.size()), 4) + little_endian(0, 4);
    const Bytes exif = Bytes("Exif\0\0II*\0", 10) + little_endian(8, 4) + directory0 + directory1 + thumbnail;
    return picture.substr(0, 2) + jpeg_segment('\xE1', exif) + jpeg_segment('\xFE', Bytes(6000, filler))
        + picture.substr(2);
}

// MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417 bytes each) behind a small ID3 tag.
Bytes mp3_like(int seed)
{
    Bytes song = Bytes("ID3\x03\0\0\0\0\0\x0a", 10) + Bytes("TIT2\0\0\0\0\0\0", 10);
    for (int frame = 0; frame < 60; ++frame) {
        song += Bytes("\xFF\xFB\x90\x64", 4);
        for (int i = 0; i < 413; ++i)
            song += static_cast<char>((frame * 7 + seed + i) % 251);
    }
    return song;
}

// An MP4 file: its type box, a media data box and a movie box.
Bytes mp4_like(int seed)
{
    const auto box = [](std::string_view type, const Bytes& payload) {
        const std::size_t size = payload.size() + 8;
        return big_endian_16(size >> 16) + big_endian_16(size & 0xFFFF) + Bytes(type) + payload;
    };
    Bytes media;
    for (int i = 0; i < 20000; ++i)
        media += static_cast<char>((i * 13 + seed) % 256);
    return box("ftyp", Bytes("isom\0\0\x02\0isomiso2avc1mp41", 24)) + box("mdat", media)
        + box("moov", box("mvhd", Bytes(100, '\0')));
}

// The sectors a file's data takes, as istat lists them.
std::set<std::uint64_t> sectors_of(const std::string& image, const std::string& inode)
{
    const testing::ShellOutput listed
        = testing::shell_output("istat " + testing::shell_quote(image) + " " + testing::shell_quote(inode));
    EXPECT_EQ(listed.exit_status, 0);
    std::set<std::uint64_t> sectors;
    const std::size_t start = listed.text.find("Sectors:");
    std::istringstream numbers(start == std::string::npos ? std::string() : listed.text.substr(start + 8));
    for (std::uint64_t sector = 0; numbers >> sector;)
        sectors.insert(sector);
    return sectors;
}

// Every sector of the volume's existing files, from fls and istat.
std::set<std::uint64_t> live_sectors(const std::string& image)
{
    const testing::ShellOutput listed = testing::shell_output("fls -r -u -F " + testing::shell_quote(image));
    EXPECT_EQ(listed.exit_status, 0);
    std::set<std::uint64_t> sectors;
    std::istringstream lines(listed.text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.find(' ');
        const std::size_t colon = line.find(':');
        if (blank == std::string::npos || colon == std::string::npos || colon < blank)
            continue;
        std::string inode = line.substr(blank + 1, colon - blank - 1);
        if (!inode.empty() && inode.front() == '*')
            continue;
        sectors.merge(sectors_of(image, inode));
    }
    return sectors;
}

// The sector where PhotoRec found a file's data starts: the number its name carries ("f0001293.jpg", or
// "t0001293.jpg" for the thumbnail of the picture there).
std::optional<std::uint64_t> carved_start_sector(std::string_view name)
{
    std::size_t end = 1;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    if (end == 1)
        return std::nullopt;
    return std::stoull(std::string(name.substr(1, end - 1)));
}

class FatVolumeScan : public testing::FixtureVolumeTest {
protected:
    // Each deleted file has one node: the engine's, with its data key; a hidden one, which the engine reports
    // not, only the fls supplement's.
    void expect_each_deleted_file_once(const std::string& id)
    {
        const auto nodes = m_harness.file_nodes(id);
        for (const testing::FixtureFile& file : m_fixture.files) {
            if (!file.deleted || file.folder)
                continue;
            SCOPED_TRACE(file.path);
            const bool hidden = file.note.find("hidden") != std::string::npos;
            EXPECT_EQ(engine_nodes_of(nodes, file), hidden ? 0u : 1u);
            EXPECT_EQ(listed_nodes_of(nodes, file), hidden ? 1u : 0u);
        }
    }

    std::size_t deleted_files_of_manifest() const
    {
        return static_cast<std::size_t>(std::count_if(m_fixture.files.begin(), m_fixture.files.end(),
            [](const testing::FixtureFile& file) { return file.deleted && !file.folder; }));
    }
};

TEST_F(FatVolumeScan, FixedRouteIndexesEveryDeletedFileWithItsDataKey)
{
    ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32"));
    const std::string id = run_task("quick", "volume", "E:\\");
    expect_each_deleted_file_once(id);
    const auto nodes = m_harness.file_nodes(id);
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                  [](const testing::FoundNode& node) { return node.deleted && !node.folder; }),
        deleted_files_of_manifest());
    // All items, the engine's (its files and folders), the supplement's (the hidden file).
    const auto texts = m_harness.events.progress_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "MSG|fatIndexed|12|11|1"), texts.end());
    // Existing files keep their places and are not deleted.
    const auto readme = m_harness.node_at(id, "/E/README.TXT");
    ASSERT_TRUE(readme);
    EXPECT_FALSE(readme->deleted);

    // The type filter finds a deleted picture by its name, as the page's Images filter asks.
    std::vector<std::string> pictures;
    {
        auto guard = m_harness.store.read();
        const auto index = (*guard)->find_task_index(id);
        ASSERT_TRUE(index);
        for (const foundation::RecoveredFile& file :
            index::search_index_files(**index, id, "", "image", index::deleted_filter_from_text("deleted"), 100))
            pictures.push_back(file.path + " " + std::to_string(file.size));
    }
    EXPECT_EQ(pictures, (std::vector<std::string> { "/E:/Deleted/Data/lost picture.png 3172" }));
}

// What fls finds only in its orphan folder (the files of \Old, whose entries the root no longer holds) goes below the
// drive's lost-path root with its address and size, on either route, as on an exFAT drive; the orphan folder is no
// folder of the drive, so no node takes its name.
TEST_F(FatVolumeScan, FilesFlsFindsOnlyAsOrphansGoBelowTheLostPathRoot)
{
    const struct {
        const char* type;
        testing::MountFiles mount;
    } routes[] = { { "Fixed", testing::MountFiles::Yes }, { "Removable", testing::MountFiles::No } };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.type);
        ASSERT_NO_FATAL_FAILURE(
            use_fixture("fat32", "FAT32", route.type, route.mount, testing::write_fat_with_old_folder_orphaned));
        record_carvings();
        m_harness.events.clear();
        const std::string id = run_task("quick", "volume", "E:\\");

        for (const testing::FoundNode& node : m_harness.nodes(id))
            EXPECT_EQ(node.tree_path.find("OrphanFiles"), std::string::npos) << node.tree_path;
        // The folder \Old\Nested lost its long name with \Old: fls names it by its short one.
        const struct {
            const char* manifest_path;
            const char* tree_path;
        } orphans[] = { { "\\Old\\inner.txt", "/E:/Lost Path/_nner.txt" },
            { "\\Old\\Nested\\deep.bin", "/E:/Lost Path/_ESTED/_eep.bin" } };
        for (const auto& orphan : orphans) {
            SCOPED_TRACE(orphan.tree_path);
            const auto file = std::find_if(m_fixture.files.begin(), m_fixture.files.end(),
                [&](const testing::FixtureFile& listed) { return listed.path == orphan.manifest_path; });
            ASSERT_NE(file, m_fixture.files.end());
            const auto node = m_harness.node_at(id, orphan.tree_path);
            ASSERT_TRUE(node);
            EXPECT_TRUE(node->deleted);
            EXPECT_EQ(node->inode, file->inode);
            EXPECT_EQ(node->size, file->size);
        }
    }
}

TEST_F(FatVolumeScan, RemovableRouteScansTheImageItMadeAndCarvesIntoNamelessFiles)
{
    ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32", "Removable", testing::MountFiles::No));
    const fs::path source_before(m_fixture.image_path);
    const std::string sha_before = testing::file_sha256(m_fixture.image_path);
    // Two PhotoRec runs leave files of the same name: both stay.
    std::vector<CarveRequest> carvings;
    m_harness.context.routes.deep_content_search
        = [&](ScanContext&, const std::string& task_id, const CarveRequest& request) -> foundation::AppResult<void> {
        carvings.push_back(request);
        for (const char* run : { ".1", ".2" }) {
            const fs::path folder = fs::path(task_work_folder(task_id).value()) / (request.output_name + run);
            fs::create_directories(folder);
            std::ofstream(folder / "f0001.txt") << "carved by run " << run;
        }
        return {};
    };
    const std::string id = run_task("deep", "volume", "E:\\");

    const std::string image = removable_volume_image_path(id).value();
    EXPECT_EQ(testing::file_sha256(image), sha_before);
    EXPECT_EQ(testing::file_sha256(m_fixture.image_path), sha_before);
    expect_each_deleted_file_once(id);

    ASSERT_EQ(carvings.size(), 1u);
    EXPECT_EQ(carvings[0].source.path, image);
    EXPECT_EQ(carvings[0].output_name, "01_raw_photorec_usb");
    EXPECT_FALSE(carvings[0].import_results);
    EXPECT_EQ(carvings[0].space, tools::CarveSpace::Free);
    for (const char* run : { "1", "2" }) {
        const auto node = m_harness.node_at(
            id, std::string("/Lost Files/Nameless Files/E/01_raw_photorec_usb.") + run + "/f0001.txt");
        ASSERT_TRUE(node) << run;
        EXPECT_TRUE(node->deleted);
        EXPECT_TRUE(node->inode.empty());
    }
    m_harness.expect_texts_in_order({
        { "PHASE|scanPhasePrepare|E:\\|USB FAT32 \u2014 Read-only backup \u2192 directory scan \u2192 deep content "
          "search (no write to original disk)",
            0.02 },
        { "PHASE|scanPhaseMirror|E:\\|Step 1: Read-only sector image (commercial forensics process)", 0.04 },
        { "Image saved: " + image, 0.20 },
        { "PHASE|scanPhaseMft|E:\\|MSG|fat32Step2", 0.20 },
        { "PHASE|scanPhaseCarve|E:\\|Step 3: Signature carving \u2192 /Lost Files/Nameless Files/", 0.55 },
        { "Nameless files import completed (2 files)", 0.98 },
        { "USB scan completed", 0.98 },
    });
}

TEST_F(FatVolumeScan, RemovableRouteThresholdsOfTheSupplementAndOfCarving)
{
    ASSERT_NO_FATAL_FAILURE(use_fixture("fat32", "FAT32", "Removable", testing::MountFiles::No));
    hide_tools();
    const testing::TempDir tools;
    testing::write_script(tools, "fls", "printf '0|/gone.txt (deleted)|5|r/r|0|0|3|0|9|0|0\\n'\n");
    m_env.set("PATH", tools.path());
    struct Case {
        std::size_t engine_items;
        bool fls_runs;
        bool carves;
    };
    for (const Case& c :
        { Case { 48, true, true }, Case { 49, true, false }, Case { 199, true, false }, Case { 200, false, false } }) {
        SCOPED_TRACE(c.engine_items);
        m_harness.events.clear();
        auto& carvings = record_carvings();
        carvings.clear();
        std::optional<std::string> scanned_image;
        m_harness.context.routes.fat_volume_scan
            = [n = c.engine_items, &scanned_image](char, const std::optional<std::string>& image_path,
                  const fat::FatScanOptions&, devices::ProgressBand, devices::ScanProgressSink&) {
                  scanned_image = image_path;
                  std::vector<fat::FatFoundItem> items(n);
                  for (std::size_t i = 0; i < n; ++i) {
                      items[i].name = "f" + std::to_string(i) + ".bin";
                      items[i].path = "E:\\" + items[i].name;
                      items[i].size = 10;
                      items[i].first_cluster = static_cast<std::uint32_t>(100 + i);
                  }
                  return core::Result<std::vector<fat::FatFoundItem>>(items);
              };
        const std::string id = run_task("quick", "volume", "E:\\");
        const auto texts = m_harness.events.progress_texts();
        const bool fls_ran = std::find(texts.begin(), texts.end(), "MSG|tskFatIndexed|1") != texts.end();
        EXPECT_EQ(fls_ran, c.fls_runs);
        EXPECT_EQ(carvings.size(), c.carves ? 1u : 0u);
        EXPECT_EQ(m_harness.file_nodes(id).size(), c.engine_items + (c.fls_runs ? 1 : 0));
        // The entries are read from the image, never from the drive.
        EXPECT_EQ(scanned_image, removable_volume_image_path(id).value());
    }
}

} // namespace
} // namespace quillmar::scan

namespace quillmar::scan {
namespace {

// A volume Linux tools made, with existing files the carving tool knows (a photo with a thumbnail inside, a song, a
// clip, a picture) and deleted ones: a deep scan carves what the deleted files left and nothing of the existing
// files' data, the existing photo's thumbnail included.
TEST_F(FatVolumeScan, DeepScanCarvesNothingFromTheClustersOfExistingFiles)
{
    const auto source = testing::load_fixture("fat32");
    ASSERT_TRUE(source);
    const testing::FixtureFile* lost_picture = source->find("\\Data\\lost picture.png");
    ASSERT_NE(lost_picture, nullptr);
    const std::string from = testing::shell_quote(source->image_path);
    const testing::ShellOutput picture
        = testing::shell_output("mcopy -i " + from + " '::/Pictures/holiday photo.jpg' -");
    const testing::ShellOutput icon = testing::shell_output("mcopy -i " + from + " ::/Pictures/icon.png -");
    const testing::ShellOutput png = testing::shell_output("icat " + from + " " + lost_picture->inode);
    ASSERT_EQ(picture.exit_status + icon.exit_status + png.exit_status, 0);

    testing::TempDir work;
    const std::map<std::string, Bytes> existing = {
        { "photo.jpg", photo_with_thumbnail(picture.text, with_comment(picture.text, "kept"), 'L') },
        { "song.mp3", mp3_like(1) },
        { "clip.mp4", mp4_like(1) },
        { "icon.png", icon.text },
    };
    const std::map<std::string, Bytes> deleted = {
        { "gone.jpg", photo_with_thumbnail(picture.text, with_comment(picture.text, "gone"), 'D') },
        { "gone.mp3", mp3_like(2) },
        { "lost.png", png.text },
    };
    const std::string image = work.path() + "/carve.img";
    std::filesystem::resize_file(work.write_text("carve.img", ""), 40 << 20);
    ASSERT_EQ(testing::shell_output("mkfs.vfat -F 32 -s 1 -n CARVE " + testing::shell_quote(image) + " >/dev/null")
                  .exit_status,
        0);
    // Deleted and existing files side by side, so that the deleted ones' data lies between existing ones.
    for (const auto* files : { &deleted, &existing }) {
        for (const auto& [name, bytes] : *files) {
            const std::string copy = work.write_text("files/" + name, bytes);
            ASSERT_EQ(testing::shell_output(
                          "mcopy -i " + testing::shell_quote(image) + " " + testing::shell_quote(copy) + " ::/" + name)
                          .exit_status,
                0);
        }
    }
    for (const auto& [name, bytes] : deleted)
        ASSERT_EQ(testing::shell_output("mdel -i " + testing::shell_quote(image) + " ::/" + name).exit_status, 0);
    const std::set<std::uint64_t> live = live_sectors(image);
    ASSERT_FALSE(live.empty());

    ASSERT_NO_FATAL_FAILURE(use_image_file(image, "FAT32"));
    const std::string id = run_task("deep", "volume", "E:\\");

    const std::string carved_below
        = (std::filesystem::path(task_work_folder(id).value()) / "01_raw_photorec.").string();
    std::set<std::string> carved_digests;
    bool deleted_thumbnail = false;
    for (const testing::FoundNode& node : m_harness.file_nodes(id)) {
        if (!node.recoverable_path.starts_with(carved_below))
            continue;
        SCOPED_TRACE(node.tree_path);
        EXPECT_TRUE(node.deleted);
        const std::string name = std::filesystem::path(node.recoverable_path).filename().string();
        const auto sector = carved_start_sector(name);
        ASSERT_TRUE(sector);
        EXPECT_FALSE(live.contains(*sector));
        carved_digests.insert(testing::file_sha256(node.recoverable_path));
        deleted_thumbnail = deleted_thumbnail || name.starts_with("t");
    }
    for (const auto& [name, bytes] : deleted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(carved_digests.contains(testing::file_sha256(work.path() + "/files/" + name)));
    }
    EXPECT_TRUE(deleted_thumbnail);
}

} // namespace
} // namespace quillmar::scan
