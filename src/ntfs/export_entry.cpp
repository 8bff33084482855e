// Service-first export entry.
#include "ntfs/export_entry.h"

#include "foundation/log.h"
#include "ntfs/export_local.h"
#include "ntfs/volume_device.h"

namespace quillmar::ntfs {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::windows::ntfs_deleted";

core::Result<void> export_unguarded(
    char letter, std::uint64_t record_number, const std::string& destination, const NtfsExportRoutes& routes)
{
    const bool elevated = routes.process_is_elevated && routes.process_is_elevated();
    if (!elevated && routes.via_service) {
        const auto served = routes.via_service(letter, record_number, destination);
        if (served)
            return {};
        foundation::log_at(foundation::LogLevel::Debug, log_target, "service NTFS export unavailable, trying local: {}",
            served.error().message);
    }
    if (routes.local)
        return routes.local(letter, record_number, destination);
    return export_ntfs_local(volume_device_path(letter), record_number, destination);
}

} // namespace

core::Result<void> export_ntfs_deleted_file(
    char letter, std::uint64_t record_number, const std::string& destination, const NtfsExportRoutes& routes)
{
    try {
        return export_unguarded(letter, record_number, destination, routes);
    } catch (...) {
        return core::fail(core::ErrorCode::Io, "NTFS export exception");
    }
}

} // namespace quillmar::ntfs
