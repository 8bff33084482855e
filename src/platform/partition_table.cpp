// MBR and GPT decoding for whole-disk images.
#include "platform/partition_table.h"

#include <array>
#include <set>

#include <fmt/format.h>

#include "core/byte_reader.h"
#include "core/checked_math.h"

namespace quillmar::platform {

namespace {

// Turns the partition tables of a disk into byte ranges, starting from the signature in sector 0.
// A primary entry of type 0xee hands the whole job to the GPT decoder; otherwise the primary
// entries are taken first, and an extended entry among them then starts a walk along the linked
// boot records. Both routes scale sector numbers to bytes in 64 bits and pass candidates through
// the same bounds check, which drops a bad entry without failing the read. The caps below bound
// the work a damaged table can cause.
constexpr std::uint64_t sector_bytes = 512;
constexpr std::size_t max_extended_links = 128;
constexpr std::uint32_t max_gpt_entries = 128;
constexpr std::uint32_t max_gpt_entry_bytes = 512;

// The EFI system partition type GUID C12A7328-F81F-11D2-BA4B-00A0C93EC93B in its on-disk byte order.
constexpr std::array<std::uint8_t, 16> efi_system_guid { 0x28, 0x73, 0x2a, 0xc1, 0x1f, 0xf8, 0xd2, 0x11, 0xba, 0x4b,
    0x00, 0xa0, 0xc9, 0x3e, 0xc9, 0x3b };

bool is_extended_type(std::uint8_t type)
{
    return type == 0x05 || type == 0x0f || type == 0x85;
}

struct MbrEntry {
    std::uint8_t type;
    std::uint32_t first_lba; // relative to the table's own base
    std::uint32_t sector_count;
};

// The four entries of the table in a sector: 16 bytes each from offset 446.
std::array<MbrEntry, 4> mbr_entries(core::Bytes sector)
{
    std::array<MbrEntry, 4> entries {};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t base = 446 + 16 * i;
        entries[i] = MbrEntry { sector[base + 4], static_cast<std::uint32_t>(core::load_le(&sector[base + 8], 4)),
            static_cast<std::uint32_t>(core::load_le(&sector[base + 12], 4)) };
    }
    return entries;
}

bool has_boot_signature(core::Bytes sector)
{
    return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xaa;
}

void add_if_inside(std::vector<DiskPartition>& out, std::uint64_t disk_bytes, DiskPartition partition)
{
    // The start and length go in separately, so callers need not add them first. A dropped
    // partition leaves no gap marker in the list, only a gap in the numbers.
    if (partition.length_bytes == 0 || !core::range_fits(partition.start_bytes, partition.length_bytes, disk_bytes))
        return;
    out.push_back(partition);
}

core::Result<std::vector<DiskPartition>> read_gpt(RandomAccessReader& disk)
{
    // The GPT header sits in the second sector, and 92 bytes cover every field read here. A disk
    // too short for them gives an error, whereas a wrong magic gives an empty list.
    const auto header = TRY(disk.read_vector_at(sector_bytes, 92));
    if (std::string_view(reinterpret_cast<const char*>(header.data()), 8) != "EFI PART")
        return std::vector<DiskPartition> {};
    const std::uint64_t entries_lba = TRY(core::read_u64_le(header, 72));
    const std::uint32_t announced_entries = TRY(core::read_u32_le(header, 80));
    // The announced count comes from the disk, so it is capped before it sizes a buffer: with
    // 512-byte entries the table read is at most 128 * 512 = 65536 bytes.
    const std::uint32_t entry_count = std::min(announced_entries, max_gpt_entries);
    const std::uint32_t entry_bytes = TRY(core::read_u32_le(header, 84));
    if (entry_bytes < 128 || entry_bytes > max_gpt_entry_bytes)
        return core::fail(core::ErrorCode::Corrupt, fmt::format("GPT entry size {} is not 128..512", entry_bytes));
    const auto entries_offset = core::checked_mul<std::uint64_t>(entries_lba, sector_bytes);
    if (!entries_offset)
        return core::fail(core::ErrorCode::Overflow, "GPT entry array offset overflows");
    const auto table = TRY(disk.read_vector_at(*entries_offset, std::size_t { entry_count } * entry_bytes));
    std::vector<DiskPartition> partitions;
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        const core::Bytes entry = core::Bytes(table).subspan(std::size_t { i } * entry_bytes, entry_bytes);
        // An all-zero type GUID marks a free slot. Skipping it does not renumber the rest: with
        // slots 0 and 2 in use, the partitions are numbers 1 and 3.
        const bool unused = std::all_of(entry.begin(), entry.begin() + 16, [](std::uint8_t b) { return b == 0; });
        if (unused)
            continue;
        const std::uint64_t first = core::load_le(&entry[32], 8);
        const std::uint64_t last = core::load_le(&entry[40], 8);
        // The last sector is inclusive, hence the + 1 in the length: first 2048 and last 4095 give
        // 2048 sectors, or 1048576 bytes. These limits keep that + 1 and both multiplications
        // within 64 bits.
        if (last < first || first > UINT64_MAX / sector_bytes || last >= UINT64_MAX / sector_bytes)
            continue;
        add_if_inside(partitions, disk.size_bytes(),
            DiskPartition { i + 1, first * sector_bytes, (last - first + 1) * sector_bytes,
                std::equal(efi_system_guid.begin(), efi_system_guid.end(), entry.begin()) });
    }
    return partitions;
}

} // namespace

core::Result<std::vector<DiskPartition>> read_partition_table(RandomAccessReader& disk)
{
    if (disk.size_bytes() < sector_bytes)
        return std::vector<DiskPartition> {};
    const auto mbr = TRY(disk.read_vector_at(0, sector_bytes));
    if (!has_boot_signature(mbr))
        return std::vector<DiskPartition> {};
    const auto primary = mbr_entries(mbr);
    if (std::any_of(primary.begin(), primary.end(), [](const MbrEntry& e) { return e.type == 0xee; }))
        return read_gpt(disk);

    std::vector<DiskPartition> partitions;
    std::optional<std::uint64_t> extended_base;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const MbrEntry& entry = primary[i];
        if (entry.type == 0 || entry.sector_count == 0)
            continue;
        // An extended entry is a container, so it is not listed itself. If several primary entries
        // are extended, the last one sets the base of the chain.
        if (is_extended_type(entry.type)) {
            extended_base = std::uint64_t { entry.first_lba };
            continue;
        }
        add_if_inside(partitions, disk.size_bytes(),
            DiskPartition { i + 1, std::uint64_t { entry.first_lba } * sector_bytes,
                std::uint64_t { entry.sector_count } * sector_bytes, entry.type == 0xef });
    }
    if (!extended_base)
        return partitions;

    // Each extended boot record holds one logical partition (relative to itself) and a link to the next record
    // (relative to the extended partition's start).
    std::set<std::uint64_t> seen;
    std::uint64_t record_lba = *extended_base;
    std::uint32_t number = 5;
    // The insert fails for a sector visited before, which ends a chain that loops back on itself.
    for (std::size_t link = 0; link < max_extended_links && seen.insert(record_lba).second; ++link) {
        // An unreadable or unsigned record ends the walk but keeps the partitions found so far,
        // unlike a failed read of sector 0, which fails the call.
        auto sector = disk.read_vector_at(record_lba * sector_bytes, sector_bytes);
        if (!sector || !has_boot_signature(*sector))
            break;
        const auto entries = mbr_entries(*sector);
        if (entries[0].type != 0 && entries[0].sector_count != 0 && !is_extended_type(entries[0].type)) {
            // The number advances even when the bounds check then drops the partition, so later
            // logical partitions keep their place in the chain.
            add_if_inside(partitions, disk.size_bytes(),
                DiskPartition { number++, (record_lba + entries[0].first_lba) * sector_bytes,
                    std::uint64_t { entries[0].sector_count } * sector_bytes, false });
        }
        if (!is_extended_type(entries[1].type) || entries[1].first_lba == 0)
            break;
        // Links count from the extended base, not from the current record. With base 2048 and a
        // link of 1000 the next record is at 3048; a first_lba of 63 in its first entry then means
        // sector 3111.
        record_lba = *extended_base + entries[1].first_lba;
    }
    return partitions;
}

} // namespace quillmar::platform
