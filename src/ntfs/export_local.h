// Export of one deleted file straight from its FILE record: resident data from the record, otherwise the clusters
// its run list names, written byte-exactly to a destination. The source volume is only read.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "ipc/opened_volume.h"
#include "ipc/volume_opener.h"
#include "ntfs/record_access.h"
#include "platform/output_file.h"

namespace quillmar::ntfs {

/// Bytes moved per read and write.
constexpr std::size_t export_transfer_bytes = 0x400000;

/// Writes the data of record record_number into sink: the resident $DATA value when it is not empty, else the
/// non-resident $DATA of the record or of its extension records (the one with the largest data size). Exactly
/// data-size bytes are written; sparse ranges, and everything past the initialized size, as zeros (those clusters
/// are not read). Errors: "Cannot read MFT record (record may have been overwritten)", "No $DATA stream in MFT
/// record (file data may have been overwritten)", "File data length is 0", a data size larger than the runs cover,
/// "Failed to read file cluster data (data may have been overwritten)", or the sink's write error.
[[nodiscard]] core::Result<void> export_record_data(
    const MftReader& mft, std::uint64_t record_number, platform::ByteSink& sink);

/// Exports the record of an opened volume into sink, reading its volume data and $MFT first.
[[nodiscard]] core::Result<void> export_ntfs_from_volume(
    platform::RandomAccessReader& volume, std::uint64_t record_number, platform::ByteSink& sink);

/// Opens a device path (or an image file) read-only and exports the record into an open descriptor the caller
/// owns (the privileged service and the recovery job write where they opened).
[[nodiscard]] core::Result<void> export_ntfs_from_device_into(
    const std::string& device_path, std::uint64_t record_number, int descriptor);

/// Opens a device path (or an image file) read-only and exports the record to destination (its missing folders
/// are created). The bytes go to a temporary file beside it that is renamed over destination only when complete;
/// a failed export leaves no file behind.
[[nodiscard]] core::Result<void> export_ntfs_from_device(
    const std::string& device_path, std::uint64_t record_number, const std::string& destination);

/// Where the local export of a drive letter reads: the letter's volume, or the physical drive that holds it with the
/// partition's first byte as base offset.
struct NtfsExportSource {
    ipc::OpenedVolume volume;
    NtfsGeometry geometry;
    std::uint64_t base_offset { 0 };
};

/// First route: the letter's volume (its volume data, then a 512-byte test read at offset 0). When any of that
/// fails, second route: the volume's disk extent, the physical drive opened, and the volume data read there at the
/// partition's starting offset; an error of the second route is returned. Both open through opener (tests refuse
/// one route with theirs).
[[nodiscard]] core::Result<NtfsExportSource> open_ntfs_export_source(
    char letter, const ipc::VolumeOpener& opener = ipc::VolumeOpener());

/// Exports record record_number of the volume of letter into an open descriptor the caller owns, reading through
/// open_ntfs_export_source.
[[nodiscard]] core::Result<void> export_ntfs_local_into(char letter, std::uint64_t record_number, int descriptor);

/// Exports record record_number of the volume of letter to destination (missing folders are created), reading
/// through open_ntfs_export_source; the file appears only when complete.
[[nodiscard]] core::Result<void> export_ntfs_local(char letter, std::uint64_t record_number,
    const std::string& destination, const ipc::VolumeOpener& opener = ipc::VolumeOpener());

} // namespace quillmar::ntfs
