/*
 * Exercises the client side of the IPC exchange against a test server on a Unix socket. The
 * fixture puts the socket's path into the environment variable the client reads, and a service
 * exists only once a test creates a server there. A request is framed and sent, and the reply
 * comes back as data or as an error of one of four kinds: service, protocol, I/O or unavailable.
 * Further tests cover the time limit, the service's answer to a request it cannot read, and the
 * closing of descriptors that arrive with a refused reply.
 */
#include "ipc/pipe_client.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/frame.h"
#include "ipc/service_endpoint.h"
#include "platform/process_info.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestServiceReply;
using testing::TestServiceServer;
using Kind = IpcClientError::Kind;

// Counts the entries of /proc/self/fd, which exists on Linux. Listing the directory opens a
// descriptor that is counted too, but this happens on each call, so two counts can be compared.
std::size_t open_descriptor_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class PipeClient : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the temporary directory already exists
    // when its path is used.
    PipeClient() { m_env.set(std::string(service_socket_variable), socket_path()); }
    std::string socket_path() const { return m_temp.path() + "/service.sock"; }

    TempDir m_temp;
    ScopedEnv m_env;
};

TEST_F(PipeClient, ReturnsTheDataOfAnOkReply)
{
    TestServiceServer server(socket_path());
    const auto reply = pipe_request(PingRequest {}, 3s);
    ASSERT_TRUE(reply.has_value()) << reply.error().display();
    EXPECT_EQ(*reply, (Json { { "pong", true }, { "protocolVersion", 1 } }));
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0], IpcRequest(PingRequest {}));
}

TEST_F(PipeClient, FailuresBecomeTheirErrorKinds)
{
    TestServiceServer server(socket_path());
    // Lowest byte first this is 1 + 16,777,216, one more than the frame limit, so the client must
    // refuse the reply from the header alone.
    std::vector<std::uint8_t> oversize_header { 0x01, 0x00, 0x00, 0x01 };
    // The header announces three bytes and all three arrive, so the frame is whole and only its
    // content is unreadable. That makes it a protocol error and not an I/O error.
    std::vector<std::uint8_t> garbage { 0x03, 0x00, 0x00, 0x00, 'n', 'o', 'p' };
    struct Row {
        const char* name;
        TestServiceReply reply;
        IpcClientError expected;
    };
    // An early close fails while the header is read; the truncated body fails later, with one byte
    // of the nine announced. Both give the same I/O error. A service error shows its code and
    // message joined.
    const Row rows[] = {
        { "service error", TestServiceReply::err("OPEN", "device path not allowed: C:\\x"),
            IpcClientError::service("OPEN: device path not allowed: C:\\x") },
        { "early close", TestServiceReply::close_without_reply(), IpcClientError::io("failed to fill whole buffer") },
        { "oversize reply", TestServiceReply::raw(oversize_header), IpcClientError::protocol("payload too large") },
        { "truncated body", TestServiceReply::raw({ 0x09, 0x00, 0x00, 0x00, '{' }),
            IpcClientError::io("failed to fill whole buffer") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.set_handler([&](const IpcRequest&) { return row.reply; });
        const auto reply = pipe_request(StatusRequest {}, 3s);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), row.expected);
    }
    server.set_handler([&](const IpcRequest&) { return TestServiceReply::raw(garbage); });
    const auto unreadable = pipe_request(StatusRequest {}, 3s);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind, Kind::Protocol);
    EXPECT_EQ(IpcClientError::protocol("payload too large").display(), "IPC protocol error: payload too large");

    const auto seen = server.requests_seen();
    // The destination alone has as many characters as a frame may hold, so the JSON around it
    // takes the body over the limit.
    const auto oversize = pipe_request(ExportNtfsFrnRequest { "E", 1, std::string(16'777'216, 'd') }, 3s);
    ASSERT_FALSE(oversize.has_value());
    EXPECT_EQ(oversize.error(), IpcClientError::protocol("payload too large"));
    // The server counts on its own thread and needs a moment to notice the connection.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.requests_seen(), seen + 1); // the connection was closed before any byte was sent
}

TEST_F(PipeClient, BoundsTheWaitForAReplyThatNeverComes)
{
    TestServiceServer server(socket_path());
    server.set_handler([](const IpcRequest&) { return TestServiceReply::never_reply(); });
    const auto started = std::chrono::steady_clock::now();
    // The lower bound below shows that the client waited the full time, and the generous upper
    // bound shows that it stopped, while leaving room for a slow machine.
    const auto reply = pipe_request(StatusRequest {}, 200ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, Kind::Io);
    EXPECT_EQ(reply.error().display(), "IPC I/O error: timed out after 200 ms waiting for the service to reply");
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2s);
}

TEST_F(PipeClient, NoServiceAndZeroTimeOutAreUnavailableAtOnce)
{
    const auto started = std::chrono::steady_clock::now();
    // With nothing listening, the 180 seconds must not be used up: they limit an exchange and do
    // not mean waiting for a service to appear.
    const auto absent = pipe_request(ExportNtfsFrnRequest { "E", 5, "/tmp/x" }, 180s);
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(), IpcClientError::service_unavailable());
    EXPECT_EQ(absent.error().display(), "Quillmar Service is not available (is it installed and running?)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    // A server is now running, so the zero time-out alone causes the failure. The pause below
    // gives a connection made by mistake time to be counted.
    TestServiceServer server(socket_path());
    const auto zero = pipe_request(PingRequest {}, 0ms);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error(), IpcClientError::service_unavailable());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.requests_seen(), 0U);
    EXPECT_TRUE(server.peers().empty());
}

TEST_F(PipeClient, ServiceAnswersUnreadableRequestsWithIpcErrors)
{
    TestServiceServer server(socket_path());
    // The typed requests cannot produce a wrong op, so the test writes the frame itself. One
    // deadline covers both the write and the read.
    auto stream = platform::UnixStream::connect(socket_path());
    ASSERT_TRUE(stream.has_value());
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    ASSERT_TRUE(write_frame(*stream, R"({"op":"Ping"})", deadline).has_value());
    const auto body = read_frame(*stream, deadline);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const auto response = deserialize_ipc_response(*body);
    ASSERT_TRUE(response.has_value());
    const auto& err = std::get<IpcErr>(*response);
    EXPECT_EQ(err.code, "IPC");
    EXPECT_TRUE(err.message.starts_with("bad request: unknown variant `Ping`")) << err.message;
}

TEST_F(PipeClient, ClosesDescriptorsOfRepliesThatDoNotWantThem)
{
    TestServiceServer server(socket_path());
    TempDir files;
    // From here on, opening this device path is answered with a descriptor of the small file.
    server.map_device("\\\\.\\E:", files.write_text("image", "bytes"));
    const auto reply = pipe_exchange(OpenDeviceRequest { "\\\\.\\E:", 1 }, 3s);
    ASSERT_TRUE(reply.has_value()) << reply.error().display();
    EXPECT_EQ(reply->descriptors.size(), 1U);
    EXPECT_EQ(reply->peer.uid, platform::current_user_id());

    server.set_handler([&](const IpcRequest& request) {
        // The usual reply is made only for its descriptor, which is then attached to an error. The
        // owner is handed over with it, since the descriptor must stay open after this local reply
        // is gone.
        auto opened = server.service_reply(OpenDeviceRequest { "\\\\.\\E:", 1 });
        auto answer = TestServiceReply::err("OPEN", "refused");
        answer.descriptor = opened.descriptor;
        answer.descriptor_owner = opened.descriptor_owner;
        (void)request;
        return answer;
    });
    // The first reply still holds its descriptor, so it is part of both counts. Only a descriptor
    // left over from the refused exchange could make them differ.
    const auto before = open_descriptor_count();
    const auto refused = pipe_exchange(OpenDeviceRequest { "\\\\.\\E:", 1 }, 3s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), IpcClientError::service("OPEN: refused"));
    std::this_thread::sleep_for(50ms); // the server lets go of its copy once its thread ends
    EXPECT_EQ(open_descriptor_count(), before);
}

} // namespace
} // namespace quillmar::ipc
