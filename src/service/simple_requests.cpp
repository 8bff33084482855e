// Ping and status.
#include "service/simple_requests.h"

#include <string>

#include "platform/process_info.h"
#include "service/service_reply.h"

namespace quillmar::service {

core::Json serialize_service_status(const ipc::ServiceStatusData& status)
{
    // core::Json keeps object keys in ascending order, which is the order the reply lists them in.
    return core::Json { { "elevated", status.elevated }, { "protocolVersion", status.protocol_version },
        { "serviceVersion", status.service_version } };
}

ipc::IpcResponse handle_simple_request(const ipc::IpcRequest& request)
{
    if (std::holds_alternative<ipc::PingRequest>(request))
        return ipc::IpcOk { core::Json { { "pong", true }, { "protocolVersion", ipc::protocol_version } } };
    if (std::holds_alternative<ipc::StatusRequest>(request))
        return ipc::IpcOk { serialize_service_status(ipc::ServiceStatusData {
            ipc::protocol_version, std::string(ipc::service_version_text), platform::process_is_elevated() }) };
    return error_response(ipc::error_code_protocol, "request must use connection handler");
}

} // namespace quillmar::service
