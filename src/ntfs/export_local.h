// Export of one deleted file straight from its FILE record: resident data from the record, otherwise the clusters
// its run list names, written byte-exactly to a destination. The source volume is only read.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "ntfs/record_access.h"
#include "platform/output_file.h"

namespace quillmar::ntfs {

/// Bytes moved per read and write.
constexpr std::size_t export_transfer_bytes = 0x400000;

/// Writes the data of record record_number into sink: the resident $DATA value when it is not empty, else the
/// non-resident $DATA of the record or of its extension records (the one with the largest data size). Exactly
/// data-size bytes are written; sparse ranges as zeros. Errors: "Cannot read MFT record (record may have been
/// overwritten)", "No $DATA stream in MFT record (file data may have been overwritten)", "File data length is 0",
/// a data size larger than the runs cover, "Failed to read file cluster data (data may have been overwritten)",
/// or the sink's write error.
[[nodiscard]] core::Result<void> export_record_data(
    const MftReader& mft, std::uint64_t record_number, platform::ByteSink& sink);

/// Opens the device read-only and exports the record into an open descriptor the caller owns (the privileged
/// service and the recovery job write where they opened).
[[nodiscard]] core::Result<void> export_ntfs_local_into(
    const std::string& device_path, std::uint64_t record_number, int descriptor);

/// Opens the device read-only and exports the record to destination (its missing folders are created). The bytes
/// go to a temporary file beside it that is renamed over destination only when complete; a failed export leaves
/// no file behind.
[[nodiscard]] core::Result<void> export_ntfs_local(
    const std::string& device_path, std::uint64_t record_number, const std::string& destination);

} // namespace quillmar::ntfs
