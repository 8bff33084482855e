// The engines' and icat's single-file exports behind the exporter table.
#include "tasks/inode_exporters.h"

#include "fat/fat_export.h"
#include "foundation/tool_config_file.h"
#include "foundation/tool_location.h"
#include "ntfs/export_entry.h"
#include "platform/folder_handle.h"
#include "platform/output_file.h"
#include "tools/icat_runners.h"

namespace quillmar::tasks {

namespace {

// The destination as a new, empty file opened for writing: what an engine's local export writes into. It lies in
// the job's own folder, where a file of an earlier attempt under the same name may be replaced.
core::Result<platform::OwnedDescriptor> new_destination_file(const std::string& destination)
{
    const std::filesystem::path path(destination);
    const platform::FolderHandle folder = TRY(platform::FolderHandle::open(path.parent_path()));
    const std::string name = path.filename().string();
    if (auto removed = folder.remove_file(name); !removed && removed.error().code != core::ErrorCode::NotFound)
        return core::fail(std::move(removed.error()));
    return folder.create_new_file(name);
}

} // namespace

InodeExporters engine_exporters(ipc::ExportRoute route)
{
    // The engines' exports into an open file: the bytes go straight into the job's temporary file, which the job
    // then moves into place, instead of into a second file flushed to disk and renamed over it.
    InodeExporters exporters;
    exporters.fat32
        = [route](char letter, std::uint32_t first_cluster, std::uint64_t size, const std::string& destination,
              const std::optional<std::string>& mirror_image) -> core::Result<void> {
        const platform::OwnedDescriptor file = TRY(new_destination_file(destination));
        platform::DescriptorSink sink(file.get());
        TRY_VOID(fat::export_fat32_file_into(letter, first_cluster, size, destination, sink, mirror_image, route));
        return {};
    };
    exporters.exfat = [route](const std::string& source, const exfat::ExfatExportRequest& request,
                          const std::string& destination) -> core::Result<void> {
        const platform::OwnedDescriptor file = TRY(new_destination_file(destination));
        platform::DescriptorSink sink(file.get());
        return exfat::export_exfat_file_into(source, request, destination, sink, route);
    };
    exporters.ntfs
        = [route](char letter, std::uint64_t record_number, const std::string& destination) -> core::Result<void> {
        const platform::OwnedDescriptor file = TRY(new_destination_file(destination));
        return ntfs::export_ntfs_deleted_file_into(letter, record_number, destination, file.get(), route);
    };
    exporters.locate_icat = [] { return foundation::resolve_icat(foundation::effective_tool_config()); };
    exporters.icat_to_file = [route](const std::filesystem::path& icat, const std::string& fs_type,
                                 const std::string& device, const std::string& inode, const std::string& destination) {
        return tools::icat_to_file(icat, fs_type, device, tools::SectorOffset {}, inode, destination, route);
    };
    exporters.icat_to_file_exfat = [route](const std::filesystem::path& icat, const std::string& device,
                                       const std::string& inode, const std::string& destination) {
        return tools::icat_to_file_exfat(icat, device, inode, destination, route);
    };
    exporters.icat_export_ntfs = [route](const std::filesystem::path& icat, char letter, const std::string& inode,
                                     const std::string& destination) {
        return tools::icat_export_ntfs(icat, letter, inode, destination, route);
    };
    return exporters;
}

} // namespace quillmar::tasks
