// Service first while not elevated, then local.
#include "ipc/export_route.h"

#include "foundation/log.h"
#include "ipc/service_exports.h"
#include "platform/process_info.h"

namespace quillmar::ipc {

// Decides whether an export goes to the service or stays in this process, using two callables the
// route holds. ask_service consults the elevation test before it sends, and on ExportHere leaves
// the export to its caller.
ExportRoute::ExportRoute()
    : ExportRoute([] { return platform::process_is_elevated(); }, send_export_request)
{
}

ExportRoute::ExportRoute(ElevationTest is_elevated, ServiceExport service)
    : m_is_elevated(std::move(is_elevated))
    , m_service(std::move(service))
{
}

bool ExportRoute::is_elevated() const
{
    // An empty test counts as not elevated, since calling an empty std::function would throw.
    return m_is_elevated && m_is_elevated();
}

core::Result<ServiceAnswer> ExportRoute::ask_service(const IpcRequest& request, std::string_view log_target) const
{
    if (is_elevated())
        return ServiceAnswer::ExportHere;
    // An empty service becomes an error here, so it ends in the same local fallback as a failed
    // request.
    const auto served = m_service ? m_service(request)
                                  : core::Result<void>(core::fail(core::ErrorCode::Unsupported, "no service route"));
    if (served)
        return ServiceAnswer::Exported;
    if (served.error().code == core::ErrorCode::NoSpace)
        return core::fail(served.error());
    if (!log_target.empty())
        foundation::log_debug(log_target, "{} unavailable, trying local: {}",
            export_kind_word(request).value_or("service export"), served.error().message);
    return ServiceAnswer::ExportHere;
}

} // namespace quillmar::ipc
