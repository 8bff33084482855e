// The engine's single-file export of a deleted NTFS file: through the privileged service when this process is not
// elevated, else (or when the service fails) from the raw volume in this process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace quillmar::ntfs {

/// One way to export record record_number of the volume letter to destination.
using NtfsExportRoute
    = std::function<core::Result<void>(char letter, std::uint64_t record_number, const std::string& destination)>;

/// What the export entry may use: whether this process is elevated, the service route (empty: none) and the
/// local route (empty: export_ntfs_local on the letter's device path).
struct NtfsExportRoutes {
    std::function<bool()> process_is_elevated;
    NtfsExportRoute via_service;
    NtfsExportRoute local;
};

/// Exports one deleted file. Not elevated: the service is asked first; its failure is logged at debug level
/// ("service NTFS export unavailable, trying local: ...") and the local export runs with the same arguments,
/// whose result is returned. An exception anywhere inside becomes the error "NTFS export exception".
[[nodiscard]] core::Result<void> export_ntfs_deleted_file(
    char letter, std::uint64_t record_number, const std::string& destination, const NtfsExportRoutes& routes);

} // namespace quillmar::ntfs
