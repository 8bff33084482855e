// The engine's single-file export of a deleted NTFS file: through the export route's service when this process is
// not elevated, else (or when the service fails for another reason than a lack of room at the destination) from the
// raw volume in this process.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "ipc/export_route.h"

namespace quillmar::ntfs {

/// Exports one deleted file. Not elevated: the route's service is asked first; its failure is logged at debug level
/// ("service NTFS export unavailable, trying local: ...") and export_ntfs_local runs with the same arguments, whose
/// result is returned; a service that found no room at the destination ends the export with its NoSpace error,
/// which the local export would meet as well. An exception anywhere inside becomes the error "NTFS export exception".
[[nodiscard]] core::Result<void> export_ntfs_deleted_file(
    char letter, std::uint64_t record_number, const std::string& destination, const ipc::ExportRoute& route);

/// As export_ntfs_deleted_file, but the local export writes into descriptor (a file the caller opened at
/// destination); the service, when it is asked, writes destination itself.
[[nodiscard]] core::Result<void> export_ntfs_deleted_file_into(char letter, std::uint64_t record_number,
    const std::string& destination, int descriptor, const ipc::ExportRoute& route);

} // namespace quillmar::ntfs
