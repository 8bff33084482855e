// Copying one file found by the exFAT engine out of the raw volume, by the fields of its source key: through the
// export route (the privileged service while not elevated), else locally, with a content check that looks for moved
// data nearby.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"
#include "exfat/volume.h"
#include "ipc/export_route.h"
#include "platform/output_file.h"
#include "platform/random_access_reader.h"

namespace quillmar::exfat {

/// What to copy: the key's fields and the file's name (used only for the content check).
struct ExfatExportRequest {
    std::uint32_t first_cluster { 0 };
    std::uint32_t offset { 0 };
    std::uint64_t size { 0 };
    bool no_fat_chain { false };
    std::string file_name;
    /// The file's valid data length: bytes past it are written as zeros, unread. Absent, or size and above: all.
    std::optional<std::uint64_t> valid_size {};
};

/// Whether data starts with a content signature of the (lower-case) extension; false when it has none. An empty
/// test stands for starts_with_indexed_signature.
using ExfatSignatureTest = std::function<bool(std::string_view extension, core::Bytes data)>;

/// The signature test of the index's content-signature table; false for an extension the table has no signature
/// for.
[[nodiscard]] bool starts_with_indexed_signature(std::string_view extension, core::Bytes data);

/// How much of a file's data the content check judges: its first bytes, up to this many. The rest is written as it is
/// read, so no export holds more than this of a file.
constexpr std::uint64_t exfat_export_check_bytes = 0x400000;

/// The route's service first (asked only for a "\\.\X:" path; a failure is logged at debug level), then
/// export_exfat_local; the service's NoSpace error, when it found no room at the destination, ends the export.
[[nodiscard]] core::Result<void> export_exfat_file(std::string_view device_path, const ExfatExportRequest& request,
    const std::string& destination, const ipc::ExportRoute& route);

/// As export_exfat_file, but the local export writes into sink (a file the caller opened at destination); the
/// service, when it is asked, writes destination itself.
[[nodiscard]] core::Result<void> export_exfat_file_into(std::string_view device_path, const ExfatExportRequest& request,
    const std::string& destination, platform::ByteSink& sink, const ipc::ExportRoute& route);

/// The route's service first, then (unless it found no room at the destination) the local export from the letter's
/// volume.
[[nodiscard]] core::Result<void> preview_exfat_file(char drive_letter, const ExfatExportRequest& request,
    const std::string& destination, const ipc::ExportRoute& route);

/// Opens the volume (a device text or an image path) and exports with export_exfat_from_volume.
[[nodiscard]] core::Result<void> export_exfat_local(
    std::string_view device_path, const ExfatExportRequest& request, const std::string& destination);

/// Reads the volume's geometry, creates the destination's folders and writes the file (a new file renamed into
/// place), judging moved data by the index's signature table.
[[nodiscard]] core::Result<void> export_exfat_from_volume(
    platform::RandomAccessReader& volume, const ExfatExportRequest& request, const std::string& destination);

/// The export into a sink someone else opened: the data up to the valid length (its first exfat_export_check_bytes
/// checked and relocated as its name asks), then zeros up to the size; zeros alone for a valid length of 0. The data
/// is written in pieces as it is read. "Data clusters of the deleted file have been overwritten or cannot be located"
/// (NotFound) when no non-zero data remains of a valid part; a size of 0 writes nothing; a size larger than the
/// heap's bytes the volume holds is Corrupt. A valid part cut short (its clusters end first) is written without
/// zeros. On an error the sink may hold part of the file: its owner drops it.
[[nodiscard]] core::Result<void> export_exfat_to_sink(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, const ExfatExportRequest& request, platform::ByteSink& sink,
    const ExfatSignatureTest& starts_with_signature);

/// The first size bytes of the data from the first cluster on, read by ExfatFileReader into memory: contiguous or
/// along the FAT chain, skipping offset bytes of the first cluster, shorter when the clusters end first. With a
/// bitmap, a chain that deletion cleared (the first cluster's FAT value is 0) goes on over the following clusters the
/// bitmap calls free, as a deleted fragmented file's data lies in the gaps between live files.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_exfat_file_data(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    bool no_fat_chain, std::optional<core::Bytes> bitmap = std::nullopt);

/// Whether data looks like the content of a file with that name (text ratio for text extensions, non-zero ratio
/// otherwise, then the name's tail in the text or any extension).
[[nodiscard]] bool exfat_data_matches_name(core::Bytes data, std::uint64_t size, std::string_view file_name);

/// Where the data of a file whose first cluster no longer holds it starts: the original when its first cluster
/// matches the name, else the nearest matching cluster within 256, else the first of clusters 2..2047. Candidates
/// are judged on their first cluster; a non-text extension moves only to data starting with its signature. Each
/// move is logged.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> relocate_exfat_start_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    std::string_view file_name, const ExfatSignatureTest& starts_with_signature);

} // namespace quillmar::exfat
