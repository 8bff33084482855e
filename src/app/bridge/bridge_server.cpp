#include "app/bridge/bridge_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/stream_socket.h"

namespace quillmar::app {

namespace {

// How long one read or write of a request being served may wait, in seconds (the library's own default).
constexpr std::chrono::seconds transfer_wait { 5 };

// The library's accept loop queues each accepted connection as a task; this queue runs it at once, and the task
// only hands the connection to the door.
class HandOverQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override { }
};

// A connection as the library reads and writes it while it serves one request: the bytes the door read come first
// (the head, and whatever followed it), then the socket's. What the request left unread goes back to the door.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int socket, std::string received)
        : m_socket(socket)
        , m_received(std::move(received))
    {
    }

    bool is_readable() const override
    {
        return m_position < m_received.size() || wait(platform::SocketReadiness::Readable, deadline());
    }

    bool is_writable() const override { return wait(platform::SocketReadiness::Writable, deadline()); }

    ssize_t read(char* out, size_t size) override
    {
        if (m_position < m_received.size()) {
            const std::size_t count = std::min(size, m_received.size() - m_position);
            std::memcpy(out, m_received.data() + m_position, count);
            m_position += count;
            return static_cast<ssize_t>(count);
        }
        const auto until = deadline();
        for (;;) {
            if (!wait(platform::SocketReadiness::Readable, until))
                return -1;
            auto got = platform::receive_arrived(m_socket, { reinterpret_cast<std::uint8_t*>(out), size });
            if (!got)
                return -1;
            if (*got)
                return static_cast<ssize_t>(**got);
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        const auto until = deadline();
        for (;;) {
            if (!wait(platform::SocketReadiness::Writable, until))
                return -1;
            auto sent = platform::send_without_waiting(m_socket, { reinterpret_cast<const std::uint8_t*>(data), size });
            if (!sent)
                return -1;
            if (*sent > 0)
                return static_cast<ssize_t>(*sent);
        }
    }

    // Nothing of the bridge reads the addresses: it listens on 127.0.0.1 only.
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip.clear();
        port = 0;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip.clear();
        port = 0;
    }

    socket_t socket() const override { return m_socket; }

    /// What arrived after the request, for the door.
    std::string unread() const { return m_received.substr(m_position); }

private:
    static platform::SocketDeadline deadline() { return std::chrono::steady_clock::now() + transfer_wait; }

    bool wait(platform::SocketReadiness readiness, platform::SocketDeadline until) const
    {
        auto ready = platform::wait_for_socket(m_socket, readiness, until);
        return ready && *ready;
    }

    int m_socket;
    std::string m_received;
    std::size_t m_position { 0 };
};

} // namespace

core::Result<std::unique_ptr<BridgeServer>> BridgeServer::create(std::size_t worker_count)
{
    std::unique_ptr<BridgeServer> server(new BridgeServer());
    BridgeServer* self = server.get();
    server->m_door = TRY(BridgeDoor::create([self](platform::OwnedDescriptor connection, std::string received) {
        // A task of the pool must be copyable; the connection it carries is not.
        auto request = std::make_shared<std::pair<platform::OwnedDescriptor, std::string>>(
            std::move(connection), std::move(received));
        self->m_workers->enqueue(
            [self, request] { self->serve_request(std::move(request->first), std::move(request->second)); });
    }));
    server->m_workers = std::make_unique<httplib::ThreadPool>(worker_count);
    server->new_task_queue = [] { return new HandOverQueue(); };
    // The page sends its calls over a few kept-alive connections; a new connection every few calls costs more
    // than the call. The door closes one that stays idle longer than the time announced here.
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(DoorLimits {}.idle).count());
    // An answer goes out as headers and body in two writes; without this the second waits for the peer's delayed
    // acknowledgement of the first (tens of milliseconds per call).
    server->set_tcp_nodelay(true);
    return server;
}

BridgeServer::~BridgeServer()
{
    halt();
}

void BridgeServer::serve(BridgeDoor::Judge judge)
{
    m_door->open(std::move(judge));
    listen_after_bind();
}

void BridgeServer::halt()
{
    stop();
    m_door->close();
    if (m_workers) {
        m_workers->shutdown();
        m_workers.reset();
    }
}

bool BridgeServer::process_and_close_socket(socket_t socket)
{
    m_door->wait(platform::OwnedDescriptor(socket));
    return true;
}

void BridgeServer::serve_request(platform::OwnedDescriptor connection, std::string received)
{
    ConnectionStream stream(connection.get(), std::move(received));
    bool connection_closed = false;
    // The connection is never closed for a count of requests; it closes when the peer asks, or when it idles.
    const bool answered = process_request(stream, false, connection_closed, nullptr);
    if (!answered || connection_closed)
        return;
    m_door->wait(std::move(connection), stream.unread());
}

} // namespace quillmar::app
