// The FAT benchmarks' image, written entry by entry.
#include "support/fat_synthetic_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include <fmt/format.h>

namespace quillmar::bench {

namespace {

constexpr std::uint32_t end_of_chain = 0x0FFFFFFF;

// Little-endian. The top byte is widened to unsigned before its shift, because a value of 0x80 or
// more would not fit a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Low byte first. Bits above the sixteenth are dropped, which put32 relies on for its lower half.
void put16(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* p, std::uint32_t value)
{
    put16(p, value);
    put16(p + 2, value >> 16);
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: a sum of 3 becomes 0x81,
// and adding 0x41 gives 0xC2. Long-name parts carry this value to tie them to their short entry.
std::uint8_t short_name_checksum(const std::array<std::uint8_t, 11>& name)
{
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : name)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + byte);
    return sum;
}

// Appends the long-name parts (last part first, as on disk) and the short entry of one name.
void append_entry(std::vector<std::uint8_t>& dir, const std::string& long_name, const std::string& short11,
    std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size, bool deleted)
{
    // short11 must hold at least 11 characters, padded with spaces and without a dot.
    std::array<std::uint8_t, 11> name {};
    std::copy_n(short11.begin(), 11, name.begin());
    // Taken from the name before deletion marks its first byte, so a deleted file's long parts
    // still carry the checksum of the full name.
    const std::uint8_t checksum = short_name_checksum(name);
    // Byte positions of the 13 characters in a part. They leave out bytes 11 to 13 and 26 to 27,
    // which hold other fields.
    static constexpr std::array<std::size_t, 13> offsets { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    // Rounds up: the 19 characters of "Document 000000.txt" need 2 parts. An empty name needs
    // none, so the dot entries get just a short entry.
    const std::size_t parts = (long_name.size() + 12) / 13;
    for (std::size_t part = parts; part-- > 0;) {
        std::array<std::uint8_t, 32> entry {};
        // Parts are numbered from 1, and the name's last part, written first, also carries 0x40:
        // two parts begin with 0x42 and 0x01. Deletion replaces the number altogether.
        entry[0] = static_cast<std::uint8_t>((part + 1) | (part + 1 == parts ? 0x40 : 0));
        if (deleted)
            entry[0] = 0xE5;
        entry[11] = 0x0F;
        entry[13] = checksum;
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = part * 13 + i;
            // One zero follows the name and 0xFFFF fills the rest, so the second part of a
            // 19-character name holds 6 characters, a zero and 6 fillers. A name that fills its
            // parts exactly gets no zero. Each byte becomes one unit, which suits ASCII names
            // only.
            std::uint32_t unit = 0xFFFF;
            if (at < long_name.size())
                unit = static_cast<std::uint8_t>(long_name[at]);
            else if (at == long_name.size())
                unit = 0;
            put16(entry.data() + offsets[i], unit);
        }
        dir.insert(dir.end(), entry.begin(), entry.end());
    }
    std::array<std::uint8_t, 32> entry {};
    std::copy(name.begin(), name.end(), entry.begin());
    if (deleted)
        entry[0] = 0xE5;
    entry[11] = attributes;
    // The short entry keeps the cluster number in two halves, the high one at byte 20 and the low
    // one at 26.
    put16(entry.data() + 20, cluster >> 16);
    put16(entry.data() + 26, cluster & 0xFFFF);
    put32(entry.data() + 28, size);
    dir.insert(dir.end(), entry.begin(), entry.end());
}

} // namespace

// mkfs.fat makes an empty volume, and the tree is then written straight into it. Directories go to
// disk as they are completed, while the allocation table is changed in memory and written last.
// Files get an entry and a cluster number, but no content is written for them.
FatBenchImage build_fat_bench_image(
    const std::string& folder, const std::string& bulk_folder, std::uint32_t bulk_outside)
{
    FatBenchImage image { folder + "/fat32-100k.img" };
    // Removing the old file first makes truncate start from an empty one, so space that is never
    // written reads as zeros. The fixed volume number keeps repeated builds alike.
    const std::string command = fmt::format(
        "rm -f {0} && truncate -s 600M {0} && mkfs.fat -F 32 -s 8 -i 12345678 {0} >/dev/null", image.path);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot run: %s\n", command.c_str());
        std::exit(1);
    }
    // Opening for both reading and writing keeps the formatted content; output mode alone would
    // empty the file.
    std::fstream file(image.path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<std::uint8_t> boot(512);
    file.read(reinterpret_cast<char*>(boot.data()), 512);
    const std::uint32_t bytes_per_sector = boot[11] | (boot[12] << 8);
    const std::uint32_t cluster_size = bytes_per_sector * boot[13];
    const std::uint32_t reserved = boot[14] | (boot[15] << 8);
    const std::uint32_t fat_count = boot[16];
    const std::uint32_t fat_sectors = le32(boot, 36);
    const std::uint32_t root_cluster = le32(boot, 44);
    // Widened to 64 bits before multiplying, so that the byte offsets cannot overflow.
    const std::uint64_t fat_offset = std::uint64_t { reserved } * bytes_per_sector;
    const std::uint64_t data_offset = fat_offset + std::uint64_t { fat_count } * fat_sectors * bytes_per_sector;

    std::vector<std::uint8_t> fat(std::size_t { fat_sectors } * bytes_per_sector);
    file.seekg(static_cast<std::streamoff>(fat_offset));
    file.read(reinterpret_cast<char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    // Clusters are handed out in rising order, starting after the root's first one, and are never
    // given back.
    std::uint32_t next_free = root_cluster + 1;
    auto allocate = [&] { return next_free++; };
    // first must already be allocated; further clusters are taken only now, so a long directory
    // continues behind the clusters of its files. With 4,096-byte clusters, 5,000 bytes take two.
    // The zero padding marks the end of the entries.
    auto write_dir = [&](std::uint32_t first, std::vector<std::uint8_t> bytes) {
        const std::size_t clusters = std::max<std::size_t>(1, (bytes.size() + cluster_size - 1) / cluster_size);
        bytes.resize(clusters * cluster_size, 0);
        std::uint32_t cluster = first;
        for (std::size_t i = 0; i < clusters; ++i) {
            const std::uint32_t next = i + 1 < clusters ? allocate() : end_of_chain;
            put32(fat.data() + std::size_t { cluster } * 4, next);
            // Cluster numbers start at 2, so cluster 2 lies at the very start of the data area.
            file.seekp(static_cast<std::streamoff>(data_offset + std::uint64_t { cluster - 2 } * cluster_size));
            file.write(reinterpret_cast<const char*>(bytes.data() + i * cluster_size), cluster_size);
            cluster = next;
        }
    };

    std::vector<std::uint8_t> root;
    std::vector<std::uint8_t> bulk;
    const bool has_bulk = !bulk_folder.empty();
    // Reserved before the loop because the folders below it need its number for their ".."
    // entries, although its own content is written after them.
    const std::uint32_t bulk_cluster = has_bulk ? allocate() : 0;
    if (has_bulk) {
        append_entry(root, bulk_folder, "BULK       ", 0x10, bulk_cluster, 0, false);
        append_entry(bulk, "", ".          ", 0x10, bulk_cluster, 0, false);
        // A ".." entry that leads to the root holds 0 and not the root's real cluster number, as
        // FAT requires.
        append_entry(bulk, "", "..         ", 0x10, 0, 0, false);
    }
    // The last bulk_outside folders go to the root and the others below the bulk folder. The min
    // keeps the unsigned subtraction from wrapping when more are asked for than exist.
    const std::uint32_t in_bulk
        = has_bulk ? fat_bench_folder_count - std::min(bulk_outside, fat_bench_folder_count) : 0;
    std::uint32_t file_number = 0;
    for (std::uint32_t d = 0; d < fat_bench_folder_count; ++d) {
        const bool below_bulk = d < in_bulk;
        const std::string folder_name = fmt::format("Folder {:04}", d);
        const std::string parent = below_bulk ? bulk_folder + "/" + folder_name + "/" : folder_name + "/";
        const std::uint32_t folder_cluster = allocate();
        append_entry(
            below_bulk ? bulk : root, folder_name, fmt::format("FOLD{:04}   ", d), 0x10, folder_cluster, 0, false);
        std::vector<std::uint8_t> dir;
        append_entry(dir, "", ".          ", 0x10, folder_cluster, 0, false);
        append_entry(dir, "", "..         ", 0x10, below_bulk ? bulk_cluster : 0, 0, false);
        for (std::uint32_t f = 0; f < fat_bench_files_per_folder; ++f, ++file_number) {
            // Files 0, 3, 6 and so on are deleted; the count runs on from one folder to the next.
            const bool deleted = file_number % 3 == 0;
            const std::uint32_t cluster = allocate();
            // A deleted file's chain is cleared; a live one holds its single cluster.
            put32(fat.data() + std::size_t { cluster } * 4, deleted ? 0 : end_of_chain);
            const std::string name = fmt::format("Document {:06}.txt", file_number);
            // The short name uses the number within the folder, which is enough to make it unique
            // there: file 7 becomes DOC00007TXT, exactly 11 characters.
            append_entry(dir, name, fmt::format("DOC{:05}TXT", f), 0x20, cluster, 1000 + f, deleted);
            if (deleted)
                ++image.deleted_files;
            else
                image.live_files.push_back(parent + name);
        }
        write_dir(folder_cluster, std::move(dir));
    }
    if (has_bulk)
        write_dir(bulk_cluster, std::move(bulk));
    // The root comes after the loop because it gains entries while the folders are made.
    write_dir(root_cluster, std::move(root));
    // Each write_dir call changes the table in memory, so it is written only after the last of
    // them, the same bytes to every copy.
    for (std::uint32_t copy = 0; copy < fat_count; ++copy) {
        file.seekp(static_cast<std::streamoff>(fat_offset + std::uint64_t { copy } * fat.size()));
        file.write(reinterpret_cast<const char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    }
    return image;
}

} // namespace quillmar::bench
