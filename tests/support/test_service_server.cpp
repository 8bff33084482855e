// The test service: the service's socket contract over a real Unix socket, answered on one thread per connection.
#include "support/test_service_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json_writer.h"
#include "core/unicode.h"
#include "ipc/frame.h"
#include "ipc/request_decoding.h"
#include "platform/process_info.h"

namespace quillmar::testing {

using core::Json;
using namespace std::chrono_literals;

TestServiceReply TestServiceReply::ok(const Json& data)
{
    // Descriptor -1 with no owner marks a reply that carries no file; open_device fills both in
    // afterwards.
    return TestServiceReply { Kind::Frame, ipc::serialize_ipc_response(ipc::IpcOk { data }), {}, -1, nullptr };
}

TestServiceReply TestServiceReply::err(std::string_view code, std::string_view message)
{
    return TestServiceReply { Kind::Frame,
        ipc::serialize_ipc_response(ipc::IpcErr { std::string(code), std::string(message) }), {}, -1, nullptr };
}

TestServiceReply TestServiceReply::raw(std::vector<std::uint8_t> bytes)
{
    return TestServiceReply { Kind::RawBytes, {}, std::move(bytes), -1, nullptr };
}

TestServiceReply TestServiceReply::close_without_reply()
{
    return TestServiceReply { Kind::CloseWithoutReply, {}, {}, -1, nullptr };
}

TestServiceReply TestServiceReply::never_reply()
{
    return TestServiceReply { Kind::NeverReply, {}, {}, -1, nullptr };
}

TestServiceReply bad_request_reply(const core::Error& error)
{
    return TestServiceReply::err(ipc::error_code_ipc, fmt::format("bad request: {}", error.message));
}

TestServiceServer::TestServiceServer(std::string socket_path, std::uint32_t mode)
    : m_socket_path(std::move(socket_path))
    , m_listener([&] {
        // Listening happens inside the initializer because m_listener is built from the result,
        // and a failure has to leave as an exception. m_socket_path is declared before m_listener,
        // so it is already set when this runs.
        auto listener = platform::UnixListener::listen(m_socket_path, mode);
        if (!listener)
            throw std::runtime_error(listener.error().message);
        return std::move(*listener);
    }())
{
    // The thread starts in the constructor body, once the mutex, flag and lists that accept_loop
    // uses have been constructed.
    m_acceptor = std::thread([this] { accept_loop(); });
}

TestServiceServer::~TestServiceServer()
{
    {
        // Changing the flag under the mutex keeps a NeverReply thread from checking it, missing
        // the notification and then sleeping for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopping_changed.notify_all();
    // The acceptor is joined first because it is what adds to m_connections; after that the list
    // can be walked without the lock. Holding m_mutex during the joins would deadlock, as the
    // connection threads take it too. A connection still waiting for its request can hold this up
    // until its 5-second deadline.
    m_acceptor.join();
    for (std::thread& connection : m_connections)
        connection.join();
}

void TestServiceServer::set_handler(Handler handler)
{
    // A new handler applies to requests that are picked up later; a call already running keeps the
    // copy it took.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void TestServiceServer::map_device(const std::string& device_path, const std::string& native_path)
{
    std::lock_guard lock(m_mutex);
    m_devices[device_path] = native_path;
}

void TestServiceServer::set_export_content(std::string content)
{
    std::lock_guard lock(m_mutex);
    m_export_content = std::move(content);
}

std::vector<ipc::IpcRequest> TestServiceServer::requests() const
{
    // The getters return copies made under the lock, so a test can inspect them while connections
    // are still being served.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TestServiceServer::requests_seen() const
{
    std::lock_guard lock(m_mutex);
    return m_requests_seen;
}

std::vector<platform::PeerCredentials> TestServiceServer::peers() const
{
    std::lock_guard lock(m_mutex);
    return m_peers;
}

void TestServiceServer::accept_loop()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        // The short deadline makes the loop come back to m_stopping about every 20 ms, so the
        // destructor does not wait for another client to connect.
        auto accepted = m_listener.accept(std::chrono::steady_clock::now() + 20ms);
        if (!accepted || !*accepted)
            continue;
        std::lock_guard lock(m_mutex);
        // The lambda is mutable so that it can move the stream on into serve. Finished threads
        // stay in the list until the destructor joins them, because destroying a joinable
        // std::thread terminates the program.
        m_connections.emplace_back([this, stream = std::move(**accepted)]() mutable { serve(std::move(stream)); });
    }
}

void TestServiceServer::serve(platform::UnixStream stream)
{
    // A connection whose credentials cannot be read is still served but leaves no entry, so
    // peers() can be shorter than the number of connections.
    if (auto peer = stream.peer_credentials()) {
        std::lock_guard lock(m_mutex);
        m_peers.push_back(*peer);
    }
    // One deadline covers both reading the request and sending the reply, so time spent in a
    // handler is taken from the time left for sending.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto body = ipc::read_frame(stream, deadline);
    TestServiceReply reply;
    // An unreadable frame is counted but not added to m_requests, and its error text goes back
    // without the "bad request" prefix that an undecodable body gets.
    if (!body) {
        std::lock_guard lock(m_mutex);
        ++m_requests_seen;
        reply = TestServiceReply::err(ipc::error_code_ipc, body.error().message);
    } else if (auto request = ipc::deserialize_ipc_request(*body); !request) {
        std::lock_guard lock(m_mutex);
        ++m_requests_seen;
        reply = bad_request_reply(request.error());
    } else {
        Handler handler;
        {
            // The handler is copied under the lock and called after its release. It may then call
            // service_reply or requests(), which lock the same non-recursive mutex, and a slow
            // handler does not block other connections.
            std::lock_guard lock(m_mutex);
            ++m_requests_seen;
            m_requests.push_back(*request);
            handler = m_handler;
        }
        reply = handler ? handler(*request) : service_reply(*request);
    }

    switch (reply.kind) {
    case TestServiceReply::Kind::Frame: {
        // The descriptor stays open during the write because the local reply holds
        // descriptor_owner until serve returns.
        std::optional<int> descriptor;
        if (reply.descriptor >= 0)
            descriptor = reply.descriptor;
        (void)ipc::write_frame(stream, reply.body, deadline, descriptor);
        break;
    }
    case TestServiceReply::Kind::RawBytes:
        (void)stream.send_all(reply.bytes, deadline);
        break;
    case TestServiceReply::Kind::CloseWithoutReply:
        break;
    case TestServiceReply::Kind::NeverReply: {
        // Waiting here keeps the stream open, so the client sees silence rather than a closed
        // connection. The wait releases the mutex and ends when the destructor sets m_stopping.
        std::unique_lock lock(m_mutex);
        m_stopping_changed.wait(lock, [this] { return m_stopping; });
        break;
    }
    }
}

// The service's device-path rule: upper-cased, "\\.\" first, longer than 5 characters, naming a volume, a
// physical drive or a volume GUID.
static bool device_path_allowed(const std::string& path)
{
    // The length test means "\\.\E:" with 6 characters passes, while "\\.\:" with 5 is refused
    // although it has the prefix and a colon.
    const std::string upper = core::to_upper_full(path);
    return upper.starts_with("\\\\.\\") && upper.size() > 5
        && (upper.find(':') != std::string::npos || upper.find("PHYSICALDRIVE") != std::string::npos
            || upper.find("VOLUME{") != std::string::npos);
}

static std::optional<std::string> destination_error(const std::string& letter, const std::string& dest)
{
    // The first character after trimming decides, so " e:" counts as drive e, while "1:" is
    // refused with "invalid drive letter: 1".
    const std::string trimmed(core::trim_white_space(letter));
    if (trimmed.empty())
        return "missing drive letter";
    const char first = trimmed.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return fmt::format("invalid drive letter: {}", first);
    // Device paths are tested before the absolute-path rule, which would refuse them as well but
    // with a less exact message.
    if (dest.starts_with("\\\\.\\"))
        return "export destination cannot be a device path";
    if (!dest.starts_with('/'))
        return "export destination must be an absolute path";
    return std::nullopt;
}

static bool write_destination(const std::string& dest, const std::string& content)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(dest).parent_path(), ignored);
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffered content first; without it file_size could still see 0 bytes and
    // a good export would be reported as empty.
    out.close();
    return std::filesystem::file_size(dest, ignored) > 0;
}

TestServiceReply TestServiceServer::service_reply(const ipc::IpcRequest& request)
{
    std::string content;
    std::map<std::string, std::string> devices;
    {
        // Content and device map are copied once, so the file work below runs without the lock and
        // a concurrent setter cannot change an answer halfway.
        std::lock_guard lock(m_mutex);
        content = m_export_content;
        devices = m_devices;
    }

    if (std::holds_alternative<ipc::PingRequest>(request))
        return TestServiceReply::ok(Json { { "pong", true }, { "protocolVersion", ipc::protocol_version } });
    if (std::holds_alternative<ipc::StatusRequest>(request))
        return TestServiceReply::ok(ipc::service_status_data_json(ipc::ServiceStatusData {
            ipc::protocol_version, std::string(ipc::service_version_text), platform::current_user_id() == 0 }));

    if (const auto* open = std::get_if<ipc::OpenDeviceRequest>(&request)) {
        if (!device_path_allowed(open->path))
            return TestServiceReply::err(ipc::error_code_open, fmt::format("device path not allowed: {}", open->path));
        // The lookup uses the path as sent, although the check above ignores case: "\\.\e:" is
        // allowed but found only if it was mapped in that spelling.
        const auto native = devices.find(open->path);
        if (native == devices.end())
            return TestServiceReply::err(ipc::error_code_open, fmt::format("no such device: {}", open->path));
        auto handle = platform::FileHandle::open_read_only(native->second);
        if (!handle)
            return TestServiceReply::err(ipc::error_code_open, handle.error().message);
        // The handle moves into shared ownership because the reply outlives this function; closing
        // it here would leave the reply with a dead descriptor number.
        auto owner = std::make_shared<platform::FileHandle>(std::move(*handle));
        TestServiceReply reply = TestServiceReply::ok(Json { { "handle", owner->descriptor() } });
        reply.descriptor = owner->descriptor();
        reply.descriptor_owner = std::move(owner);
        return reply;
    }

    // The three export kinds share these steps. The destination is checked before anything is
    // written, so a refused request creates no folder or file.
    const auto exported = [&](const std::string& letter, const std::string& dest) {
        if (auto error = destination_error(letter, dest))
            return TestServiceReply::err(ipc::error_code_export, *error);
        if (!write_destination(dest, content))
            return TestServiceReply::err(ipc::error_code_export, "exported file is empty");
        return TestServiceReply::ok(Json { { "ok", true } });
    };
    if (const auto* ntfs = std::get_if<ipc::ExportNtfsFrnRequest>(&request))
        return exported(ntfs->letter, ntfs->dest);
    if (const auto* fat32 = std::get_if<ipc::ExportFat32Request>(&request))
        return exported(fat32->letter, fat32->dest);
    if (const auto* exfat = std::get_if<ipc::ExportExfatRequest>(&request))
        return exported(exfat->letter, exfat->dest);

    // This is the one kind left after the tests above; std::get would throw for another.
    const auto& icat = std::get<ipc::IcatToFileRequest>(request);
    // The comparison ignores case, while the error repeats the type as the client spelled it.
    const std::string fs = core::to_lower_full(icat.fs);
    if (fs != "ntfs" && fs != "fat" && fs != "exfat")
        return TestServiceReply::err(ipc::error_code_icat, fmt::format("unsupported icat fs type: {}", icat.fs));
    if (!device_path_allowed(icat.device))
        return TestServiceReply::err(ipc::error_code_icat, fmt::format("device path not allowed: {}", icat.device));
    // Blank text is judged after trimming, but the limit of 128 counts the characters as sent,
    // including surrounding spaces.
    if (core::trim_white_space(icat.inode).empty() || icat.inode.size() > 128)
        return TestServiceReply::err(ipc::error_code_icat, "invalid inode");
    // A max_bytes of 0 means no limit. With 8, the default content "exported bytes" is cut to
    // "exported".
    if (icat.max_bytes > 0 && content.size() > icat.max_bytes)
        content.resize(static_cast<std::size_t>(icat.max_bytes));
    if (!write_destination(icat.dest, content))
        return TestServiceReply::err(ipc::error_code_icat, "icat returned empty output");
    return TestServiceReply::ok(Json { { "ok", true } });
}

} // namespace quillmar::testing
