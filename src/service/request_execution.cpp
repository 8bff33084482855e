// Dispatch by request kind.
#include "service/request_execution.h"

#include <type_traits>

#include "service/device_open.h"
#include "service/exports.h"
#include "service/icat_request.h"
#include "service/simple_requests.h"

namespace quillmar::service {

// Chooses the handler from the request's type at compile time and returns its reply unchanged; the
// peer goes to the device, icat and export handlers, not to ping and status.
ServiceReply execute_request(const ipc::IpcRequest& request, const ClientPeer& peer)
{
    return std::visit(
        [&](const auto& message) -> ServiceReply {
            using Message = std::decay_t<decltype(message)>;
            // handle_simple_request tests the kind itself, so it gets the whole variant. A kind
            // not named in this chain falls to run_export.
            if constexpr (std::is_same_v<Message, ipc::PingRequest> || std::is_same_v<Message, ipc::StatusRequest>)
                return ServiceReply { handle_simple_request(request), {} };
            else if constexpr (std::is_same_v<Message, ipc::OpenDeviceRequest>)
                return open_device_for_client(message, peer);
            else if constexpr (std::is_same_v<Message, ipc::IcatToFileRequest>)
                return run_icat(message, peer);
            else
                return run_export(message, peer);
        },
        request);
}

} // namespace quillmar::service
