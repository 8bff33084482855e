// What the service answers one request with: the reply, and for a device open the descriptor that travels with it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "ipc/messages.h"
#include "platform/owned_descriptor.h"

namespace quillmar::service {

struct ServiceReply {
    ipc::IpcResponse response;
    /// Sent with the reply's first byte when open; closed in the service once the reply is written.
    platform::OwnedDescriptor descriptor;
};

/// `Err` with copies of the code and the message.
[[nodiscard]] inline ipc::IpcResponse error_response(std::string_view code, std::string_view message)
{
    return ipc::IpcErr { std::string(code), std::string(message) };
}

[[nodiscard]] inline ServiceReply error_reply(std::string_view code, std::string_view message)
{
    return ServiceReply { error_response(code, message), {} };
}

[[nodiscard]] inline ServiceReply ok_reply(core::Json data)
{
    return ServiceReply { ipc::IpcOk { std::move(data) }, {} };
}

/// The value of a successful export or icat run: {"ok":true}.
[[nodiscard]] inline ServiceReply done_reply()
{
    return ok_reply(core::Json { { "ok", true } });
}

} // namespace quillmar::service
