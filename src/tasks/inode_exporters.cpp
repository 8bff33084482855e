// The engines' and icat's single-file exports behind the exporter table.
#include "tasks/inode_exporters.h"

#include "fat/fat_export.h"
#include "foundation/tool_config_file.h"
#include "foundation/tool_location.h"
#include "ntfs/export_entry.h"
#include "tools/icat_runners.h"

namespace quillmar::tasks {

InodeExporters engine_exporters(ipc::ExportRoute route)
{
    InodeExporters exporters;
    exporters.fat32 = [route](char letter, std::uint32_t first_cluster, std::uint64_t size,
                          const std::string& destination,
                          const std::optional<std::string>& mirror_image) -> core::Result<void> {
        TRY_VOID(fat::export_fat32_file(letter, first_cluster, size, destination, mirror_image, route));
        return {};
    };
    exporters.exfat = [route](const std::string& source, const exfat::ExfatExportRequest& request,
                          const std::string& destination) {
        return exfat::export_exfat_file(source, request, destination, route);
    };
    exporters.ntfs = [route](char letter, std::uint64_t record_number, const std::string& destination) {
        return ntfs::export_ntfs_deleted_file(letter, record_number, destination, route);
    };
    exporters.locate_icat = [] { return foundation::resolve_icat(foundation::effective_tool_config()); };
    exporters.icat_to_file = [route](const std::filesystem::path& icat, const std::string& fs_type,
                                 const std::string& device, const std::string& inode,
                                 const std::string& destination) {
        return tools::icat_to_file(icat, fs_type, device, tools::SectorOffset {}, inode, destination, route);
    };
    exporters.icat_to_file_exfat = [route](const std::filesystem::path& icat, const std::string& device,
                                       const std::string& inode, const std::string& destination) {
        return tools::icat_to_file_exfat(icat, device, inode, destination, route);
    };
    exporters.icat_export_ntfs
        = [route](const std::filesystem::path& icat, char letter, const std::string& inode,
              const std::string& destination) { return tools::icat_export_ntfs(icat, letter, inode, destination, route); };
    return exporters;
}

} // namespace quillmar::tasks
