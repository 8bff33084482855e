// The exporters that deleted files are recovered through, by the form of their inode reference: the FAT32, exFAT
// and NTFS engines and The Sleuth Kit's icat. Each sits behind one function, so a test can record what is asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "exfat/export.h"
#include "foundation/app_error.h"
#include "ipc/export_route.h"

namespace quillmar::tasks {

/// Every destination is a native path the exporter creates (or replaces) with the file's bytes.
struct InodeExporters {
    /// At most size bytes from the first cluster on, read from the letter's volume or from the mirror image.
    std::function<core::Result<void>(char letter, std::uint32_t first_cluster, std::uint64_t size,
        const std::string& destination, const std::optional<std::string>& mirror_image)>
        fat32;
    /// The fields of an exFAT source key, read from a device text ("\\.\X:") or an image path.
    std::function<core::Result<void>(
        const std::string& source, const exfat::ExfatExportRequest& request, const std::string& destination)>
        exfat;
    /// The data of one file record of the letter's volume.
    std::function<core::Result<void>(char letter, std::uint64_t record_number, const std::string& destination)> ntfs;
    /// icat as the tool configuration names it now; ToolNotFound when there is none.
    std::function<foundation::AppResult<std::filesystem::path>()> locate_icat;
    /// icat -f {fs_type} {device} {inode}.
    std::function<foundation::AppResult<void>(const std::filesystem::path& icat, const std::string& fs_type,
        const std::string& device, const std::string& inode, const std::string& destination)>
        icat_to_file;
    /// icat -f exfat -r {device} {inode}.
    std::function<foundation::AppResult<void>(const std::filesystem::path& icat, const std::string& device,
        const std::string& inode, const std::string& destination)>
        icat_to_file_exfat;
    /// icat -f ntfs on the letter's volume, then on the disk holding it.
    std::function<foundation::AppResult<void>(
        const std::filesystem::path& icat, char letter, const std::string& inode, const std::string& destination)>
        icat_export_ntfs;
};

/// The engines and icat, each asking the route's service first while this process is not elevated.
[[nodiscard]] InodeExporters engine_exporters(ipc::ExportRoute route);

} // namespace quillmar::tasks
