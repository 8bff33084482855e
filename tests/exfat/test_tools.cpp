// Helpers of the exFAT suites: the reference tools, built volumes and deep-scan fixtures.
#include "test_tools.h"

#include <array>
#include <cstdio>
#include <sstream>

#include <fmt/format.h>

#include "support/shell_command.h"

namespace quillmar::exfat::test_tools {

// Splits each line at its first colon and keeps it only if the rest, after leading blanks, is all
// digits. "Cluster Count: 95" gives the label "Cluster Count" the value 95, while a value with a
// unit, a sign or a hex prefix is skipped. A label that occurs twice keeps its last value.
std::map<std::string, std::uint64_t> dump_fields(const std::string& dump)
{
    std::map<std::string, std::uint64_t> fields;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        // For a value of blanks only, find_first_not_of returns npos and the erase empties the
        // string, which the next test then skips.
        value.erase(0, value.find_first_not_of(" \t"));
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
            continue;
        fields[line.substr(0, colon)] = std::stoull(value);
    }
    return fields;
}

// Lists the deleted entries with one fls call, then runs istat once per entry for the size and
// first cluster, which the listing does not give. Paths come back without a drive or leading
// separator.
std::vector<ReferenceEntry> reference_deleted(const std::string& image, const ExfatGeometry& geometry)
{
    std::vector<ReferenceEntry> entries;
    std::istringstream lines(quillmar::testing::shell_output("fls -r -d -p -f exfat '" + image + "'").text);
    std::string line;
    // The tools address the image in sectors, so the heap's byte offset and the cluster size are
    // converted to sectors before any address is turned into a cluster.
    std::uint64_t const heap_sector = geometry.heap_base / geometry.sector_size;
    std::uint64_t const sectors_per_cluster = geometry.cluster_size / geometry.sector_size;
    while (std::getline(lines, line)) {
        const auto star = line.find("* ");
        const auto colon = line.find(':');
        const auto tab = line.find('\t');
        if (star == std::string::npos || colon == std::string::npos || tab == std::string::npos)
            continue;
        ReferenceEntry entry;
        entry.folder = line.starts_with("d/d");
        entry.path = line.substr(tab + 1);
        for (char& c : entry.path)
            c = c == '/' ? '\\' : c;
        // The address lies between the star and the first colon. In "r/r * 1234:" the star is at 4
        // and the colon at 10, so four characters from position 6 are taken: "1234".
        std::string const inode = line.substr(star + 2, colon - star - 2);
        std::istringstream stat(quillmar::testing::shell_output("istat -f exfat '" + image + "' " + inode).text);
        std::string stat_line;
        bool sectors_next = false;
        while (std::getline(stat, stat_line)) {
            if (stat_line.starts_with("Size: "))
                entry.size = std::stoull(stat_line.substr(6));
            // This test comes before the one for "Sectors:", so the flag set on the label line
            // acts on the following line. In the other order the label itself would reach stoull,
            // which throws on it. stoull stops at the first blank, so only the first sector of the
            // line is read.
            if (sectors_next) {
                std::uint64_t const sector = std::stoull(stat_line);
                // Cluster numbers start at 2. With the heap at sector 128 and 8 sectors per
                // cluster, sector 144 gives (144 - 128) / 8 + 2 = 4. A sector before the heap
                // leaves first_cluster at 0.
                if (sector >= heap_sector)
                    entry.first_cluster = static_cast<std::uint32_t>((sector - heap_sector) / sectors_per_cluster + 2);
                sectors_next = false;
            }
            if (stat_line.starts_with("Sectors:"))
                sectors_next = true;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Turns the per-sector listing into clusters by the same arithmetic as reference_deleted. The
// sectors of one cluster yield the same number, which the set keeps once.
std::set<std::uint32_t> reference_allocated_clusters(const std::string& image, const ExfatGeometry& geometry)
{
    std::set<std::uint32_t> clusters;
    std::istringstream lines(quillmar::testing::shell_output("blkls -l -e -f exfat '" + image + "'").text);
    std::uint64_t const heap_sector = geometry.heap_base / geometry.sector_size;
    std::uint64_t const sectors_per_cluster = geometry.cluster_size / geometry.sector_size;
    std::string line;
    while (std::getline(lines, line)) {
        const auto bar = line.find('|');
        // Only lines of the form "digits|a" count. Requiring the first non-digit to be the bar
        // itself drops heading lines, which stoull could not read.
        if (bar == std::string::npos || line.substr(bar + 1) != "a" || line.find_first_not_of("0123456789") != bar)
            continue;
        std::uint64_t const sector = std::stoull(line.substr(0, bar));
        if (sector >= heap_sector)
            clusters.insert(static_cast<std::uint32_t>((sector - heap_sector) / sectors_per_cluster + 2));
    }
    return clusters;
}

// The order of steps makes the layout. The window is allocated first so that it directly follows
// the root, the root is copied at two stages of its life, and only then is it zeroed. The window
// is freed last, because until then its marks keep later allocations out of it.
quillmar::testing::ExfatImageBuilder zeroed_root_volume(int newer_sets)
{
    using quillmar::testing::ExfatImageBuilder;
    ExfatImageBuilder builder({ .cluster_shift = 3, .cluster_count = 600 });
    std::uint32_t const root = builder.root_cluster();
    const auto window = builder.allocate(8); // root + 1 .. root + 8: old directory clusters, free again below
    const auto photos = builder.add_folder(root, "Photos");
    builder.add_file(photos.first_cluster, "a.jpg", std::string(3000, 'a'), { true, true });
    builder.add_file(photos.first_cluster, "b.jpg", std::string(3000, 'b'), { true, true });
    // Taken straight after Photos' two files and before Music, so the content of c.jpg lies next
    // to theirs although no folder lists it.
    std::uint32_t const c_data = builder.allocate(1).front();
    builder.write_in_cluster(c_data, 0, std::vector<std::uint8_t>(3000, 'c'));
    const auto music = builder.add_folder(root, "Music");
    builder.add_file(music.first_cluster, "song.mp3", std::string(5000, 's'), { true, true });
    const auto notes = builder.add_file(root, "notes.txt", "the notes\n");
    const auto report = builder.add_file(root, "report.pdf", "%PDF-1.4 report\n");
    for (const auto& ref : { photos, music, notes, report })
        builder.delete_entry(ref);
    // Taken before Docs can be added, so this copy has exactly four deleted sets. The copy at root
    // + 5 follows after it: with Docs it has five, without it is identical, which gives the tie
    // case.
    builder.copy_cluster(root, root + 3);
    if (newer_sets == 5)
        builder.delete_entry(builder.add_folder(root, "Docs"));
    builder.copy_cluster(root, root + 5);
    builder.zero_cluster(root);
    // The loose entries at root + 6 and root + 7 are single sets in clusters of their own, so
    // neither can outnumber a root copy.
    builder.write_in_cluster(root + 6, 0, ExfatImageBuilder::entry_set("c.jpg", c_data, 3000, false, true, true));
    std::uint32_t const stray_data = window.back();
    builder.write_in_cluster(stray_data, 0, std::vector<std::uint8_t>(100, 'z'));
    builder.write_in_cluster(
        root + 7, 0, ExfatImageBuilder::entry_set("stray.txt", stray_data, 100, false, true, true));
    // Clearing the FAT values and bitmap bits makes the old directory clusters look free while
    // their bytes stay.
    for (std::uint32_t const cluster : window) {
        builder.set_fat(cluster, 0);
        builder.set_bitmap_bit(cluster, false);
    }
    builder.set_fat(c_data, 0);
    builder.set_bitmap_bit(c_data, false);
    return builder;
}

DeletedFoldersVolume deleted_folders_volume()
{
    DeletedFoldersVolume volume;
    auto& builder = volume.builder;
    std::uint32_t const root = builder.root_cluster();
    struct Folder {
        const char* name;
        int files;
        bool deleted;
    };
    const Folder folders[] = { { "photos", 4, true }, { "music", 3, true }, { "docs", 50, true },
        { "videos", 2, false }, { "games", 2, false }, { "notes", 3, false } };
    int seed = 0;
    for (const Folder& folder : folders) {
        // A file name such as doc49.dat needs a set of three 32-byte entries, 96 bytes. Fifty sets
        // take 4800 bytes, more than one 4096-byte cluster, so docs gets two.
        const bool two_clusters = folder.files > 40;
        const auto ref = builder.add_folder(root, folder.name, two_clusters ? 2 : 1);
        std::string const path = std::string("X:\\") + folder.name;
        volume.folders.push_back(path);
        volume.directory_clusters.push_back(ref.first_cluster);
        for (int i = 0; i < folder.files; ++i, ++seed) {
            std::string const name = std::string(folder.name).substr(0, 3) + std::to_string(i) + ".dat";
            // Sizes from a few bytes to three clusters; content tells each file from the others.
            std::string content;
            // The seed runs on across folders, which varies the sizes: seed 1 asks for at least 40
            // + 2311 = 2351 bytes, seed 6 for 40 + 13866 % 12000 = 1906. Whole pieces are
            // appended, so a file may run over its target by part of a piece. Each piece records
            // the offset at which it starts, so content does not repeat within a file.
            while (content.size() < static_cast<std::size_t>(40 + (seed * 2311) % 12000))
                content
                    += std::string(folder.name) + "/" + std::to_string(i) + ":" + std::to_string(content.size()) + ";";
            builder.add_file(ref.first_cluster, name, content, { true, folder.deleted });
            volume.files.push_back(PlantedFile { path + "\\" + name, content, folder.deleted });
        }
        if (!folder.deleted)
            continue;
        builder.delete_entry(ref);
        if (!two_clusters)
            continue;
        // The folder's second directory cluster lies far from its first, as a folder that grew later has it.
        std::uint32_t const second = ref.first_cluster + 1;
        std::uint32_t const far = builder.cluster_count() - 50; // the builder allocates from the start
        // The move comes after delete_entry, so the links written here are the final ones: first
        // to far, far to the end mark, and nothing from the old second cluster. The copy must
        // precede the zeroing, or the entries would be lost.
        builder.copy_cluster(second, far);
        builder.zero_cluster(second);
        builder.set_fat(ref.first_cluster, far);
        builder.set_fat(far, 0xFFFFFFFF);
        builder.set_fat(second, 0);
        builder.set_bitmap_bit(far, false);
        volume.directory_clusters.push_back(far);
    }
    return volume;
}

// The state is built from the reader, geometry, clock and progress of this same object, so those
// members are declared before it. The clock function captures the address of the clock member, so
// a fixture has to stay where it was constructed.
DeepScanFixture::DeepScanFixture(quillmar::testing::ExfatImageBuilder& builder, bool extended, std::string_view scope)
    : volume(builder)
    , state(volume.reader, volume.geometry, "X:\\", scope, extended,
          ExfatDeepDeadlines::from_budget(clock.now(), std::chrono::seconds(600)),
          ExfatDeepProgress { progress, clock.function() })
{
    // If no bitmap can be loaded, the state keeps the one it was constructed with and the fixture
    // is still usable.
    if (auto bitmap = load_exfat_bitmap(volume.geometry, volume.reader))
        state.bitmap = std::move(*bitmap);
}

ExfatFoundItem found_item(
    std::string path, std::uint32_t first_cluster, std::uint64_t size, ExfatItemStatus status, bool is_dir, bool named)
{
    ExfatFoundItem item;
    // The name is cut out before the path is moved from. A path without a backslash becomes the
    // name whole, since npos + 1 is 0; "X:\" gives an empty name.
    item.name = path.substr(path.find_last_of('\\') + 1);
    item.path = std::move(path);
    item.first_cluster = first_cluster;
    item.size = size;
    item.status = status;
    item.is_dir = is_dir;
    item.named = named;
    item.nameless = !named;
    return item;
}

std::vector<std::string> item_paths(const std::vector<ExfatFoundItem>& items)
{
    std::vector<std::string> paths;
    for (const ExfatFoundItem& item : items)
        paths.push_back(item.path);
    return paths;
}

// Compares paths exactly, letter case included, and returns the first match. The pointer refers
// into the vector, so it is good only until the vector reallocates or is destroyed.
const ExfatFoundItem* find_item(const std::vector<ExfatFoundItem>& items, std::string_view path)
{
    for (const ExfatFoundItem& item : items) {
        if (item.path == path)
            return &item;
    }
    return nullptr;
}

std::string source_key(const ExfatFoundItem& item)
{
    if (item.first_cluster < 2)
        return fmt::format("exfat:0:{}", item.size);
    return fmt::format("exfat:{}:{}:{}", item.no_fat_chain ? "nc" : "fat", item.first_cluster, item.size);
}

std::string describe(const std::vector<ExfatFoundItem>& items)
{
    std::string out;
    for (const ExfatFoundItem& item : items) {
        out += item.path + " | " + std::to_string(item.size) + " | " + std::to_string(item.first_cluster) + " | "
            + std::string(exfat_status_text(item.status)) + (item.is_dir ? " | dir" : "") + "\n";
    }
    return out;
}

} // namespace quillmar::exfat::test_tools
