// Boot sector decoding and the volume-data stand-in.
#include "ntfs/volume_data.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ipc/volume_opener.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

constexpr std::size_t boot_sector_bytes = 512;

// A power of two has a single bit set, so clearing the lowest one leaves 0: 8 & 7 is 0, but 12 &
// 11 is 8. Zero would pass that test too and is excluded first.
bool is_power_of_two(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Values below 0x80 count units of unit_bytes; above, the byte is negative and the size is 2^-value bytes.
std::optional<std::uint64_t> clusters_or_shift(std::uint8_t raw, std::uint64_t unit_bytes)
{
    if (raw < 0x80)
        return core::checked_mul<std::uint64_t>(raw, unit_bytes);
    // The byte 0xf6 is 246, so the shift is 10 and the size 1024, whatever unit_bytes is. Shifts
    // of 32 and more are refused: 0xe1 gives 2^31, while 0xe0 gives no value.
    const unsigned shift = 256u - raw;
    if (shift >= 32)
        return std::nullopt;
    return std::uint64_t { 1 } << shift;
}

// The boot sector fields the volume data comes from (offsets from the sector start).
struct NtfsBootSector {
    core::Bytes system_id; // 0x03 "NTFS    ", after the 3-byte jump
    std::uint16_t bytes_per_sector { 0 }; // 0x0b
    std::uint8_t sectors_per_cluster { 0 }; // 0x0d above 0x80 a negative power of two
    std::uint64_t total_sectors { 0 }; // 0x28
    std::uint64_t mft_lcn { 0 }; // 0x30
    std::uint64_t mft_mirror_lcn { 0 }; // 0x38
    std::uint8_t clusters_per_file_record_segment { 0 }; // 0x40 above 0x80: 2^-value bytes
    std::uint8_t clusters_per_index_block { 0 }; // 0x44
    std::uint64_t volume_serial_number { 0 }; // 0x48
    std::uint16_t end_marker { 0 }; // 0x1fe 0xaa55
};

// Reads run forward and most offsets follow from the widths before them, so the order of the
// statements matters: the three 8-byte fields from 0x28 end at 0x40, and each skip of 3 passes
// over the rest of a 4-byte slot.
core::Result<NtfsBootSector> read_boot_sector_fields(core::ByteReader reader)
{
    NtfsBootSector boot;
    TRY_VOID(reader.skip(3));
    boot.system_id = TRY(reader.bytes(8));
    boot.bytes_per_sector = TRY(reader.u16_le());
    boot.sectors_per_cluster = TRY(reader.u8());
    // 0x0e..0x27: fields the format leaves unused or that describe the disk's old geometry.
    TRY_VOID(reader.seek(0x28));
    boot.total_sectors = TRY(reader.u64_le());
    boot.mft_lcn = TRY(reader.u64_le());
    boot.mft_mirror_lcn = TRY(reader.u64_le());
    boot.clusters_per_file_record_segment = TRY(reader.u8());
    TRY_VOID(reader.skip(3));
    boot.clusters_per_index_block = TRY(reader.u8());
    TRY_VOID(reader.skip(3));
    boot.volume_serial_number = TRY(reader.u64_le());
    TRY_VOID(reader.seek(0x1fe));
    boot.end_marker = TRY(reader.u16_le());
    return boot;
}

} // namespace

// Raises smaller record sizes to 1024, so 512 becomes 1024 and 4096 stays. NtfsVolumeData keeps
// the unraised size; the raised one goes into the geometry.
std::uint32_t record_size_of(std::uint32_t bytes_per_file_record_segment)
{
    return bytes_per_file_record_segment <= 1024 ? 1024 : bytes_per_file_record_segment;
}

NtfsGeometry geometry_of(const NtfsVolumeData& data)
{
    return { data.bytes_per_cluster, data.mft_start_lcn, record_size_of(data.bytes_per_file_record_segment) };
}

core::Result<NtfsVolumeData> decode_ntfs_boot_sector(core::Bytes sector)
{
    if (sector.size() < boot_sector_bytes)
        return core::fail(core::ErrorCode::Truncated, fmt::format("boot sector: {} bytes, wanted 512", sector.size()));
    // A longer buffer is accepted, but the fields and the end marker are taken from its first 512
    // bytes.
    const NtfsBootSector boot = TRY(read_boot_sector_fields(core::ByteReader(sector.first(boot_sector_bytes))));
    if (std::memcmp(boot.system_id.data(), "NTFS    ", 8) != 0)
        return core::fail(core::ErrorCode::BadSignature, "boot sector: system id at 0x3 is not NTFS");
    // The bytes on disk are 55 then aa, which a little-endian read turns into 0xAA55.
    if (boot.end_marker != 0xAA55)
        return core::fail(core::ErrorCode::BadSignature, "boot sector: no 0x55aa marker at 0x1fe");
    std::uint64_t const bytes_per_sector = boot.bytes_per_sector;
    if (!is_power_of_two(bytes_per_sector) || bytes_per_sector < 256 || bytes_per_sector > 4096)
        return core::fail(core::ErrorCode::Corrupt, fmt::format("boot sector: bytes per sector {}", bytes_per_sector));
    std::uint8_t const sectors_raw = boot.sectors_per_cluster;
    // Above 0x80 the byte is negative: 2^-value sectors per cluster (large clusters).
    const std::optional<std::uint64_t> sectors_per_cluster
        = sectors_raw < 0x80 ? std::optional<std::uint64_t>(sectors_raw) : clusters_or_shift(sectors_raw, 1);
    const std::optional<std::uint64_t> cluster_bytes
        = sectors_per_cluster ? core::checked_mul(*sectors_per_cluster, bytes_per_sector) : std::nullopt;
    if (!cluster_bytes || !is_power_of_two(*cluster_bytes) || *cluster_bytes > (std::uint64_t { 1 } << 21))
        return core::fail(
            core::ErrorCode::Corrupt, fmt::format("boot sector: sectors per cluster byte {:#x}", sectors_raw));
    // A positive byte counts clusters, so this needs the cluster size settled above: 1 with
    // 4096-byte clusters gives 4096, while 0xf6 gives 1024 for any cluster size.
    const auto record_bytes = clusters_or_shift(boot.clusters_per_file_record_segment, *cluster_bytes);
    if (!record_bytes || !is_power_of_two(*record_bytes) || *record_bytes < 256 || *record_bytes > 65536)
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format("boot sector: record size byte {:#x}", boot.clusters_per_file_record_segment));
    NtfsVolumeData data;
    data.bytes_per_sector = static_cast<std::uint32_t>(bytes_per_sector);
    data.bytes_per_cluster = static_cast<std::uint32_t>(*cluster_bytes);
    data.bytes_per_file_record_segment = static_cast<std::uint32_t>(*record_bytes);
    // Whole division gives 0 when a record is smaller than a cluster, as with 1024 / 4096; the
    // byte count above is then the value to use.
    data.clusters_per_file_record_segment = static_cast<std::uint32_t>(*record_bytes / *cluster_bytes);
    data.number_sectors = boot.total_sectors;
    // The inner division recovers the sectors per cluster, at least 1 after the checks above.
    // Sectors that do not fill a last cluster are dropped: 1,000,003 sectors at 8 per cluster make
    // 125,000 clusters.
    data.total_clusters = data.number_sectors / (*cluster_bytes / bytes_per_sector);
    data.mft_start_lcn = boot.mft_lcn;
    data.mft2_start_lcn = boot.mft_mirror_lcn;
    data.volume_serial_number = boot.volume_serial_number;
    if (data.total_clusters == 0 || data.mft_start_lcn >= data.total_clusters)
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format(
                "boot sector: $MFT at cluster {} outside {} clusters", data.mft_start_lcn, data.total_clusters));
    return data;
}

core::Result<NtfsVolumeData> ntfs_volume_data(platform::RandomAccessReader& reader)
{
    // Failing to read or decode the boot sector fails the call; trouble with the $MFT record
    // further down only leaves the valid data length at 0.
    std::vector<std::uint8_t> sector(boot_sector_bytes);
    TRY_VOID(reader.read_exact_at(0, sector));
    NtfsVolumeData data = TRY(decode_ntfs_boot_sector(sector));
    // The valid data length is the $MFT's $DATA initialised size, which only a full non-resident header holds.
    const auto record_offset = core::checked_mul<std::uint64_t>(data.mft_start_lcn, data.bytes_per_cluster);
    std::vector<std::uint8_t> record(data.bytes_per_file_record_segment);
    // The tests run in this order because each needs the one before: an offset that did not
    // overflow, then a filled buffer, then a signature in it. Cluster 786,432 at 4096 bytes puts
    // the record at byte 3,221,225,472.
    if (record_offset && reader.read_exact_at(*record_offset, record).has_value() && has_file_signature(record)) {
        // Must precede the attribute walk: on disk the last two bytes of each protected stride
        // hold a check value in place of the record's own data.
        apply_fixup(record);
        // Without a readable $MFT record the length stays 0, as the query leaves a field it cannot fill.
        (void)for_each_attribute(record, [&](const AttributeView& attribute) {
            // Returning true moves on to the next attribute. The first $DATA with a full
            // non-resident header ends the walk, even when decoding it fails and the length
            // becomes 0.
            if (attribute.type != attribute_type::data || attribute.is_resident
                || attribute.length < non_resident_full_header_bytes)
                return true;
            const auto fields = decode_non_resident_attribute(record, attribute);
            data.mft_valid_data_length = fields ? fields->initialized_size : 0;
            return false;
        });
    }
    return data;
}

core::Result<NtfsGeometry> open_ntfs_volume(const std::string& device_path)
{
    // The opened volume lasts only for this call; the returned geometry holds plain numbers and
    // does not depend on it.
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    const NtfsVolumeData data = TRY(ntfs_volume_data(volume.reader()));
    return geometry_of(data);
}

} // namespace quillmar::ntfs
