// The preview's exports over the engines and the icat runners.
#include "commands/preview_exporters.h"

#include "fat/fat_export.h"
#include "foundation/tool_config_file.h"
#include "foundation/tool_location.h"
#include "ntfs/export_entry.h"
#include "tools/icat_runners.h"

namespace quillmar::commands {

// Forwards each export to an engine or an icat runner, adding the stored route, and reduces the
// result to whether it holds a value, so the reason for a failure is dropped here. A true answer
// speaks only for the call; Attempts checks the written file itself. locate_icat supplies the path
// that the three icat exports expect from their caller.
bool EnginePreviewExporters::export_fat32(
    char letter, std::uint32_t first_cluster, std::uint64_t byte_count, const std::string& destination) const
{
    return fat::export_fat32_file(letter, first_cluster, byte_count, destination, std::nullopt, m_route).has_value();
}

bool EnginePreviewExporters::preview_exfat(
    char letter, const exfat::ExfatExportRequest& request, const std::string& destination) const
{
    return exfat::preview_exfat_file(letter, request, destination, m_route).has_value();
}

bool EnginePreviewExporters::export_ntfs(char letter, std::uint64_t record_number, const std::string& destination) const
{
    // No byte limit is passed on, so the caller has to trim the file.
    return ntfs::export_ntfs_deleted_file(letter, record_number, destination, m_route).has_value();
}

std::optional<std::filesystem::path> EnginePreviewExporters::locate_icat() const
{
    // The configuration is read and resolved anew on each call; nothing is cached here, and
    // Attempts remembers the answer for its own run.
    auto icat = foundation::resolve_icat(foundation::effective_tool_config());
    if (!icat)
        return std::nullopt;
    return std::move(*icat);
}

bool EnginePreviewExporters::icat_preview_ntfs_disk(const std::filesystem::path& icat, char letter,
    const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const
{
    // Takes the drive letter where the two runners below take a device path, because it may turn
    // from the volume to the disk.
    return tools::icat_preview_ntfs_disk(icat, letter, inode, destination, byte_limit, m_route).has_value();
}

bool EnginePreviewExporters::icat_preview_ntfs(const std::filesystem::path& icat, const std::string& device,
    const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const
{
    return tools::icat_preview_ntfs(icat, device, inode, destination, byte_limit, m_route).has_value();
}

bool EnginePreviewExporters::icat_preview_exfat(const std::filesystem::path& icat, const std::string& device,
    const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const
{
    return tools::icat_preview_exfat(icat, device, inode, destination, byte_limit, m_route).has_value();
}

} // namespace quillmar::commands
