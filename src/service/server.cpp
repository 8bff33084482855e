// The accept loop, the connection slots, and the stop.
#include "service/server.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "foundation/log.h"
#include "ipc/frame.h"
#include "platform/file_system.h"
#include "platform/memory_release.h"
#include "platform/user_groups.h"
#include "service/service_reply.h"

namespace quillmar::service {

using namespace std::chrono_literals;

static constexpr std::string_view log_target = "vesko_lib::ipc::server::win";

// Owner and group may read and write the socket file; nobody else may connect.
constexpr std::uint32_t socket_mode = 0660;

// How long the service stays idle after a burst of connections before it hands the memory they freed back to the
// system (each connection's thread leaves free memory in its allocator arena).
constexpr std::chrono::seconds idle_before_release { 2 };

// How long a connection above the limit waits for a place. A client whose reply has just arrived may connect again
// before the thread that served it has let its place go; this bridges that moment without keeping the loop long.
constexpr std::chrono::milliseconds place_patience { 250 };

// Connections being served, shared with their threads, which may outlive the server when a stop's grace runs out.
struct ServiceServer::Connections {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t active { 0 };

    // A place, waiting up to patience for one to free.
    bool try_enter(std::size_t limit, std::chrono::milliseconds patience)
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, patience, [&] { return active < limit; }))
            return false;
        ++active;
        return true;
    }

    void leave()
    {
        {
            std::lock_guard lock(mutex);
            --active;
        }
        changed.notify_all();
    }
};

namespace {

// Holds one connection slot until the connection's thread ends (or never starts).
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<ServiceServer::Connections> connections)
        : m_connections(std::move(connections))
    {
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept = default;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot()
    {
        if (m_connections)
            m_connections->leave();
    }

private:
    std::shared_ptr<ServiceServer::Connections> m_connections;
};

core::Result<platform::UnixListener> open_listener(
    const ServiceSettings& settings, std::uint32_t group, std::optional<platform::OwnedDescriptor> passed_socket)
{
    if (passed_socket)
        return platform::UnixListener::adopt(std::move(*passed_socket), settings.socket_path);
    // The default folder (/run/quillmar) exists only once a service manager made it.
    const std::filesystem::path folder = std::filesystem::path(settings.socket_path).parent_path();
    if (!folder.empty())
        TRY_VOID(platform::create_folders(folder));
    return platform::UnixListener::listen(settings.socket_path, socket_mode, group);
}

} // namespace

core::Result<std::unique_ptr<ServiceServer>> ServiceServer::start(
    const ServiceSettings& settings, std::optional<platform::OwnedDescriptor> passed_socket)
{
    auto group = platform::group_id_by_name(settings.group_name);
    if (!group)
        return core::fail(core::ErrorCode::NotFound,
            fmt::format("service group {} cannot be used: {}", settings.group_name, group.error().message));
    platform::UnixListener listener = TRY(open_listener(settings, *group, std::move(passed_socket)));
    platform::Wakeup stop = TRY(platform::Wakeup::create());
    foundation::log_info(log_target, "{} listening on {}", service_display_name, listener.path());
    return std::unique_ptr<ServiceServer>(new ServiceServer(
        settings, std::move(listener), std::move(stop), ConnectionPolicy { *group, settings.io_timeout }));
}

ServiceServer::ServiceServer(
    const ServiceSettings& settings, platform::UnixListener listener, platform::Wakeup stop, ConnectionPolicy policy)
    : m_settings(settings)
    , m_socket_path(listener.path())
    , m_listener(std::move(listener))
    , m_stop(std::move(stop))
    , m_policy(policy)
    , m_connections(std::make_shared<Connections>())
{
}

ServiceServer::~ServiceServer() = default;

void ServiceServer::request_stop()
{
    m_stopping.store(true);
    m_stop.signal();
}

std::size_t ServiceServer::active_connections() const
{
    std::lock_guard lock(m_connections->mutex);
    return m_connections->active;
}

bool ServiceServer::run()
{
    while (!m_stopping.load())
        accept_one();
    m_listener.reset();
    return wait_for_running_requests();
}

void ServiceServer::accept_one()
{
    const auto wait = m_memory_to_release ? std::chrono::steady_clock::duration(idle_before_release)
                                          : std::chrono::steady_clock::duration(1h);
    auto accepted = m_listener->accept(std::chrono::steady_clock::now() + wait, m_stop.descriptor());
    if (!accepted) {
        foundation::log_warn(log_target, "IPC accept failed: {}", accepted.error().message);
        std::this_thread::sleep_for(200ms);
        return;
    }
    if (!*accepted) {
        if (m_memory_to_release && active_connections() == 0) {
            platform::release_free_memory();
            m_memory_to_release = false;
        }
        return;
    }
    m_memory_to_release = true;
    platform::UnixStream stream = std::move(**accepted);
    if (!m_connections->try_enter(m_settings.max_connections, place_patience)) {
        // Answered without being read, so the loop never waits on a client; a new connection's buffer always has
        // room for this one short frame.
        const std::string busy = ipc::serialize_ipc_response(error_response(ipc::error_code_ipc,
            fmt::format("service busy: {} connections are being served", m_settings.max_connections)));
        (void)ipc::write_frame(stream, busy, std::chrono::steady_clock::now() + 100ms);
        return;
    }
    try {
        std::thread([slot = ConnectionSlot(m_connections), stream = std::move(stream), policy = m_policy]() mutable {
            serve_connection(std::move(stream), policy);
        }).detach();
    } catch (const std::system_error& error) {
        // The lambda, with the connection and its slot, is gone: the connection is closed and the slot free.
        foundation::log_error(log_target, "IPC connection thread could not start: {}", error.what());
    }
}

bool ServiceServer::wait_for_running_requests()
{
    std::unique_lock lock(m_connections->mutex);
    const bool finished
        = m_connections->changed.wait_for(lock, m_settings.stop_grace, [&] { return m_connections->active == 0; });
    if (!finished)
        foundation::log_warn(log_target, "{} requests still running after the stop's grace period of {} ms",
            m_connections->active, m_settings.stop_grace.count());
    return finished;
}

} // namespace quillmar::service
