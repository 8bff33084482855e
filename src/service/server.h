// The service's socket server: one accept loop, and one detached thread per connection, at most a fixed number at
// once; a stop ends the accepting at once and gives requests still running a grace period to finish.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/owned_descriptor.h"
#include "platform/unix_socket.h"
#include "platform/wakeup.h"
#include "service/connection.h"
#include "service/service_settings.h"

namespace quillmar::service {

class ServiceServer {
public:
    /// Serves the socket the service manager passed when there is one, else binds settings.socket_path (mode 0660,
    /// group settings.group_name; a stale socket file is replaced only when nobody answers on it). Errors: the
    /// service group does not exist, the socket cannot be bound or taken over.
    [[nodiscard]] static core::Result<std::unique_ptr<ServiceServer>> start(
        const ServiceSettings& settings, std::optional<platform::OwnedDescriptor> passed_socket = std::nullopt);

    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    /// The accept loop, on the calling thread, until request_stop(). Each connection gets a thread of its own; one
    /// above the limit gets Err "IPC" "service busy: ..." at once and is closed, as is one whose thread cannot
    /// start. Two seconds after a burst of connections has ended, the memory they freed goes back to the system. After
    /// the stop the listener is closed (a socket file this server bound is removed) and the call returns when the
    /// running requests have finished (true), or when the grace period has passed (false).
    [[nodiscard]] bool run();

    /// Ends the accept loop at once; thread-safe, and harmless when repeated.
    void request_stop();

    /// Connections being served now.
    [[nodiscard]] std::size_t active_connections() const;

    const std::string& socket_path() const { return m_socket_path; }

    /// The count of connections being served, shared with their threads.
    struct Connections;

private:
    ServiceServer(const ServiceSettings& settings, platform::UnixListener listener, platform::Wakeup stop,
        ConnectionPolicy policy);
    void accept_one();
    [[nodiscard]] bool wait_for_running_requests();

    ServiceSettings m_settings;
    std::string m_socket_path;
    std::optional<platform::UnixListener> m_listener;
    platform::Wakeup m_stop;
    std::atomic<bool> m_stopping { false };
    /// Connections came since the memory they freed was last handed back (the accept loop's own).
    bool m_memory_to_release { false };
    ConnectionPolicy m_policy;
    std::shared_ptr<Connections> m_connections;
};

} // namespace quillmar::service
