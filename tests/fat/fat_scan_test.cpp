/*
 * Runs the deleted-entry scan over volumes with known contents and checks the items, their order
 * or paths, and the progress messages. Larger cases create an image with FatImage, write and
 * delete files in it, and at times patch raw bytes before the scan. Directory cycles and extreme
 * depth are laid out by hand in a TinyFat32 held in memory, and read errors come from a reader
 * wrapped around a real image. In the main test the found items are compared with what fls lists
 * and then exported through their source keys, so scan, key and export are checked as one path.
 */
#include "fat/fat_scan.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fat/fat_export.h"
#include "fat/fat_source_key.h"
#include "fat/fat_test_image.h"
#include "platform/file_handle.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::fat {
namespace {

using core::ErrorCode;
using devices::ProgressBand;
using quillmar::testing::IsErrorWith;
using quillmar::testing::ProgressMessage;
using quillmar::testing::RecordingProgress;
using quillmar::testing::TempDir;
using testing::FatImage;

// What one test image holds: files written, then some deleted, folders removed.
struct ImageFile {
    std::string path; // in the image, '/' separated
    std::size_t size;
    bool deleted;
};

// Covers live and deleted files in the root, in a live folder and in a removed one, plus a deleted
// file without any clusters. The names of the deleted files are all different, because exports are
// stored by name alone.
const std::vector<ImageFile> image_files {
    { "Keep Me.bin", 9000, false },
    { "Photo 2024.jpg", 5000, true },
    { "Empty Note.txt", 0, true },
    { "Docs Folder/Report Draft.doc", 10000, true },
    { "Docs Folder/Still Here.txt", 700, false },
    { "Docs Folder/Gone Folder/Inner File.dat", 3000, true },
    { "Docs Folder/Gone Folder/Second Inner.dat", 1500, true },
};

std::vector<std::uint8_t> content_of(const ImageFile& file)
{
    // The seed comes from the path, so each file has its own bytes and the expected contents can
    // be made again instead of kept. The hash needs to be stable only within one run of the
    // program.
    return testing::pattern_bytes(file.size, static_cast<std::uint32_t>(std::hash<std::string> {}(file.path)));
}

// Builds the image: folders, every file, then deletes the deleted files and removes "Gone Folder".
void fill_image(const FatImage& image)
{
    image.make_dir("Docs Folder");
    image.make_dir("Docs Folder/Gone Folder");
    // All writing is done before the first deletion. A file written later could take over freed
    // clusters or a freed directory entry, and the deleted file could then no longer be recovered
    // intact.
    for (const ImageFile& file : image_files)
        image.put_file(file.path, content_of(file));
    for (const ImageFile& file : image_files) {
        if (file.deleted)
            image.delete_file(file.path);
    }
    // Comes last because the folder's two files must be gone before it is removed.
    image.remove_dir("Docs Folder/Gone Folder");
}

std::string windows_path(std::string_view image_path)
{
    std::string path = "E:\\";
    for (const char c : image_path)
        path.push_back(c == '/' ? '\\' : c);
    return path;
}

// The default of 60 seconds is there so that small images finish well before the limit; tests of
// the limit pass their own value.
FatScanOptions options_with(bool orphan_scan, std::chrono::nanoseconds limit = std::chrono::seconds(60))
{
    FatScanOptions options;
    options.orphan_scan = orphan_scan;
    options.time_limit = limit;
    return options;
}

struct ImageKind {
    const char* name;
    int fat_bits;
    std::uint64_t size_kib;
    // FAT32 gets one sector per cluster because 40960 KiB is 81920 sectors. Two sectors per
    // cluster would leave fewer than 40960 clusters, too few for the 65525 that FAT32 needs.
    const char* mkfs_options;
};

class FatImageScan : public ::testing::TestWithParam<ImageKind> { };

TEST_P(FatImageScan, FindsEveryDeletedEntryThatFlsListsAndExportsItIntact)
{
    TempDir dir;
    const ImageKind kind = GetParam();
    FatImage image(dir.path() + "/volume.img", kind.fat_bits, kind.size_kib, kind.mkfs_options);
    fill_image(image);

    RecordingProgress progress;
    // The band is narrower than the full range so that a fraction sent without scaling would show
    // up in the checks below.
    const auto items = scan_fat_image(image.path(), 'E', options_with(true), ProgressBand { 0.1, 0.5 }, progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;

    std::map<std::string, FatFoundItem> found;
    for (const FatFoundItem& item : *items) {
        EXPECT_FALSE(item.orphan) << item.path; // live files' tails are claimed, nothing is lost
        found.emplace(item.path, item);
    }
    std::map<std::string, bool> expected;
    // fls gathers entries without a known parent in a virtual folder named $OrphanFiles. That
    // folder does not exist on the volume, so its contents are left out of the comparison.
    for (const auto& [path, directory] : testing::fls_deleted_entries(image.path())) {
        if (!path.starts_with("$OrphanFiles"))
            expected.emplace(windows_path(path), directory);
    }
    std::map<std::string, bool> actual;
    for (const auto& [path, item] : found)
        actual.emplace(path, item.folder);
    // Comparing whole maps catches missing entries, extra entries and a file mistaken for a folder
    // all at once.
    EXPECT_EQ(actual, expected);

    for (const ImageFile& file : image_files) {
        SCOPED_TRACE(file.path);
        const auto it = found.find(windows_path(file.path));
        if (!file.deleted) {
            EXPECT_EQ(it, found.end());
            continue;
        }
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.size, file.size);
        EXPECT_FALSE(it->second.folder);
        // The source key leads back to the same bytes.
        const auto key = parse_fat32_source_key(format_fat32_source_key(it->second.first_cluster, it->second.size));
        ASSERT_TRUE(key.has_value());
        const std::string out = dir.path() + "/out/" + it->second.name;
        // The key carries just a first cluster and a size, since deletion frees the chain in the
        // FAT. The bytes match because each deleted file lies in consecutive clusters that nothing
        // has overwritten.
        const auto report = export_fat32_local('E', key->cluster, key->size, out, image.path());
        ASSERT_TRUE(report.has_value()) << report.error().message;
        EXPECT_TRUE(report->is_complete());
        EXPECT_EQ(dir.read_file("out/" + it->second.name), content_of(file));
    }
    EXPECT_TRUE(found.at(windows_path("Docs Folder/Gone Folder")).folder);

    // Every fraction lies in the band and the last message is the summary.
    for (const ProgressMessage& message : progress.messages) {
        EXPECT_GE(message.fraction, 0.1);
        EXPECT_LE(message.fraction, 0.5);
    }
    ASSERT_FALSE(progress.messages.empty());
    EXPECT_EQ(progress.messages.back().text, fmt::format("FAT scan completed, found {} items", items->size()));
    // The summary is sent at 0.98 of the band and not at its end: 0.1 + 0.4 * 0.98 = 0.492.
    EXPECT_DOUBLE_EQ(progress.messages.back().fraction, 0.1 + 0.4 * 0.98);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImageScan,
    ::testing::Values(ImageKind { "fat12", 12, 1440, "" }, ImageKind { "fat16", 16, 16384, "" },
        ImageKind { "fat32", 32, 40960, "-s 1" }),
    [](const auto& row) { return std::string(row.param.name); });

// Offset of the first 32-byte entry whose 11 name bytes are name11.
std::uint64_t find_entry(const FatImage& image, std::string_view name11)
{
    // 64 MiB is more than the largest image used here, 40 MiB, so the search covers the whole
    // volume. It matches raw bytes, so name11 needs the on-disk form: base padded to eight
    // characters, then the extension without a dot.
    const auto bytes = image.read(0, 64 * 1024 * 1024);
    const std::vector<std::uint8_t> needle(name11.begin(), name11.end());
    const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    EXPECT_NE(it, bytes.end()) << name11;
    return static_cast<std::uint64_t>(it - bytes.begin());
}

TEST(FatScan, ReportsAChainNoEntryReachesOnceAsRecoverFile)
{
    TempDir dir;
    FatImage image(dir.path() + "/volume.img", 32, 40960, "-s 1");
    image.put_file("Keep Me.bin", testing::pattern_bytes(9000, 1));
    image.put_file("ORPHAN.BIN", testing::pattern_bytes(1500, 2)); // three 512-byte clusters
    // Wipe the entry, leaving its chain allocated with nothing pointing at it.
    const std::uint64_t entry = find_entry(image, "ORPHAN  BIN");
    const auto raw = image.read(entry, 32);
    // A FAT32 entry splits its first cluster: the low half is at bytes 26 and 27, the high half at
    // 20 and 21. It has to be read before the patch below wipes it.
    const std::uint32_t first
        = static_cast<std::uint32_t>(raw[26] | (raw[27] << 8) | (raw[20] << 16) | (raw[21] << 24));
    // Only the directory entry is cleared. Deleting the file would also free its chain in the FAT
    // and leave nothing for the orphan phase to find.
    image.patch(entry, std::vector<std::uint8_t>(32, 0));

    RecordingProgress progress;
    const auto items = scan_fat_image(image.path(), 'E', options_with(true), ProgressBand {}, progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    // The clusters of "Keep Me.bin" are allocated too, but a live entry claims them, so they must
    // not appear as a second item.
    ASSERT_EQ(items->size(), 1u);
    const FatFoundItem& orphan = items->front();
    EXPECT_EQ(orphan.name, fmt::format("RECOVER_{:08}.dat", first));
    EXPECT_EQ(orphan.path, "E:\\" + orphan.name);
    // The real size of 1500 went with the entry. What can still be known is the length of the
    // chain, so the size is rounded up to 1536.
    EXPECT_EQ(orphan.size, 3u * 512);
    EXPECT_EQ(orphan.first_cluster, first);
    EXPECT_TRUE(orphan.orphan);
    EXPECT_FALSE(orphan.folder);
    const auto texts = progress.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "FAT orphan cluster chain scanning..."), texts.end());

    // Without the orphan phase nothing is found.
    RecordingProgress quiet;
    EXPECT_TRUE(scan_fat_image(image.path(), 'E', options_with(false), ProgressBand {}, quiet)->empty());
}

TEST(FatScan, EmptyFat16RootSendsFourMessages)
{
    TempDir dir;
    FatImage image(dir.path() + "/volume.img", 16, 16384);
    image.put_file("Live File.txt", testing::pattern_bytes(100, 3));
    RecordingProgress progress;
    const auto items = scan_fat_image(image.path(), 'e', options_with(false), ProgressBand {}, progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    EXPECT_TRUE(items->empty());
    ASSERT_EQ(progress.messages.size(), 4u);
    // The default band passes fractions through unchanged, so these are the scan's own values. The
    // third message belongs to the fixed root region, which FAT32 does not have.
    const std::vector<std::pair<double, std::string>> expected {
        { 0.02, "Loading FAT table..." },
        { 0.04, "FAT directory entry scanning..." },
        { 0.05, "Scanning FAT16 root directory..." },
        { 0.98, "FAT scan completed, found 0 items" },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(progress.messages[i].fraction, expected[i].first);
        EXPECT_EQ(progress.messages[i].text, expected[i].second);
    }
}

// Shows where the time limit is tested: before a directory is taken from the queue. The FAT32 root
// is an ordinary cluster chain and so falls under the limit, whereas the fixed FAT12/16 root
// region is read ahead of that test.
TEST(FatScan, LimitZeroStopsAtTheFirstDirectory)
{
    TempDir dir;
    FatImage fat32(dir.path() + "/fat32.img", 32, 40960, "-s 1");
    fat32.put_file("Deleted One.txt", testing::pattern_bytes(10, 4));
    fat32.delete_file("Deleted One.txt");
    RecordingProgress progress;
    const auto items = scan_fat_image(
        fat32.path(), 'E', options_with(true, std::chrono::nanoseconds(0)), ProgressBand { 0.0, 1.0 }, progress);
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(items->empty());
    // The orphan phase was asked for, yet its message is absent: reaching the limit skips that
    // phase as well.
    EXPECT_EQ(progress.texts(),
        (std::vector<std::string> { "Loading FAT table...", "FAT directory entry scanning...",
            "FAT directory scan reached limit (0 directories, found 0 items)", "FAT scan completed, found 0 items" }));
    EXPECT_DOUBLE_EQ(progress.messages[2].fraction, 0.82);

    // FAT12/16 still read the fixed root region first.
    FatImage fat16(dir.path() + "/fat16.img", 16, 16384);
    fat16.put_file("Deleted Two.txt", testing::pattern_bytes(10, 5));
    fat16.delete_file("Deleted Two.txt");
    RecordingProgress fat16_progress;
    const auto root_items = scan_fat_image(
        fat16.path(), 'E', options_with(true, std::chrono::nanoseconds(0)), ProgressBand {}, fat16_progress);
    ASSERT_TRUE(root_items.has_value());
    // The deleted root file is found although the limit is zero, because the root region had
    // already been read.
    ASSERT_EQ(root_items->size(), 1u);
    EXPECT_EQ(root_items->front().path, "E:\\Deleted Two.txt");
}

TEST(FatScan, ExpandingFractionUsesAtLeastThirtySeconds)
{
    TempDir dir;
    FatImage image(dir.path() + "/fat32.img", 32, 40960, "-s 1");
    // The clock reads the start once, then 15 s later for every question after it.
    const auto start = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    int calls = 0;
    FatScanOptions options = options_with(false, std::chrono::seconds(20));
    // The lambda holds references to start and calls, so both must live as long as the scan runs.
    // 15 seconds stays below the limit of 20, which keeps the scan going long enough to send the
    // message under test.
    options.clock = [&] { return calls++ == 0 ? start : start + std::chrono::seconds(15); };
    RecordingProgress progress;
    ASSERT_TRUE(scan_fat_image(image.path(), 'E', options, ProgressBand {}, progress).has_value());
    ASSERT_GE(progress.messages.size(), 3u);
    EXPECT_EQ(progress.messages[2].text, "Expanding deleted directories 1... (found 0 items)");
    // 15 of 30 seconds gives the 0.5. Dividing by the actual limit of 20 would give 0.75 instead.
    EXPECT_DOUBLE_EQ(progress.messages[2].fraction, 0.08 + 0.5);
}

TEST(FatScan, RejectsBadFat32RootClusterBeforeAnyMessage)
{
    TempDir dir;
    FatImage image(dir.path() + "/fat32.img", 32, 40960, "-s 1");
    auto reader = platform::FileHandle::open_read_only(image.path());
    // The geometry is read while the image is still intact, because the cluster count is needed to
    // work out the first invalid number.
    const auto geometry = parse_fat_bpb(*reader);
    ASSERT_TRUE(geometry.has_value());
    // Valid clusters run from 2 to cluster_count + 1, so these are the two values below the range,
    // the first one above it and the largest the field can hold.
    for (const std::uint32_t root : { 0u, 1u, geometry->cluster_count + 2, 0xFFFFFFFFu }) {
        SCOPED_TRACE(root);
        // Offset 44 is the root cluster field of the FAT32 boot sector, lowest byte first. Each
        // pass overwrites the same four bytes, so nothing has to be restored in between.
        image.patch(44,
            { static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root >> 8),
                static_cast<std::uint8_t>(root >> 16), static_cast<std::uint8_t>(root >> 24) });
        RecordingProgress progress;
        EXPECT_THAT(scan_fat_image(image.path(), 'E', options_with(true), ProgressBand {}, progress),
            IsErrorWith(ErrorCode::Corrupt, fmt::format("invalid FAT32 root cluster {}", root)));
        EXPECT_TRUE(progress.messages.empty());
    }
}

TEST(FatScan, ScopedRunKeepsTheEntriesBelowTheScopeAndPlacesOrphanChainsInIt)
{
    TempDir dir;
    FatImage image(dir.path() + "/volume.img", 16, 16384);
    // Written first, so its entry comes before those of the other root files and folders.
    image.put_file("ORPHAN.BIN", testing::pattern_bytes(40000, 2));
    fill_image(image);
    const std::uint64_t entry = find_entry(image, "ORPHAN  BIN");
    const auto raw = image.read(entry, 32);
    const std::uint32_t orphan_cluster = static_cast<std::uint32_t>(raw[26] | (raw[27] << 8));
    // A first byte of zero normally marks the end of a directory. The folder entered after this
    // one is still expected in the result, so the scan has to continue past the cleared entry.
    image.patch(entry, std::vector<std::uint8_t>(32, 0));
    auto reader = platform::FileHandle::open_read_only(image.path());
    ASSERT_TRUE(reader.has_value());

    RecordingProgress progress;
    const FatScanRun run { "E:\\", std::string("E:\\Docs Folder"), folder_scan_band };
    // The scope narrows the result and not the reading: the scan still starts at the root, and
    // needs to see the live files outside the scope to know which chains are claimed.
    const auto items = scan_fat_volume(*reader, run, options_with(true), progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    std::vector<std::string> paths;
    for (const FatFoundItem& item : *items)
        paths.push_back(item.path);
    // The order of the items is not under test here, so both lists are sorted before they are
    // compared.
    std::sort(paths.begin(), paths.end());
    // Entries keep the folders they lay in; what lay outside the scope (the deleted root files) is left out.
    std::vector<std::string> expected { fmt::format("E:\\Docs Folder\\RECOVER_{:08}.dat", orphan_cluster),
        "E:\\Docs Folder\\Gone Folder" };
    for (const ImageFile& file : image_files) {
        if (file.deleted && file.path.starts_with("Docs Folder/"))
            expected.push_back(windows_path(file.path));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    for (const ProgressMessage& message : progress.messages) {
        EXPECT_GE(message.fraction, 0.82);
        EXPECT_LE(message.fraction, 0.88);
    }
}

std::vector<std::uint8_t> deleted_entry(std::string_view name11, std::uint32_t cluster, std::uint32_t size)
{
    auto entry = testing::short_entry(name11, 0x20, cluster, size);
    // 0xE5 replaces the first character of the name, which is then lost. With no long name beside
    // it the scan shows '#' there, so "ONE     TXT" is expected as "#NE.TXT".
    entry[0] = 0xE5;
    return entry;
}

// Returns the paths in the order the scan reports them, which the callers rely on. Orphan chains
// are off, so the result depends on directory entries alone.
std::vector<std::string> scanned_paths(const std::vector<std::uint8_t>& volume_bytes)
{
    platform::MemoryReader reader(volume_bytes);
    RecordingProgress progress;
    const auto items
        = scan_fat_volume(reader, FatScanRun { "E:\\", std::nullopt, ProgressBand {} }, options_with(false), progress);
    EXPECT_TRUE(items.has_value()) << items.error().message;
    std::vector<std::string> paths;
    // EXPECT_TRUE does not stop the function, so a failed scan must not be dereferenced; the empty
    // list lets the caller's comparison fail instead.
    for (const FatFoundItem& item : items.value_or(std::vector<FatFoundItem> {}))
        paths.push_back(item.path);
    return paths;
}

// A folder reached again (through a cycle or a second entry) was once read again one level deeper each time, until
// 32768 reads of ever longer paths exhausted memory. Each directory is now read once, its deleted entries reported
// at the first path that reached it. fuzz/regressions/fat_scan holds the first and the last volume.
TEST(FatScan, ReadsEachDirectoryOnceWhateverLeadsBackToIt)
{
    using testing::join_entries;
    using testing::short_entry;
    struct Row {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> clusters;
        std::vector<std::string> expected;
    };
    // Cluster 2 is the root, and attribute 0x10 marks a folder. In the second row FIRST and SECOND
    // both lead to cluster 3, and the entry inside is reported under FIRST because that one is met
    // first. In the third row BACK and ROOT lead to clusters already read, so they add no paths.
    // The live folders themselves are never items.
    const std::vector<Row> rows {
        { "live folder whose first cluster is the root",
            { { 2, join_entries({ short_entry("LOOP       ", 0x10, 2, 0), deleted_entry("ONE     TXT", 0, 10) }) } },
            { "E:\\#NE.TXT" } },
        { "two folders sharing one cluster",
            { { 2, join_entries({ short_entry("FIRST      ", 0x10, 3, 0), short_entry("SECOND     ", 0x10, 3, 0) }) },
                { 3, deleted_entry("INNER   TXT", 0, 10) } },
            { "E:\\FIRST\\#NNER.TXT" } },
        { "folder whose child points back at it",
            { { 2, short_entry("OUTER      ", 0x10, 3, 0) },
                { 3,
                    join_entries({ short_entry("BACK       ", 0x10, 3, 0), short_entry("ROOT       ", 0x10, 2, 0),
                        deleted_entry("GONE    TXT", 0, 10) }) } },
            { "E:\\OUTER\\#ONE.TXT" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TinyFat32 volume(8);
        for (const auto& [cluster, entries] : row.clusters)
            volume.put_entries(cluster, entries);
        EXPECT_EQ(scanned_paths(volume.bytes()), row.expected);
    }
}

TEST(FatScan, StopsQueueingFoldersSixtyFourLevelsBelowTheRoot)
{
    // Cluster c holds folder "SUB" at cluster c + 1 and one deleted file, far deeper than the limit.
    constexpr std::uint32_t levels = max_fat_dir_depth + 8;
    testing::TinyFat32 volume(levels + 2);
    for (std::uint32_t cluster = 2; cluster < levels + 2; ++cluster) {
        volume.put_entries(cluster,
            testing::join_entries(
                { testing::short_entry("SUB        ", 0x10, cluster + 1, 0), deleted_entry("GONE    TXT", 0, 1) }));
    }
    const auto paths = scanned_paths(volume.bytes());
    // The root in cluster 2 is level 0, so level 64 is cluster 66. Each of these 65 directories
    // gives one path, and the SUB entry in the last is not followed although its cluster holds
    // entries.
    ASSERT_EQ(paths.size(), std::size_t { max_fat_dir_depth } + 1); // the root and 64 levels below it
    std::string deepest = "E:\\";
    for (std::uint32_t level = 0; level < max_fat_dir_depth; ++level)
        deepest += "SUB\\";
    // A directory's own entries are reported before those of its subfolder, so the last path is
    // the deepest.
    EXPECT_EQ(paths.back(), deepest + "#ONE.TXT");
}

TEST(FatScan, OpenAndGeometryErrorsEndTheScan)
{
    TempDir dir;
    RecordingProgress progress;
    EXPECT_THAT(scan_fat_image(dir.path() + "/missing.img", 'E', options_with(false), ProgressBand {}, progress),
        quillmar::testing::IsError(ErrorCode::NotFound));
    // The image is long enough for the boot sector to be read, so the scan fails on what the
    // sector holds and not on its length.
    const std::string ntfs = dir.write_file("ntfs.img", [] {
        std::vector<std::uint8_t> bytes(4096, 0);
        std::copy_n("NTFS    ", 8, bytes.begin() + 3);
        return bytes;
    }());
    EXPECT_THAT(scan_fat_image(ntfs, 'E', options_with(false), ProgressBand {}, progress),
        IsErrorWith(ErrorCode::BadSignature, "not a FAT volume"));
    // Holds after both calls, so neither failure may send a message first.
    EXPECT_TRUE(progress.messages.empty());
}

// An image whose reads touching [bad_start, bad_end) fail: short (as at a volume's end) or with an I/O error.
class FailingReader final : public platform::RandomAccessReader {
public:
    FailingReader(platform::RandomAccessReader& inner, std::uint64_t bad_start, std::uint64_t bad_end, bool short_read)
        : m_inner(inner)
        , m_bad_start(bad_start)
        , m_bad_end(bad_end)
        , m_short_read(short_read)
    {
    }
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // Tests for overlap with a half-open range. With a bad range of 1024 to 1536, a read of
        // bytes 512 to 1023 passes, while one that runs a single byte further fails as a whole.
        if (offset < m_bad_end && offset + out.size() > m_bad_start) {
            if (!m_short_read)
                return core::fail(ErrorCode::Io, "input/output error");
            // A success with no bytes, even when part of the range could be read, so the caller
            // has to notice the missing length itself.
            return std::size_t { 0 };
        }
        return m_inner.read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_inner.size_bytes(); }

private:
    // Held by reference, so the wrapped reader must outlive this one.
    platform::RandomAccessReader& m_inner;
    std::uint64_t m_bad_start;
    std::uint64_t m_bad_end;
    bool m_short_read;
};

TEST(FatScan, UnreadableFatSectorCostsOneDirectoryOrEndsTheScan)
{
    TempDir dir;
    FatImage image(dir.path() + "/fat32.img", 32, 40960, "-s 1");
    // 128 clusters of filler push the folder's FAT entry out of the FAT's first sector.
    image.put_file("Filler.bin", testing::pattern_bytes(128 * 512, 6));
    image.make_dir("Deep Folder");
    image.put_file("Deep Folder/Lost Inside.txt", testing::pattern_bytes(10, 7));
    image.delete_file("Deep Folder/Lost Inside.txt");
    image.put_file("Root Deleted.txt", testing::pattern_bytes(10, 8));
    image.delete_file("Root Deleted.txt");
    // The 8.3 alias stored for "Deep Folder", since the long name itself is kept as UTF-16 in
    // separate entries.
    const std::uint64_t entry = find_entry(image, "DEEPFO~1   ");
    const auto raw = image.read(entry, 32);
    const std::uint32_t folder_cluster = static_cast<std::uint32_t>(raw[26] | (raw[27] << 8));
    // A FAT32 entry takes four bytes, so one sector of the FAT covers clusters 0 to 127. Below 128
    // the bad sector would also hold the root's own entry, and the root could not be read either.
    ASSERT_GE(folder_cluster, 128u);

    auto file = platform::FileHandle::open_read_only(image.path());
    ASSERT_TRUE(file.has_value());
    const auto geometry = parse_fat_bpb(*file);
    ASSERT_TRUE(geometry.has_value());
    // The division drops the remainder, which gives the start of the sector: cluster 131 is at
    // byte 524 of the FAT, and 524 / 512 * 512 is 512.
    const std::uint64_t bad_sector = geometry->fat_offset + folder_cluster * 4 / 512 * 512;

    FailingReader short_reads(*file, bad_sector, bad_sector + 512, true);
    RecordingProgress progress;
    const FatScanRun run { "E:\\", std::nullopt, ProgressBand {} };
    // A short read makes loading the whole FAT fail, and the scan goes on with single sectors.
    // Only lookups in the bad sector fail then, which costs "Deep Folder" and the file in it.
    const auto items = scan_fat_volume(short_reads, run, options_with(true), progress);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    // The folder is skipped (its "Skipping invalid cluster" message falls under the throttle this early).
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().path, "E:\\Root Deleted.txt");
    const auto texts = progress.texts();
    EXPECT_EQ(texts[1], "FAT table load skipped; using sector reads...");

    FailingReader io_errors(*file, bad_sector, bad_sector + 512, false);
    // The same sector, but reported as an I/O error, ends the scan: such an error is passed on and
    // not taken as a reason to fall back.
    EXPECT_THAT(
        scan_fat_volume(io_errors, run, options_with(true), progress), quillmar::testing::IsError(ErrorCode::Io));
}

} // namespace
} // namespace quillmar::fat
