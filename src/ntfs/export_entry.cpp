// Service-first export entry.
#include "ntfs/export_entry.h"

#include "ipc/service_exports.h"
#include "ntfs/export_local.h"

namespace quillmar::ntfs {

namespace {

// Exports one deleted file by asking the route's service and falling back to a local raw-volume
// export. Both entry points share export_guarded and differ only in the local step they pass in,
// which writes to a path or to an open descriptor.
constexpr std::string_view log_target = "vesko_lib::engine::windows::ntfs_deleted";

// The service first, then local() unless the service found no room; an exception anywhere becomes an error.
template <typename Local>
core::Result<void> export_guarded(char letter, std::uint64_t record_number, const std::string& destination,
    const ipc::ExportRoute& route, const Local& local)
{
    try {
        // TRY returns a service error straight away, so local() runs only after an answer other
        // than Exported.
        const ipc::ServiceAnswer answer
            = TRY(route.ask_service(ipc::ntfs_export_request(letter, record_number, destination), log_target));
        if (answer == ipc::ServiceAnswer::Exported)
            return {};
        return local();
    } catch (...) {
        // Errors returned as results pass through unchanged; only thrown exceptions lose their
        // detail here.
        return core::fail(core::ErrorCode::Io, "NTFS export exception");
    }
}

} // namespace

core::Result<void> export_ntfs_deleted_file(
    char letter, std::uint64_t record_number, const std::string& destination, const ipc::ExportRoute& route)
{
    // Capturing by reference works because export_guarded calls the lambda before it returns.
    return export_guarded(letter, record_number, destination, route,
        [&] { return export_ntfs_local(letter, record_number, destination); });
}

core::Result<void> export_ntfs_deleted_file_into(char letter, std::uint64_t record_number,
    const std::string& destination, int descriptor, const ipc::ExportRoute& route)
{
    return export_guarded(letter, record_number, destination, route,
        [&] { return export_ntfs_local_into(letter, record_number, descriptor); });
}

} // namespace quillmar::ntfs
