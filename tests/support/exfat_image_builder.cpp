// exFAT images built byte by byte for tests and benchmarks.
#include "support/exfat_image_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quillmar::testing {

namespace {

// Stores the low width bytes of value, lowest byte first: 0x1234 with width 2 becomes 34 12. The
// vector is not grown, so the caller sizes it beforehand.
void put(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes the sequence length from the lead byte and makes a surrogate pair from code points above
// 0xFFFF: F0 9F 98 80 is U+1F600, less 0x10000 is 0xF600, giving D83D DE00. The input is not
// validated.
std::u16string utf16_of(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Folds ASCII letters alone. The up-case table on the image and the name hashes both come from
// this function, so they agree with each other.
char16_t upcase(char16_t unit)
{
    return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 32) : unit;
}

constexpr unsigned upcase_entries = 128;
constexpr std::uint64_t page_bytes = 65536;

// Calls part(page, offset within it, length, bytes done) for each page the range touches, in order.
template <typename Part>
void for_each_page_part(std::uint64_t size, std::uint64_t offset, std::uint64_t length, Part part)
{
    // Compares against size - offset because offset + length could wrap around. Within bounds, a
    // range of 10 bytes at 65530 is split into 6 bytes of page 0 and 4 of page 1.
    if (offset > size || length > size - offset)
        throw std::runtime_error("access outside the exFAT test image");
    std::uint64_t done = 0;
    while (done < length) {
        std::uint64_t const at = offset + done;
        std::uint64_t const within = at % page_bytes;
        std::uint64_t const piece = std::min(length - done, page_bytes - within);
        part(at / page_bytes, within, piece, done);
        done += piece;
    }
}

} // namespace

void ExfatImageBuilder::Pages::write(std::uint64_t offset, const std::uint8_t* data, std::uint64_t length)
{
    for_each_page_part(
        m_size, offset, length, [&](std::uint64_t page, std::uint64_t within, std::uint64_t piece, std::uint64_t done) {
            // The lookup creates a missing page, empty, which is then filled with zeros; pages
            // without a write take no memory and read as zeros.
            auto& bytes = m_pages[page];
            if (bytes.empty())
                bytes.assign(page_bytes, 0);
            std::memcpy(bytes.data() + within, data + done, piece);
        });
}

void ExfatImageBuilder::Pages::read(std::uint64_t offset, std::uint8_t* data, std::uint64_t length) const
{
    for_each_page_part(
        m_size, offset, length, [&](std::uint64_t page, std::uint64_t within, std::uint64_t piece, std::uint64_t done) {
            const auto found = m_pages.find(page);
            if (found == m_pages.end())
                std::memset(data + done, 0, piece);
            else
                std::memcpy(data + done, found->second.data() + within, piece);
        });
}

std::vector<std::uint8_t> ExfatImageBuilder::Pages::read(std::uint64_t offset, std::uint64_t length) const
{
    std::vector<std::uint8_t> bytes(length);
    read(offset, bytes.data(), length);
    return bytes;
}

// The order matters: the sizes fix the length of the page store, which must exist before the first
// FAT write, and the bitmap is allocated before the up-case table and the root so that their
// clusters can be marked in it.
ExfatImageBuilder::ExfatImageBuilder(Options options)
    : m_options(options)
    , m_sector_size(std::uint64_t { 1 } << options.sector_shift)
    , m_cluster_size(m_sector_size << options.cluster_shift)
    , m_pages(0)
{
    // Cluster numbers start at 2, hence two extra entries of 4 bytes. 1000 clusters need 4008
    // bytes, which is 8 sectors of 512.
    std::uint64_t const fat_bytes = (std::uint64_t { options.cluster_count } + 2) * 4;
    m_fat_sectors = (fat_bytes + m_sector_size - 1) / m_sector_size;
    std::uint64_t const sectors_per_cluster = std::uint64_t { 1 } << options.cluster_shift;
    // Rounds the heap start up to a multiple of the cluster size: with 8 sectors per cluster, a
    // FAT that ends at sector 33 puts it at 40.
    m_heap_sector
        = (m_fat_sector + m_fat_sectors + sectors_per_cluster - 1) / sectors_per_cluster * sectors_per_cluster;
    std::uint64_t const total = m_heap_sector * m_sector_size + options.cluster_count * m_cluster_size;
    m_pages = Pages(total);
    set_fat(0, 0xFFFFFFF8);
    set_fat(1, 0xFFFFFFFF);

    std::uint64_t const bitmap_bytes = (options.cluster_count + 7) / 8;
    const auto bitmap = allocate(static_cast<std::uint32_t>((bitmap_bytes + m_cluster_size - 1) / m_cluster_size));
    m_bitmap_cluster = bitmap.front();
    const auto upcase_clusters
        = allocate(static_cast<std::uint32_t>((upcase_entries * 2 + m_cluster_size - 1) / m_cluster_size));
    m_upcase_cluster = upcase_clusters.front();
    std::vector<std::uint8_t> table(upcase_entries * 2);
    std::uint32_t table_checksum = 0;
    for (unsigned i = 0; i < upcase_entries; ++i)
        put(table, 2 * i, upcase(static_cast<char16_t>(i)), 2);
    for (std::uint8_t const b : table)
        table_checksum = ((table_checksum & 1) ? 0x80000000u : 0) + (table_checksum >> 1) + b;
    write_in_cluster(m_upcase_cluster, 0, table);
    const auto root = allocate(options.root_clusters);
    m_root_cluster = root.front();
    m_directories[m_root_cluster] = Directory { root, 0 };

    // The root begins with two 32-byte entries, 0x81 for the allocation bitmap and 0x82 for the
    // up-case table, each holding its first cluster at byte 20 and its length at byte 24.
    std::vector<std::uint8_t> entries(64, 0);
    entries[0] = 0x81;
    put(entries, 20, m_bitmap_cluster, 4);
    put(entries, 24, bitmap_bytes, 8);
    entries[32] = 0x82;
    put(entries, 32 + 4, table_checksum, 4);
    put(entries, 32 + 20, m_upcase_cluster, 4);
    put(entries, 32 + 24, table.size(), 8);
    m_bitmap_entry_offset = cluster_offset(m_root_cluster);
    write_bytes(m_bitmap_entry_offset, entries);
    // Keeps the first entry set added to the root from overwriting these two entries.
    m_directories[m_root_cluster].next_slot = 64;
}

// The heap begins with cluster 2, so cluster must be at least 2. With clusters of 4096 bytes,
// cluster 5 lies 12288 bytes into the heap.
std::uint64_t ExfatImageBuilder::cluster_offset(std::uint32_t cluster) const
{
    return m_heap_sector * m_sector_size + (std::uint64_t { cluster } - 2) * m_cluster_size;
}

// Hands out consecutive numbers, one at the least, and links them in the FAT: for 5, 6 and 7 the
// entries become 6, 7 and 0xFFFFFFFF, the end mark. Contiguous files and folders and delete_entry
// rely on the numbers being consecutive.
std::vector<std::uint32_t> ExfatImageBuilder::allocate(std::uint32_t count)
{
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
        if (m_next_free > m_options.cluster_count + 1)
            throw std::runtime_error("exFAT test image is full");
        clusters.push_back(m_next_free++);
    }
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
        set_bitmap_bit(clusters[i], true);
    }
    return clusters;
}

// Builds a file entry, a stream entry and one name entry per 15 UTF-16 units. A name of 20 units
// takes two name entries, so the set is 128 bytes long and byte 1 counts 3 entries after the
// first. The name length is stored in one byte, which limits a name to 255 units.
std::vector<std::uint8_t> ExfatImageBuilder::entry_set(std::string_view name, std::uint32_t first_cluster,
    std::uint64_t size, bool is_dir, bool no_fat_chain, bool deleted, std::optional<std::uint64_t> valid_size)
{
    std::u16string const units = utf16_of(name);
    std::size_t const name_entries = (units.size() + 14) / 15;
    std::vector<std::uint8_t> set(32 * (2 + name_entries), 0);
    set[0] = 0x85;
    set[1] = static_cast<std::uint8_t>(1 + name_entries);
    put(set, 4, is_dir ? 0x10 : 0x20, 2);
    put(set, 8, 0x5A210000, 4); // 2025-01-01 timestamps
    put(set, 12, 0x5A210000, 4);
    put(set, 16, 0x5A210000, 4);
    set[32] = 0xC0;
    // Bit 0x02 tells a reader that the clusters are contiguous and the FAT is not to be consulted.
    set[33] = static_cast<std::uint8_t>(0x01 | (no_fat_chain ? 0x02 : 0x00));
    set[35] = static_cast<std::uint8_t>(units.size());
    // The hash covers the up-cased name, low byte of each unit first, so names differing in ASCII
    // case hash alike. For "a", the bytes 41 and 00 give 0x0041 and then 0x8020.
    std::uint16_t hash = 0;
    for (const char16_t unit : units) {
        const char16_t up = upcase(unit);
        for (std::uint8_t const b : { static_cast<std::uint8_t>(up & 0xFF), static_cast<std::uint8_t>(up >> 8) })
            hash = static_cast<std::uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
    }
    put(set, 36, hash, 2);
    put(set, 40, valid_size.value_or(size), 8);
    put(set, 52, first_cluster, 4);
    put(set, 56, size, 8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::size_t const entry = 2 + i / 15;
        if (i % 15 == 0)
            set[32 * entry] = 0xC1;
        put(set, 32 * entry + 2 + 2 * (i % 15), units[i], 2);
    }
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // Bytes 2 and 3 hold the checksum itself.
        if (i == 2 || i == 3)
            continue;
        checksum = static_cast<std::uint16_t>(((checksum & 1) ? 0x8000 : 0) + (checksum >> 1) + set[i]);
    }
    put(set, 2, checksum, 2);
    // Clearing the top bit marks an entry as unused, 0x85 becoming 0x05. It is done after the
    // checksum, which therefore still matches the set as it was in use.
    if (deleted) {
        for (std::size_t i = 0; i < set.size(); i += 32)
            set[i] &= 0x7F;
    }
    return set;
}

// dir_cluster must be the first cluster of a folder this builder made, the key of m_directories.
// The set stays within one cluster, which lets delete_entry and rename reach its entries at
// ref.offset plus multiples of 32.
ExfatImageBuilder::EntryRef ExfatImageBuilder::append_set(
    std::uint32_t dir_cluster, const std::vector<std::uint8_t>& set, std::uint32_t first_cluster)
{
    auto found = m_directories.find(dir_cluster);
    if (found == m_directories.end())
        throw std::runtime_error("no such folder in the exFAT test image");
    Directory& dir = found->second;
    if (dir.next_slot + set.size() > dir.clusters.size() * m_cluster_size)
        throw std::runtime_error("exFAT test folder is full");
    // A set never straddles a cluster boundary here, so that the walk through chained clusters stays simple.
    std::uint64_t const within = dir.next_slot % m_cluster_size;
    if (within + set.size() > m_cluster_size)
        dir.next_slot += m_cluster_size - within;
    // Moving on to the next cluster may have passed the folder's last one, so the room is checked
    // again before clusters is indexed.
    if (dir.next_slot + set.size() > dir.clusters.size() * m_cluster_size)
        throw std::runtime_error("exFAT test folder is full");
    std::uint64_t const offset
        = cluster_offset(dir.clusters[dir.next_slot / m_cluster_size]) + dir.next_slot % m_cluster_size;
    write_bytes(offset, set);
    dir.next_slot += set.size();
    return EntryRef { offset, static_cast<std::uint32_t>(set.size() / 32), first_cluster };
}

// Empty content takes no cluster and leaves the first cluster 0, which delete_entry recognises.
ExfatImageBuilder::EntryRef ExfatImageBuilder::add_file(
    std::uint32_t dir_cluster, std::string_view name, std::string_view content, FileOptions options)
{
    std::uint32_t first = 0;
    if (!content.empty()) {
        const auto clusters
            = allocate(static_cast<std::uint32_t>((content.size() + m_cluster_size - 1) / m_cluster_size));
        first = clusters.front();
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            std::size_t const start = i * m_cluster_size;
            std::size_t const length = std::min<std::size_t>(m_cluster_size, content.size() - start);
            std::string_view const part = content.substr(start, length);
            write_in_cluster(clusters[i], 0, std::vector<std::uint8_t>(part.begin(), part.end()));
            if (options.no_fat_chain)
                set_fat(clusters[i], 0);
        }
    }
    const auto ref = append_set(dir_cluster,
        entry_set(name, first, content.size(), false, options.no_fat_chain, false, options.valid_size), first);
    // The set is written in use and then deleted, because delete_entry also clears the bitmap
    // bits; content and FAT entries stay.
    if (options.deleted)
        delete_entry(ref);
    return ref;
}

// Registers the folder under its first cluster, so ref.first_cluster is what to pass as
// dir_cluster for its children. A deleted folder stays registered and can still be filled.
ExfatImageBuilder::EntryRef ExfatImageBuilder::add_folder(
    std::uint32_t dir_cluster, std::string_view name, std::uint32_t clusters, bool deleted)
{
    const auto taken = allocate(clusters);
    m_directories[taken.front()] = Directory { taken, 0 };
    const auto ref = append_set(
        dir_cluster, entry_set(name, taken.front(), taken.size() * m_cluster_size, true, false, false), taken.front());
    if (deleted)
        delete_entry(ref);
    return ref;
}

ExfatImageBuilder::EntryRef ExfatImageBuilder::add_contiguous_folder(
    std::uint32_t dir_cluster, std::string_view name, std::uint32_t clusters)
{
    const auto taken = allocate(clusters);
    for (std::uint32_t const cluster : taken)
        set_fat(cluster, 0);
    m_directories[taken.front()] = Directory { taken, 0 };
    return append_set(
        dir_cluster, entry_set(name, taken.front(), taken.size() * m_cluster_size, true, true, false), taken.front());
}

// Marks the entries unused and frees the clusters in the bitmap, leaving data and FAT as they
// were. The number of clusters comes from the size in the stream entry: 5000 bytes in clusters of
// 4096 free two, counted upwards from the first.
void ExfatImageBuilder::delete_entry(const EntryRef& ref)
{
    const auto stream = m_pages.read(ref.offset + 32, 32);
    std::uint64_t size = 0;
    for (unsigned i = 0; i < 8; ++i)
        size |= std::uint64_t { stream[24 + i] } << (8 * i);
    for (std::uint32_t i = 0; i < ref.entries; ++i) {
        auto type = m_pages.read(ref.offset + 32 * i, 1);
        type[0] &= 0x7F;
        m_pages.write(ref.offset + 32 * i, type.data(), 1);
    }
    if (ref.first_cluster < 2)
        return;
    std::uint64_t const count = std::max<std::uint64_t>((size + m_cluster_size - 1) / m_cluster_size, 1);
    for (std::uint64_t i = 0; i < count; ++i)
        set_bitmap_bit(static_cast<std::uint32_t>(ref.first_cluster + i), false);
}

// Marks the old set unused where it stands and appends a new one that points to the same clusters;
// the bitmap is untouched because the data stays in use. Use the returned ref from then on, since
// the old one names the unused set.
ExfatImageBuilder::EntryRef ExfatImageBuilder::rename(
    std::uint32_t dir_cluster, const EntryRef& ref, std::string_view new_name)
{
    const auto file = m_pages.read(ref.offset, 32);
    const auto stream = m_pages.read(ref.offset + 32, 32);
    std::uint64_t size = 0;
    for (unsigned i = 0; i < 8; ++i)
        size |= std::uint64_t { stream[24 + i] } << (8 * i);
    const bool is_dir = (file[4] & 0x10) != 0;
    const bool no_fat_chain = (stream[1] & 0x02) != 0;
    for (std::uint32_t i = 0; i < ref.entries; ++i) {
        auto type = m_pages.read(ref.offset + 32 * i, 1);
        type[0] &= 0x7F;
        m_pages.write(ref.offset + 32 * i, type.data(), 1);
    }
    return append_set(
        dir_cluster, entry_set(new_name, ref.first_cluster, size, is_dir, no_fat_chain, false), ref.first_cluster);
}

// Places content at a chosen cluster, even one freed before, without going through allocate.
// m_next_free does not move, so a later allocation can still reach these clusters.
ExfatImageBuilder::EntryRef ExfatImageBuilder::add_file_at(
    std::uint32_t dir_cluster, std::string_view name, std::uint32_t first_cluster, std::string_view content)
{
    std::uint64_t const clusters = std::max<std::uint64_t>((content.size() + m_cluster_size - 1) / m_cluster_size, 1);
    for (std::uint64_t i = 0; i < clusters; ++i) {
        const auto cluster = static_cast<std::uint32_t>(first_cluster + i);
        std::size_t const start = static_cast<std::size_t>(i * m_cluster_size);
        std::string_view const part = content.substr(std::min(start, content.size()), m_cluster_size);
        // Cleared first, or the bytes of an earlier file would remain behind a short last part.
        zero_cluster(cluster);
        write_in_cluster(cluster, 0, std::vector<std::uint8_t>(part.begin(), part.end()));
        set_fat(cluster, 0);
        set_bitmap_bit(cluster, true);
    }
    return append_set(dir_cluster, entry_set(name, first_cluster, content.size(), false, true, false), first_cluster);
}

void ExfatImageBuilder::write_bytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    m_pages.write(offset, bytes.data(), bytes.size());
}

void ExfatImageBuilder::write_in_cluster(
    std::uint32_t cluster, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    write_bytes(cluster_offset(cluster) + offset, bytes);
}

void ExfatImageBuilder::set_fat(std::uint32_t cluster, std::uint32_t value)
{
    std::vector<std::uint8_t> entry(4);
    put(entry, 0, value, 4);
    write_bytes(m_fat_sector * m_sector_size + 4 * std::uint64_t { cluster }, entry);
}

// Cluster 2 is bit 0. Cluster 12 has index 10, which is bit 2 of byte 1, mask 0x04.
void ExfatImageBuilder::set_bitmap_bit(std::uint32_t cluster, bool in_use)
{
    if (m_bitmap_cluster == 0 && cluster != 2)
        return;
    std::uint32_t const bitmap = m_bitmap_cluster == 0 ? 2 : m_bitmap_cluster;
    std::uint64_t const index = std::uint64_t { cluster } - 2;
    std::uint64_t const at = cluster_offset(bitmap) + index / 8;
    auto byte = m_pages.read(at, 1);
    const auto bit = static_cast<std::uint8_t>(1u << (index % 8));
    byte[0] = static_cast<std::uint8_t>(in_use ? (byte[0] | bit) : (byte[0] & ~bit));
    m_pages.write(at, byte.data(), 1);
}

void ExfatImageBuilder::zero_cluster(std::uint32_t cluster)
{
    write_bytes(cluster_offset(cluster), std::vector<std::uint8_t>(m_cluster_size, 0));
}

void ExfatImageBuilder::copy_cluster(std::uint32_t from, std::uint32_t to)
{
    write_bytes(cluster_offset(to), m_pages.read(cluster_offset(from), m_cluster_size));
}

// Moves the up-case entry into the first slot and leaves an unused entry in the second. To be
// called once at most: a second call would copy the unused entry over the up-case entry.
void ExfatImageBuilder::drop_bitmap_entry()
{
    write_bytes(m_bitmap_entry_offset, std::vector<std::uint8_t>(32, 0));
    // The up-case entry now leads; a zero slot before it would end the directory.
    std::vector<std::uint8_t> upcase = m_pages.read(m_bitmap_entry_offset + 32, 32);
    write_bytes(m_bitmap_entry_offset, upcase);
    upcase[0] = 0x02; // an unused benign entry keeps the slot
    write_bytes(m_bitmap_entry_offset + 32, upcase);
}

// Writes twelve sectors: the boot sector, eight extended boot sectors, two zero sectors and the
// checksum sector. The checksum is computed from what was written, so it has to come last.
void ExfatImageBuilder::write_boot_region(std::uint64_t first_sector)
{
    std::uint64_t const base = first_sector * m_sector_size;
    std::vector<std::uint8_t> boot(m_sector_size, 0);
    boot[0] = 0xEB;
    boot[1] = 0x76;
    boot[2] = 0x90;
    std::memcpy(&boot[3], "EXFAT   ", 8);
    std::uint64_t const total_sectors = m_pages.size() / m_sector_size;
    put(boot, 72, total_sectors, 8);
    put(boot, 80, m_fat_sector, 4);
    put(boot, 84, m_fat_sectors, 4);
    put(boot, 88, m_heap_sector, 4);
    put(boot, 92, m_options.cluster_count, 4);
    put(boot, 96, m_root_cluster, 4);
    put(boot, 100, 0x51A7E0C5, 4);
    put(boot, 104, 0x0100, 2);
    boot[108] = static_cast<std::uint8_t>(m_options.sector_shift);
    boot[109] = static_cast<std::uint8_t>(m_options.cluster_shift);
    boot[110] = 1;
    boot[111] = 0x80;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    write_bytes(base, boot);
    std::vector<std::uint8_t> extended(m_sector_size, 0);
    // This signature ends the sector whatever its size, while that of the boot sector stays at
    // bytes 510 and 511.
    extended[m_sector_size - 2] = 0x55;
    extended[m_sector_size - 1] = 0xAA;
    for (std::uint64_t s = 1; s <= 8; ++s)
        write_bytes(base + s * m_sector_size, extended);
    std::vector<std::uint8_t> zero(m_sector_size, 0);
    write_bytes(base + 9 * m_sector_size, zero);
    write_bytes(base + 10 * m_sector_size, zero);
    std::uint32_t checksum = 0;
    const auto region = m_pages.read(base, 11 * m_sector_size);
    for (std::uint64_t i = 0; i < region.size(); ++i) {
        // exFAT leaves the volume flags (106 and 107) and the percentage in use (112) out of the
        // checksum, since they change while the volume is in use.
        if (i == 106 || i == 107 || i == 112)
            continue;
        checksum = ((checksum & 1) ? 0x80000000u : 0) + (checksum >> 1) + region[i];
    }
    // The sum is repeated to fill the sector, 128 times for 512 bytes.
    std::vector<std::uint8_t> sums(m_sector_size, 0);
    for (std::uint64_t i = 0; i < m_sector_size; i += 4)
        put(sums, i, checksum, 4);
    write_bytes(base + 11 * m_sector_size, sums);
}

// Writes the boot region and its backup at sector 12 anew on each call, replacing bytes put into
// those 24 sectors before. The returned reference is to m_image, which the next call overwrites.
const std::vector<std::uint8_t>& ExfatImageBuilder::image()
{
    write_boot_region(0);
    write_boot_region(12);
    m_image = m_pages.read(0, m_pages.size());
    return m_image;
}

void ExfatImageBuilder::write_to(const std::string& path)
{
    write_boot_region(0);
    write_boot_region(12);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot create " + path);
    bool written = true;
    for (const auto& [page, bytes] : m_pages.pages()) {
        std::uint64_t const offset = page * page_bytes;
        // The last page is cut to the image size: of 100000 bytes, page 1 supplies 34464.
        std::uint64_t const length = std::min<std::uint64_t>(bytes.size(), m_pages.size() - offset);
        written = written && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0
            && std::fwrite(bytes.data(), 1, length, file) == length;
    }
    // The last byte sets the file's length; what lies before it unwritten stays a hole.
    std::uint8_t const zero = 0;
    written = written && m_pages.size() > 0 && std::fseek(file, static_cast<long>(m_pages.size() - 1), SEEK_SET) == 0;
    // When the last page is among those written, the file already reaches its full length.
    if (written && m_pages.pages().count((m_pages.size() - 1) / page_bytes) == 0)
        written = std::fwrite(&zero, 1, 1, file) == 1;
    // The file is closed even after a failed write, and the result of fclose counts because
    // buffered data may fail to reach the disk there.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw std::runtime_error("cannot write " + path);
}

} // namespace quillmar::testing
