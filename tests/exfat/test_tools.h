// Small helpers of the exFAT suites: a built image held in memory, and the reference tools' output.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "exfat/deep_scan_state.h"
#include "exfat/volume.h"
#include "platform/random_access_reader.h"
#include "support/exfat_image_builder.h"
#include "support/recording_progress.h"

namespace quillmar::exfat::test_tools {

/// A builder's image as it stands now, in memory, with its geometry read: what the engine's calls take.
struct BuiltExfatVolume {
    explicit BuiltExfatVolume(quillmar::testing::ExfatImageBuilder& builder)
        : bytes(builder.image())
        , reader(bytes)
        , geometry(read_exfat_geometry(reader).value())
    {
    }
    std::vector<std::uint8_t> bytes;
    platform::MemoryReader reader;
    ExfatGeometry geometry;
};

/// The "label: number" lines of the format checker's dump, by label.
std::map<std::string, std::uint64_t> dump_fields(const std::string& dump);

/// One deleted entry as fls and istat give it.
struct ReferenceEntry {
    std::string path; ///< "Docs\old report.pdf"
    bool folder { false };
    std::uint64_t size { 0 };
    std::uint32_t first_cluster { 0 };
};

/// The deleted entries The Sleuth Kit lists on an image, with their sizes and first clusters.
std::vector<ReferenceEntry> reference_deleted(const std::string& image, const ExfatGeometry& geometry);

/// The clusters The Sleuth Kit calls allocated on an image (blkls, sector by sector).
std::set<std::uint32_t> reference_allocated_clusters(const std::string& image, const ExfatGeometry& geometry);

/// A monotonic clock that moves only when told.
class ManualClock {
public:
    ExfatClock function()
    {
        return [this] { return m_now; };
    }
    ExfatTimePoint now() const { return m_now; }
    void advance(std::chrono::nanoseconds by) { m_now += by; }

private:
    ExfatTimePoint m_now { std::chrono::hours(1) };
};

/// A deep-scan state over a built volume (root "X:\", scope as given), its bitmap loaded, with a manual clock and
/// a budget of 600 s, reporting into progress.
struct DeepScanFixture {
    DeepScanFixture(
        quillmar::testing::ExfatImageBuilder& builder, bool extended = false, std::string_view scope = "X:\\");

    BuiltExfatVolume volume;
    ManualClock clock;
    quillmar::testing::RecordingProgress progress;
    ExfatDeepScanState state;
};

/// A volume whose root directory was zeroed (clusters of 4 KiB): its older copies survive at root + 3 (four deleted
/// sets: the folders Photos and Music, notes.txt and report.pdf) and at root + 5 (newer_sets: 5 adds the folder Docs;
/// 4 repeats the older copy). Photos held a.jpg and b.jpg; a loose entry of c.jpg (data just after them) lies at
/// root + 6 and one of stray.txt (data below every folder) at root + 7.
quillmar::testing::ExfatImageBuilder zeroed_root_volume(int newer_sets);

/// A file a test volume holds, with its content.
struct PlantedFile {
    std::string path; ///< "X:\photos\img01.jpg"
    std::string content;
    bool deleted { false };
};

/// Six folders in the root (photos, music, docs, videos, games, notes, clusters of 4 KiB) with their files; photos,
/// music and docs deleted with everything in them. docs holds 50 files over two directory clusters, the second moved
/// far from the first (linked in the FAT).
struct DeletedFoldersVolume {
    quillmar::testing::ExfatImageBuilder builder { { .cluster_shift = 3, .cluster_count = 2000 } };
    std::vector<PlantedFile> files;
    std::vector<std::string> folders; ///< "X:\photos", ...
    std::vector<std::uint32_t> directory_clusters; ///< every cluster a folder's entries lie in
};
DeletedFoldersVolume deleted_folders_volume();

/// An item at path (its name the path's last component), named unless told otherwise.
ExfatFoundItem found_item(std::string path, std::uint32_t first_cluster, std::uint64_t size = 0,
    ExfatItemStatus status = ExfatItemStatus::Del, bool is_dir = false, bool named = true);

/// The items' paths in order.
std::vector<std::string> item_paths(const std::vector<ExfatFoundItem>& items);

/// The item with this path, or null.
const ExfatFoundItem* find_item(const std::vector<ExfatFoundItem>& items, std::string_view path);

/// The source key the index would keep for an item: "exfat:nc:" or "exfat:fat:" with its first cluster and size, or
/// "exfat:0:" with its size when it has no first cluster.
std::string source_key(const ExfatFoundItem& item);

/// "path | size | first cluster | status" per item, for failure messages.
std::string describe(const std::vector<ExfatFoundItem>& items);

} // namespace quillmar::exfat::test_tools
