// Exporting one file by its inode address with icat, and writing the first bytes of one for a preview. The export
// route's service is asked first while this program is not elevated; icat runs here when it is, or when the service
// fails (silently), except when the service found no room at the destination: that ends the run with an Io error of
// kind NoSpace, as a local run's write would. The NTFS export and preview retry on the physical disk that holds the
// volume.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/app_error.h"
#include "ipc/export_route.h"
#include "tools/tool_arguments.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

constexpr ToolTimeLimit icat_export_limit = std::chrono::seconds(120);
constexpr ToolTimeLimit icat_preview_limit = std::chrono::seconds(45);

/// The device is a logical text ("\\.\E:", "\\.\PhysicalDrive1", an image path); the inode must be an address
/// (digits and dashes, beginning with a digit), else nothing runs. The destination's folder is created first
/// (Io on failure) and the destination receives icat's output, created or replaced.

/// icat -f {fs_type} [-o {offset + the volume's start}] {device} {inode}, 120 s, a non-zero exit an error (the
/// destination then untouched).
[[nodiscard]] AppResult<void> icat_to_file(const std::filesystem::path& icat_path, const std::string& fs_type,
    const std::string& device, SectorOffset offset, const std::string& inode, const std::filesystem::path& dest,
    const ipc::ExportRoute& route);

/// icat -f exfat -r {device} {inode}, 120 s.
[[nodiscard]] AppResult<void> icat_to_file_exfat(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, const ipc::ExportRoute& route);

/// The first byte_limit bytes of icat -f ntfs (or exfat -r) {device} {inode}, 45 s; "icat produced no preview
/// data" when it printed nothing.
[[nodiscard]] AppResult<void> icat_preview_ntfs(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, std::uint64_t byte_limit,
    const ipc::ExportRoute& route);
[[nodiscard]] AppResult<void> icat_preview_exfat(const std::filesystem::path& icat_path, const std::string& device,
    const std::string& inode, const std::filesystem::path& dest, std::uint64_t byte_limit,
    const ipc::ExportRoute& route);

/// icat_to_file on "\\.\X:", then, when that gave no data, on the physical disk holding the volume with its start
/// as "-o" (not after a first run that found no room at the destination, whose error is returned). The last error,
/// else "preview-export-failed" translated.
[[nodiscard]] AppResult<void> icat_export_ntfs(const std::filesystem::path& icat_path, char letter,
    const std::string& inode, const std::filesystem::path& dest, const ipc::ExportRoute& route);

/// icat_preview_ntfs on "\\.\X:", then a local run on the physical disk ("-o" always given); "preview-read-failed"
/// translated when the volume has no disk extent.
[[nodiscard]] AppResult<void> icat_preview_ntfs_disk(const std::filesystem::path& icat_path, char letter,
    const std::string& inode, const std::filesystem::path& dest, std::uint64_t byte_limit,
    const ipc::ExportRoute& route);

} // namespace quillmar::tools
