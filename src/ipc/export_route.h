// The one route a single-file export takes: through the privileged service first while this process is not
// elevated, then in this process, unless the service found no room at the destination. The engines and the icat
// runners take a route from their caller; tests pass one with their own elevation answer and service.
#pragma once

#include <functional>
#include <string_view>

#include "core/result.h"
#include "ipc/messages.h"

namespace quillmar::ipc {

/// What the service half of a route made of one export request.
enum class ServiceAnswer {
    Exported, ///< the service wrote a non-empty destination file
    ExportHere, ///< this process exports: it is elevated (nothing was sent), or the service failed
};

class ExportRoute {
public:
    /// Whether this process may read raw volumes itself.
    using ElevationTest = std::function<bool()>;
    /// Asks the service for one export request (export_ntfs_frn, export_fat32, export_exfat or icat_to_file);
    /// success means the service wrote a non-empty destination file, a NoSpace error that it found no room there.
    using ServiceExport = std::function<core::Result<void>(const IpcRequest& request)>;

    /// The program's route: this process's own elevation and the privileged service (send_export_request).
    ExportRoute();
    /// A route with another elevation answer and service (tests); an empty service stands for one that cannot be
    /// reached.
    ExportRoute(ElevationTest is_elevated, ServiceExport service);

    [[nodiscard]] bool is_elevated() const;

    /// The service half: while this process is not elevated, sends the request. Exported when the service
    /// exported. ExportHere when elevated (nothing is sent), or when the service failed, which is logged at debug
    /// level under log_target as "{kind word} unavailable, trying local: {error}" (the kind word of
    /// export_kind_word; an empty log_target logs nothing). The service's NoSpace error when it could not write the
    /// destination for lack of room: that ends the export, as the route in this process would write the same place.
    [[nodiscard]] core::Result<ServiceAnswer> ask_service(const IpcRequest& request, std::string_view log_target) const;

private:
    ElevationTest m_is_elevated;
    ServiceExport m_service;
};

} // namespace quillmar::ipc
