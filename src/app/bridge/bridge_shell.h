// The browser bridge: the page served to a browser by a loopback HTTP server. Everything lives below
// "/<token>/": the page files (with the shell's scripts injected before the page's own), the scripts, commands as
// JSON POSTs to "invoke" and events as server-sent events from "events". Each request's head is read and judged at
// the server's door (BridgeDoor) before a server thread takes it. The main thread runs the calls one at a time;
// SIGINT and SIGTERM end the run through the same exit events as a closed window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/shell.h"
#include "core/result.h"
#include "platform/stop_signals.h"

namespace quillmar::app {

/// The port the bridge takes when QUILLMAR_BRIDGE_PORT does not name one: a fixed one, so the page's storage
/// (kept per address) survives a restart.
inline constexpr std::uint16_t default_bridge_port = 47815;

struct BridgeOptions {
    std::uint16_t port { default_bridge_port }; ///< 0: any free port
    /// Taken from a descriptor, blocked before any thread started; none: only request_exit ends the run.
    std::optional<platform::StopSignals> stop_signals;
    /// Where the page address is announced.
    std::function<void(const std::string& url)> announce;
};

/// QUILLMAR_BRIDGE_PORT when it holds a port number (0 included), else the default; the text when it is no port.
[[nodiscard]] core::Expected<std::uint16_t, std::string> bridge_port_from_environment();

/// The bridge bound to its port (not yet serving); the reason when the port cannot be taken.
[[nodiscard]] core::Expected<std::unique_ptr<Shell>, std::string> make_bridge_shell(
    const AppContext& context, BridgeOptions options);

/// The page with the shell's three scripts injected right after "<head>", before the page's first script.
[[nodiscard]] std::string inject_shell_scripts(std::string_view html);

} // namespace quillmar::app
