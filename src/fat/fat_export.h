// Export of one file found by the FAT scans, by the cluster and size of its source key: into an open sink, into a
// destination file, and through the privileged service first when this process may not read the volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/export_route.h"
#include "platform/output_file.h"
#include "platform/random_access_reader.h"

namespace quillmar::fat {

/// What an export produced. Fewer bytes than requested means the data could not all be found (the chain or the
/// volume ended first); what was found is written all the same.
struct FatExportReport {
    std::uint64_t bytes_written { 0 };
    std::uint64_t bytes_requested { 0 };

    bool is_complete() const { return bytes_written >= bytes_requested; }
};

/// Writes at most byte_count bytes of the file whose data starts at first_cluster into sink. A cluster whose FAT
/// entry is free (the chain was cleared on deletion) is read with the clusters after it, contiguously, as far as
/// byte_count needs and the volume reaches; otherwise the current chain is followed (at most 65536 clusters).
/// A first cluster below 2 writes nothing. Errors: the geometry's, cluster and FAT read errors, sink errors.
[[nodiscard]] core::Result<FatExportReport> export_fat32_from_volume(platform::RandomAccessReader& volume,
    std::uint32_t first_cluster, std::uint64_t byte_count, platform::ByteSink& sink);

/// Opens the image file when one is given, else the volume of drive_letter, and exports into sink (a descriptor
/// the caller opened). The open's error is returned unchanged.
[[nodiscard]] core::Result<FatExportReport> export_fat32_local_into(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, platform::ByteSink& sink, const std::optional<std::string>& image_path);

/// As export_fat32_local_into, into a new file at destination (a native path; missing parent folders are
/// created). The file appears only when the export succeeds and replaces an existing one.
[[nodiscard]] core::Result<FatExportReport> export_fat32_local(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, const std::optional<std::string>& image_path);

/// Without an image path, and when the route says this process is not elevated, asks the service first; when that
/// fails (logged at debug level) or is not asked, exports locally; the service's NoSpace error, when it found no
/// room at the destination, ends the export. A service export reports the size of the file it wrote.
[[nodiscard]] core::Result<FatExportReport> export_fat32_file(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, const std::optional<std::string>& image_path,
    const ipc::ExportRoute& route);

/// As export_fat32_file, but the local export writes into sink (a file the caller opened at destination, so no
/// second file is made and renamed); the service, when it is asked, writes destination itself.
[[nodiscard]] core::Result<FatExportReport> export_fat32_file_into(char drive_letter, std::uint32_t first_cluster,
    std::uint64_t byte_count, const std::string& destination, platform::ByteSink& sink,
    const std::optional<std::string>& image_path, const ipc::ExportRoute& route);

} // namespace quillmar::fat
