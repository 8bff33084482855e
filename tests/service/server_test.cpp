/*
 * Runs a real ServiceServer on a Unix socket and checks its replies, limits, access rule and
 * shutdown from the client side. ServerTest starts the server in a temporary folder and runs its
 * accept loop on a second thread; the tests then talk to it through exchange_bytes or through a
 * UnixStream when they must pause halfway. Stopping is a request followed by a join, after which
 * the result of run() may be read. Some tests fork clients that change their user, which needs
 * root.
 */
#include "service/server.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/frame.h"
#include "platform/unix_socket.h"
#include "service_clients.h"
#include "support/temp_dir.h"

namespace quillmar::service {
namespace {

using namespace std::chrono_literals;
using testing::exchange_bytes;
using testing::first_frame_body;
using testing::frame_of;

// Replies are compared byte for byte, so the order of the keys and the absence of blanks count
// too.
constexpr std::string_view pong = R"({"status":"ok","data":{"pong":true,"protocolVersion":1}})";

// One server on a socket of its own, its accept loop on a thread; the group is root's, which every system has.
class ServerTest : public ::testing::Test {
protected:
    // The path and the group given by a test are overwritten; its limits and timeouts are kept.
    // The final settings stay in m_settings, so that a test can start a second server on the same
    // path.
    void start(ServiceSettings settings = {})
    {
        settings.socket_path = (std::filesystem::path(m_temp.path()) / "service.sock").string();
        settings.group_name = "root";
        m_settings = settings;
        auto server = ServiceServer::start(settings);
        ASSERT_TRUE(server.has_value()) << server.error().message;
        m_server = std::move(*server);
        // m_finished is a plain bool written by this thread. Read it after joining m_loop, since
        // the join is what orders the two accesses.
        m_loop = std::thread([this] { m_finished = m_server->run(); });
    }

    void stop()
    {
        // TearDown also runs after a failed start, when there is no server and no thread.
        if (!m_server)
            return;
        // A test may have stopped the server or joined the thread already. Asking again does no
        // harm here, and the joinable test avoids a second join, which would throw.
        m_server->request_stop();
        if (m_loop.joinable())
            m_loop.join();
    }

    void TearDown() override
    {
        stop();
        // Connection threads are detached; none may outlive the test.
        for (int i = 0; i < 500 && m_server && m_server->active_connections() > 0; ++i)
            std::this_thread::sleep_for(10ms);
    }

    const std::string& socket_path() const { return m_settings.socket_path; }

    // Declared first and so destroyed last: the folder holding the socket outlives the server.
    quillmar::testing::TempDir m_temp;
    ServiceSettings m_settings;
    std::unique_ptr<ServiceServer> m_server;
    // Must be joined before the fixture goes away; destroying a joinable std::thread ends the
    // whole process.
    std::thread m_loop;
    // What run() returned: true when the connections ended in time, false when the grace period
    // ran out first.
    bool m_finished { false };
};

TEST_F(ServerTest, AnswersOneRequestPerConnectionByteExactly)
{
    start();
    struct stat status { };
    ASSERT_EQ(::stat(socket_path().c_str(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // would fail the test too.
    EXPECT_EQ(status.st_mode & 07777, 0660U);
    EXPECT_EQ(status.st_gid, 0U);

    // The reply, then the end of the stream: exchange_bytes reads until the service closes.
    EXPECT_EQ(exchange_bytes(socket_path(), frame_of(R"({"op":"ping"})")), frame_of(pong));
    EXPECT_EQ(first_frame_body(exchange_bytes(socket_path(), frame_of(R"({"op":"status"})"))),
        R"({"status":"ok","data":{"elevated":true,"protocolVersion":1,"serviceVersion":"1.0.0"}})");
    // A second request on the same connection is never read.
    EXPECT_EQ(
        exchange_bytes(socket_path(), frame_of(R"({"op":"ping"})") + frame_of(R"({"op":"status"})")), frame_of(pong));
}

TEST_F(ServerTest, FramesUpToTheLimitAreReadAndLargerOnesRefusedUnread)
{
    start();
    struct Row {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    std::string largest = R"({"op":"ping"})";
    // Blanks after a JSON value are allowed, so the padded body still parses as a ping while
    // filling the frame to its limit.
    largest.resize(ipc::max_frame_body_bytes, ' ');
    // An empty body leaves just the four length bytes to overwrite. 1, 0, 0, 1 stands for
    // 16,777,216 + 1 in either byte order. No body follows, so a reply proves that the length
    // alone was enough to refuse.
    std::string one_more_header = frame_of("");
    one_more_header[0] = 1;
    one_more_header[1] = 0;
    one_more_header[2] = 0;
    one_more_header[3] = 1; // 16,777,217
    const Row rows[] = {
        { "16,777,216 bytes", frame_of(largest), std::string(pong) },
        { "one byte more, header alone", one_more_header,
            R"({"status":"err","code":"IPC","message":"payload too large"})" },
        { "length 0", frame_of(""),
            R"({"status":"err","code":"IPC","message":"bad request: EOF while parsing a value at line 1 column 0"})" },
        { "a request's own failure", frame_of(R"({"op":"export_fat32","letter":"1","cluster":2,"size":1,"dest":"/x"})"),
            R"({"status":"err","code":"EXPORT","message":"invalid drive letter: 1"})" },
        { "ended inside the body", frame_of(R"({"op":"ping"})").substr(0, 9),
            R"({"status":"err","code":"IPC","message":"unexpected EOF"})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stream = platform::UnixStream::connect(socket_path());
        ASSERT_TRUE(stream.has_value()) << stream.error().message;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        ASSERT_TRUE(
            stream
                ->send_all(
                    core::Bytes(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()), deadline)
                .has_value());
        // The cut frame holds 4 length bytes and 5 of the body. Closing the sending side tells the
        // server that no more will come; otherwise it would wait for the rest. The name is wrapped
        // in a string_view because comparing two char pointers would compare addresses.
        if (row.name == std::string_view("ended inside the body"))
            stream->shutdown_sending();
        const auto body = ipc::read_frame(*stream, deadline);
        ASSERT_TRUE(body.has_value()) << body.error().message;
        EXPECT_EQ(*body, row.reply);
    }
}

TEST_F(ServerTest, RefusedFramesAreAnsweredWhileThePeerIsStillSending)
{
    start();
    // More than the socket buffers hold, so the peer is still sending when the refusal is written.
    std::mt19937 random(35);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::string noise(512 * 1024, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    struct Row {
        const char* name;
        std::string bytes;
        std::string reply_start;
    };
    const Row rows[] = {
        { "length 0xFFFFFFFF", std::string(4, '\xFF') + noise,
            R"({"status":"err","code":"IPC","message":"payload too large"})" },
        { "random bytes in a frame, and more after it", frame_of(noise.substr(0, 4096)) + noise,
            R"({"status":"err","code":"IPC","message":"bad request: )" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // exchange_bytes sends everything before it reads, and a failed send comes back as an
        // error text. The row therefore passes only if the server goes on taking bytes after it
        // has decided to refuse.
        const std::string reply = exchange_bytes(socket_path(), row.bytes);
        // Only the start is compared, as the rest of the parser's message depends on the random
        // bytes.
        EXPECT_TRUE(first_frame_body(reply).starts_with(row.reply_start)) << reply.substr(0, 200);
    }
}

TEST_F(ServerTest, ConnectionsAboveTheLimitAreAnsweredBusyAndIdleOnesCut)
{
    ServiceSettings settings;
    settings.max_connections = 2;
    settings.io_timeout = 300ms;
    start(settings);

    auto first = platform::UnixStream::connect(socket_path());
    auto second = platform::UnixStream::connect(socket_path());
    ASSERT_TRUE(first.has_value() && second.has_value());
    // The third client sends nothing and is still answered, so the limit applies before a request
    // is read. This has to happen within the 300 ms during which the first two hold their places.
    const std::string third = first_frame_body(exchange_bytes(socket_path(), ""));
    EXPECT_EQ(third, R"({"status":"err","code":"IPC","message":"service busy: 2 connections are being served"})");

    // The idle ones are answered and closed once their time is up, which frees their places.
    const auto cut = ipc::read_frame(*first, std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(cut.has_value()) << cut.error().message;
    EXPECT_EQ(*cut, R"({"status":"err","code":"IPC","message":"the request did not arrive within 300 ms"})");
    // Only the first connection was read to its reply; waiting for zero makes sure that the second
    // has given up its place too.
    for (int i = 0; i < 500 && m_server->active_connections() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(exchange_bytes(socket_path(), frame_of(R"({"op":"ping"})")), frame_of(pong));
}

TEST_F(ServerTest, AStopWaitsForRunningRequestsButAcceptsNoMore)
{
    start();
    auto stream = platform::UnixStream::connect(socket_path());
    ASSERT_TRUE(stream.has_value());
    const std::string request = frame_of(R"({"op":"ping"})");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto send = [&](std::string_view part) {
        return stream->send_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), deadline);
    };
    // Six bytes are the length field and the first two of the body, which leaves the server in the
    // middle of reading a request.
    ASSERT_TRUE(send(std::string_view(request).substr(0, 6)).has_value());
    // Without this wait the stop could come before the connection is accepted, and there would be
    // no running request to wait for.
    for (int i = 0; i < 500 && m_server->active_connections() == 0; ++i)
        std::this_thread::sleep_for(10ms);

    m_server->request_stop();
    for (int i = 0; i < 500 && std::filesystem::exists(socket_path()); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::filesystem::exists(socket_path())) << "the socket file is removed at once";
    EXPECT_TRUE(m_loop.joinable());

    ASSERT_TRUE(send(std::string_view(request).substr(6)).has_value());
    const auto reply = ipc::read_frame(*stream, deadline);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(*reply, pong);
    // Joined here rather than through stop(), because the stop was already requested; m_finished
    // can be read from now on.
    m_loop.join();
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(m_server->active_connections(), 0U);
}

TEST_F(ServerTest, GracePeriodBoundsTheWaitAtAStop)
{
    ServiceSettings settings;
    // The grace period is far shorter than the I/O timeout, so the idle connection is still open
    // when the grace period ends.
    settings.stop_grace = 100ms;
    settings.io_timeout = 2s;
    start(settings);
    auto idle = platform::UnixStream::connect(socket_path());
    ASSERT_TRUE(idle.has_value());
    for (int i = 0; i < 500 && m_server->active_connections() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    const auto started = std::chrono::steady_clock::now();
    stop();
    // The bound lies between the two times: a stop that waited for the idle client to time out
    // would take nearly 2 s, one that keeps to the grace period little more than 100 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(m_finished);
    // The connection left over ends by its own 2 s timeout, well within the 5 s that TearDown
    // waits.
    EXPECT_EQ(m_server->active_connections(), 1U);
}

TEST_F(ServerTest, ServesRootAndTheGroupOnly)
{
    start();
    // Permissions keep others out; the peer check stands behind them even when the file is opened to all.
    ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
    // Other users also need search permission on the folder to reach the socket inside it.
    ASSERT_EQ(::chmod(m_temp.path().c_str(), 0755), 0);
    const std::string path = socket_path();
    // Runs in the forked child, after its change of user; the server that answers is still the one
    // in the parent.
    const auto ping = [&] { return exchange_bytes(path, frame_of(R"({"op":"ping"})")); };

    const std::string outsider = testing::run_as_client({}, ping);
    EXPECT_EQ(first_frame_body(outsider),
        R"({"status":"err","code":"IPC","message":"access denied: user 65534 is neither root nor in the service group"})");
    // The group root has id 0. This client has it as a supplementary group and the next one as its
    // primary group; either must be enough.
    const std::string member = testing::run_as_client({ testing::nobody_uid, testing::nobody_gid, { 0 } }, ping);
    EXPECT_EQ(member, frame_of(pong));
    const std::string primary_member = testing::run_as_client({ testing::nobody_uid, 0, {} }, ping);
    EXPECT_EQ(primary_member, frame_of(pong));
}

TEST_F(ServerTest, RefusesToReplaceASocketSomebodyServes)
{
    ServiceSettings settings;
    settings.io_timeout = 300ms; // the probe of the second start connects and sends nothing
    start(settings);
    ServiceSettings second = m_settings;
    const auto refused = ServiceServer::start(second);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, core::ErrorCode::Busy);
    // The refused start must leave the first server's socket file in place and working.
    EXPECT_EQ(exchange_bytes(socket_path(), frame_of(R"({"op":"ping"})")), frame_of(pong));

    ServiceSettings no_group = m_settings;
    // A free path, so that the unknown group is the reason for the refusal and not the socket in
    // use.
    no_group.socket_path += ".other";
    no_group.group_name = "no-such-group-for-quillmar";
    const auto groupless = ServiceServer::start(no_group);
    ASSERT_FALSE(groupless.has_value());
    EXPECT_NE(groupless.error().message.find("no-such-group-for-quillmar"), std::string::npos);
}

} // namespace
} // namespace quillmar::service
