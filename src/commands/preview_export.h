// The export step of a preview: a deleted file without a readable copy is exported into an export folder by the
// first of its inode reference's routes that produces a non-empty file, at most the preview's cap of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/preview_exporters.h"

namespace quillmar::commands {

/// What the attempts need to know of one deleted file.
struct PreviewExportRequest {
    char letter { 'C' }; ///< the volume's drive letter
    std::string inode; ///< the inode reference text
    /// Decimal references skip the whole-file NTFS export for the capped icat route: archives, and every file when
    /// the export folder is kept in memory.
    bool capped_ntfs_route { false };
    /// Bytes asked of the FAT32 and exFAT exports: 2048 for archives, else the indexed size when it is 1 to 2047.
    std::uint64_t byte_limit { 2048 };
    /// The name the exFAT export checks the data against.
    std::string display_name;
};

/// Runs the attempts in order (FAT32 source key "fat_{cluster}_{size}", exFAT source key
/// "exfat_{cluster}_{second}_{size}", decimal record number "frn_{n}", dashed Sleuth Kit address "icat_{t}",
/// other Sleuth Kit address "icat_exfat_{t}", t the reference with "-" as "_"), each only while no earlier one
/// produced a file and only when its test on the reference holds. The path of the file produced (a regular,
/// non-empty file in folder), or none.
[[nodiscard]] std::optional<std::filesystem::path> export_for_preview(
    const PreviewExportRequest& request, const std::filesystem::path& folder, const PreviewExporters& exporters);

/// True when path names a regular file (not a link, not a folder) whose length is not 0.
[[nodiscard]] bool names_non_empty_file(const std::filesystem::path& path);

/// Cuts an NTFS export to the preview's 2048 bytes in place; a failure leaves it as it is.
void trim_preview_file(const std::filesystem::path& path);

} // namespace quillmar::commands
