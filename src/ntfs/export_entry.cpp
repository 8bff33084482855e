// Service-first export entry.
#include "ntfs/export_entry.h"

#include "ipc/service_exports.h"
#include "ntfs/export_local.h"

namespace quillmar::ntfs {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::windows::ntfs_deleted";

core::Result<void> export_unguarded(
    char letter, std::uint64_t record_number, const std::string& destination, const ipc::ExportRoute& route)
{
    if (route.exported_by_service(ipc::ntfs_export_request(letter, record_number, destination), log_target))
        return {};
    return export_ntfs_local(letter, record_number, destination);
}

} // namespace

core::Result<void> export_ntfs_deleted_file(
    char letter, std::uint64_t record_number, const std::string& destination, const ipc::ExportRoute& route)
{
    try {
        return export_unguarded(letter, record_number, destination, route);
    } catch (...) {
        return core::fail(core::ErrorCode::Io, "NTFS export exception");
    }
}

} // namespace quillmar::ntfs
