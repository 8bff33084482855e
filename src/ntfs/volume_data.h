// The NTFS layout of a volume computed from its boot sector and the $MFT's own record: the stand-in for the
// system's volume-data query, and the small geometry every record reader uses.
#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "core/result.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {

/// The volume data as the system's NTFS volume-data query reports it. Fields that need the cluster bitmap or the
/// allocator's state (free clusters, reserved clusters, the MFT zone) are not computed and stay 0.
struct NtfsVolumeData {
    std::uint64_t volume_serial_number { 0 };
    std::uint64_t number_sectors { 0 };
    std::uint64_t total_clusters { 0 };
    std::uint64_t free_clusters { 0 };
    std::uint64_t total_reserved { 0 };
    std::uint32_t bytes_per_sector { 0 };
    std::uint32_t bytes_per_cluster { 0 };
    std::uint32_t bytes_per_file_record_segment { 0 };
    std::uint32_t clusters_per_file_record_segment { 0 };
    std::uint64_t mft_valid_data_length { 0 };
    std::uint64_t mft_start_lcn { 0 };
    std::uint64_t mft2_start_lcn { 0 };
    std::uint64_t mft_zone_start { 0 };
    std::uint64_t mft_zone_end { 0 };
};

/// What the record readers need: cluster size in bytes, the $MFT's first cluster, and the record size in bytes.
struct NtfsGeometry {
    std::uint64_t bytes_per_cluster { 0 };
    std::uint64_t mft_start_lcn { 0 };
    std::uint32_t record_size { 0 };
};

/// Record size rule of the engine: the volume's record size, but at least 1024 bytes.
[[nodiscard]] std::uint32_t record_size_of(std::uint32_t bytes_per_file_record_segment);

[[nodiscard]] NtfsGeometry geometry_of(const NtfsVolumeData& data);

/// Decodes an NTFS boot sector (at least 512 bytes). BadSignature without the "NTFS    " system id or the 0x55AA
/// end marker; Corrupt for sector, cluster or record sizes that are not powers of two in range, or an $MFT
/// outside the volume. mft_valid_data_length stays 0 (it lives in the $MFT's record).
[[nodiscard]] core::Result<NtfsVolumeData> decode_ntfs_boot_sector(core::Bytes sector);

/// Reads the boot sector and the $MFT's record through reader and returns the volume data.
[[nodiscard]] core::Result<NtfsVolumeData> ntfs_volume_data(platform::RandomAccessReader& reader);

/// Opens the device and returns its geometry; the handle is closed before returning.
[[nodiscard]] core::Result<NtfsGeometry> open_ntfs_volume(const std::string& device_path);

} // namespace quillmar::ntfs
