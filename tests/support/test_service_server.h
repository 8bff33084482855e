// A stand-in for the privileged service: it listens on a socket of its own and answers each connection's one
// request the way the service does, or as a test tells it to (an error, bad bytes, an early close, no answer).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "ipc/messages.h"
#include "platform/file_handle.h"
#include "platform/unix_socket.h"

namespace quillmar::testing {

/// What the server does with one request.
struct TestServiceReply {
    enum class Kind { Frame, RawBytes, CloseWithoutReply, NeverReply };
    Kind kind { Kind::Frame };
    std::string body; // Frame: the reply body
    std::vector<std::uint8_t> bytes; // RawBytes: sent as they are
    /// Sent with the reply's first byte (SCM_RIGHTS) when not negative; descriptor_owner keeps it open until then.
    int descriptor { -1 };
    std::shared_ptr<const void> descriptor_owner;

    static TestServiceReply ok(const core::Json& data);
    static TestServiceReply err(std::string_view code, std::string_view message);
    static TestServiceReply raw(std::vector<std::uint8_t> bytes);
    static TestServiceReply close_without_reply();
    static TestServiceReply never_reply();
};

/// The service's answer to a request body that cannot be read: Err "IPC" "bad request: {reader's text}".
[[nodiscard]] TestServiceReply bad_request_reply(const core::Error& error);

class TestServiceServer {
public:
    using Handler = std::function<TestServiceReply(const ipc::IpcRequest&)>;

    /// Listens on socket_path (permission bits mode) and serves each connection on a thread of its own until the
    /// server ends. Throws when it cannot listen.
    explicit TestServiceServer(std::string socket_path, std::uint32_t mode = 0600);
    ~TestServiceServer();
    TestServiceServer(const TestServiceServer&) = delete;
    TestServiceServer& operator=(const TestServiceServer&) = delete;

    /// Replaces the service's own answers; service_reply gives them still.
    void set_handler(Handler handler);
    /// The service's own answer: ping and status, open_device through the device map, exports and icat writing
    /// export_content to the destination.
    [[nodiscard]] TestServiceReply service_reply(const ipc::IpcRequest& request);

    /// Lets open_device open native_path for device_path (the service's own drive table).
    void map_device(const std::string& device_path, const std::string& native_path);
    /// What the service's exports and icat runs write (empty: an empty file).
    void set_export_content(std::string content);

    const std::string& socket_path() const { return m_socket_path; }
    /// Requests read so far, in order of arrival; requests_seen counts bodies that could not be read too.
    [[nodiscard]] std::vector<ipc::IpcRequest> requests() const;
    [[nodiscard]] std::size_t requests_seen() const;
    /// Peers of the connections so far.
    [[nodiscard]] std::vector<platform::PeerCredentials> peers() const;

private:
    void accept_loop();
    void serve(platform::UnixStream stream);

    std::string m_socket_path;
    platform::UnixListener m_listener;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping_changed;
    bool m_stopping { false };
    Handler m_handler;
    std::map<std::string, std::string> m_devices;
    std::string m_export_content { "exported bytes" };
    std::vector<ipc::IpcRequest> m_requests;
    std::size_t m_requests_seen { 0 };
    std::vector<platform::PeerCredentials> m_peers;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace quillmar::testing
