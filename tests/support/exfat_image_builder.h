// Byte-built exFAT images that the format's checker accepts (boot region with checksum, FAT, allocation bitmap,
// up-case table, root directory), with files and folders added in code and surgery for damaged cases.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmar::testing {

struct ExfatBuilderOptions {
    unsigned sector_shift { 9 };
    unsigned cluster_shift { 0 }; ///< sectors per cluster as a shift (0: one sector)
    std::uint32_t cluster_count { 512 };
    std::uint32_t root_clusters { 1 };
};

struct ExfatFileOptions {
    bool no_fat_chain { true };
    bool deleted { false };
    /// The stream extension's valid data length; absent: the content's size. All of the content is written anyway.
    std::optional<std::uint64_t> valid_size {};
};

class ExfatImageBuilder {
public:
    using Options = ExfatBuilderOptions;
    using FileOptions = ExfatFileOptions;

    /// Where an entry set was written: its byte offset in the image and its entry count.
    struct EntryRef {
        std::uint64_t offset { 0 };
        std::uint32_t entries { 0 };
        std::uint32_t first_cluster { 0 };
    };

    explicit ExfatImageBuilder(Options options);

    std::uint32_t root_cluster() const { return m_root_cluster; }
    std::uint32_t bitmap_cluster() const { return m_bitmap_cluster; }
    std::uint64_t cluster_size() const { return m_cluster_size; }
    std::uint64_t sector_size() const { return m_sector_size; }
    std::uint32_t cluster_count() const { return m_options.cluster_count; }
    std::uint64_t cluster_offset(std::uint32_t cluster) const;
    std::uint64_t fat_offset() const { return m_fat_sector * m_sector_size; }

    /// Takes count free clusters (contiguous when possible), marks them in use and links them in the FAT.
    std::vector<std::uint32_t> allocate(std::uint32_t count);

    /// Adds a file with this content under the folder whose first cluster is given. Deleting clears the set's in-use
    /// bits and frees its clusters in the bitmap (the data stays).
    EntryRef add_file(
        std::uint32_t dir_cluster, std::string_view name, std::string_view content, FileOptions options = {});
    /// Adds a folder of the given size in clusters (a FAT chain).
    EntryRef add_folder(
        std::uint32_t dir_cluster, std::string_view name, std::uint32_t clusters = 1, bool deleted = false);
    /// Adds a folder of the given size in clusters the way Windows writes one: its clusters follow each other, its
    /// set says NoFatChain, and its FAT entries stay 0.
    EntryRef add_contiguous_folder(std::uint32_t dir_cluster, std::string_view name, std::uint32_t clusters);
    /// Marks a written set deleted (in-use bits cleared) and frees its clusters in the bitmap.
    void delete_entry(const EntryRef& ref);
    /// Renames a set the way a writer does when the new name needs a set of its own: the old set is marked not in
    /// use and left in place, still naming the data, and a new set naming the same data follows the folder's last
    /// entry. The data stays in use.
    EntryRef rename(std::uint32_t dir_cluster, const EntryRef& ref, std::string_view new_name);
    /// Adds a live file whose content is written over clusters from first_cluster on (contiguous, marked in use, no
    /// FAT chain), as a writer that reuses freed clusters does.
    EntryRef add_file_at(
        std::uint32_t dir_cluster, std::string_view name, std::uint32_t first_cluster, std::string_view content);

    /// The bytes of one entry set (File, Stream, Names) with its checksum and name hash; the valid data length is
    /// the size unless given.
    static std::vector<std::uint8_t> entry_set(std::string_view name, std::uint32_t first_cluster, std::uint64_t size,
        bool is_dir, bool no_fat_chain, bool deleted, std::optional<std::uint64_t> valid_size = std::nullopt);

    // Surgery.
    void write_bytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    void write_in_cluster(std::uint32_t cluster, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    void set_fat(std::uint32_t cluster, std::uint32_t value);
    void set_bitmap_bit(std::uint32_t cluster, bool in_use);
    void zero_cluster(std::uint32_t cluster);
    void copy_cluster(std::uint32_t from, std::uint32_t to);
    /// Removes the bitmap entry from the root directory (the bitmap itself stays).
    void drop_bitmap_entry();

    /// The finished image (the boot checksum is written here), made whole in memory.
    const std::vector<std::uint8_t>& image();
    /// Writes the finished image to a file; the parts never written stay holes, so a large image costs what it holds.
    void write_to(const std::string& path);

private:
    /// The image in pages made on first write; unwritten bytes read as zero.
    class Pages {
    public:
        explicit Pages(std::uint64_t size_bytes)
            : m_size(size_bytes)
        {
        }
        std::uint64_t size() const { return m_size; }
        void write(std::uint64_t offset, const std::uint8_t* data, std::uint64_t length);
        void read(std::uint64_t offset, std::uint8_t* data, std::uint64_t length) const;
        std::vector<std::uint8_t> read(std::uint64_t offset, std::uint64_t length) const;
        const std::map<std::uint64_t, std::vector<std::uint8_t>>& pages() const { return m_pages; }

    private:
        std::uint64_t m_size;
        std::map<std::uint64_t, std::vector<std::uint8_t>> m_pages; // page number -> bytes
    };

    struct Directory {
        std::vector<std::uint32_t> clusters;
        std::uint64_t next_slot { 0 };
    };

    EntryRef append_set(std::uint32_t dir_cluster, const std::vector<std::uint8_t>& set, std::uint32_t first_cluster);
    void write_boot_region(std::uint64_t first_sector);

    Options m_options;
    std::uint64_t m_sector_size;
    std::uint64_t m_cluster_size;
    std::uint64_t m_fat_sector { 24 };
    std::uint64_t m_fat_sectors { 0 };
    std::uint64_t m_heap_sector { 0 };
    std::uint32_t m_bitmap_cluster { 0 };
    std::uint32_t m_upcase_cluster { 0 };
    std::uint32_t m_root_cluster { 0 };
    std::uint32_t m_next_free { 2 };
    std::uint64_t m_bitmap_entry_offset { 0 };
    Pages m_pages;
    std::vector<std::uint8_t> m_image; ///< the whole image, made by image()
    std::unordered_map<std::uint32_t, Directory> m_directories;
};

} // namespace quillmar::testing
