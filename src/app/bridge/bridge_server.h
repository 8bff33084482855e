// The bridge's HTTP server. The HTTP library reads each request, routes it and writes its answer; the connections
// are the bridge's own: between requests each waits at the door (BridgeDoor), and only a request whose head came
// whole and was let in is served, on one of a fixed number of workers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <httplib.h>

#include "app/bridge/bridge_door.h"
#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::app {

class BridgeServer final : public httplib::Server {
public:
    /// The server with its workers, bound to no port yet; the OS error when its door cannot be made.
    [[nodiscard]] static core::Result<std::unique_ptr<BridgeServer>> create(std::size_t worker_count);

    ~BridgeServer() override;

    /// Serves on the port bound before, on the calling thread, until halt(): every request is judged at the door
    /// before a worker serves it.
    void serve(BridgeDoor::Judge judge);

    /// Takes no more connections and closes the waiting ones; returns once the requests being served have ended.
    /// Harmless when repeated.
    void halt();

private:
    BridgeServer() = default;

    // The library's accept loop hands each connection it accepted here, on the loop's own thread.
    bool process_and_close_socket(socket_t socket) override;
    void serve_request(platform::OwnedDescriptor connection, std::string received);

    std::unique_ptr<BridgeDoor> m_door;
    std::unique_ptr<httplib::ThreadPool> m_workers;
};

} // namespace quillmar::app
