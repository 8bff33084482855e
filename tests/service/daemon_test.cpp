// The real program as its clients meet it: the protocol byte for byte, who may connect, device opens, the limits on
// connections, and its process modes.
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "daemon_fixture.h"
#include "ipc/frame.h"
#include "ipc/pipe_client.h"
#include "ipc/service_control.h"
#include "ipc/volume_opener.h"
#include "platform/owned_descriptor.h"
#include "platform/unix_socket.h"
#include "support/fake_service_manager.h"

namespace quillmar::service::testing {
namespace {

using namespace std::chrono_literals;

// Drives the running service over its socket and compares whole replies, banners and notifications
// with literal text. Most client work runs inside run_as_client under another identity and comes
// back as one report string, which the test process then checks against the expected text. Each
// test starts its own program: the protocol, access and connection tests through start_daemon, the
// banner and service mode tests through DaemonProcess::start, because they vary arguments, user
// and environment. Stopping matters as well as starting, since the last two tests check the exit
// code and what becomes of the socket file.
constexpr std::string_view pong = R"({"status":"ok","data":{"pong":true,"protocolVersion":1}})";

std::string ping_bytes()
{
    return frame_of(R"({"op":"ping"})");
}

// The first bytes a descriptor reads, as text for a report.
std::string leading_bytes(int descriptor, std::size_t count)
{
    // pread at offset zero leaves the descriptor's own position alone, and a short read shortens
    // the text instead of leaving zero bytes at its end.
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), count, 0);
    return got < 0 ? std::string("read failed") : bytes.substr(0, static_cast<std::size_t>(got));
}

// One client sends five requests, each in an exchange of its own: a ping, a status, the longest
// allowed body, a length beyond the limit and an empty body. The first reply is kept with its
// frame header, so the framing itself is compared; the others are reduced to their bodies.
TEST_F(DaemonTest, SpeaksTheProtocolByteForByte)
{
    start_daemon();
    const std::string socket = m_socket;
    const std::string report = run_as_client(member(), [&] {
        std::string out;
        out += exchange_bytes(socket, ping_bytes()) + "\n";
        out += first_frame_body(exchange_bytes(socket, frame_of(R"({"op":"status"})"))) + "\n";
        std::string largest = R"({"op":"ping"})";
        // Spaces after the JSON value are legal, so the padded body is still a valid ping and must
        // get the normal answer at exactly the limit.
        largest.resize(ipc::max_frame_body_bytes, ' ');
        out += first_frame_body(exchange_bytes(socket, frame_of(largest))) + "\n";
        std::string too_long = frame_of("");
        // The empty frame has a length of zero, so setting its first and fourth bytes gives 1 +
        // 16,777,216. The pattern reads the same from either end, so the byte order does not
        // matter. The refusal has to come from the header alone, because no body follows.
        too_long[0] = 1;
        too_long[3] = 1; // 16,777,217, and nothing after it
        out += first_frame_body(exchange_bytes(socket, too_long)) + "\n";
        // A frame without a body is well formed, so it gets as far as the JSON parser and is
        // answered with the parser's error, not a framing error.
        out += first_frame_body(exchange_bytes(socket, frame_of(""))) + "\n";
        return out;
    });
    const std::string expected = frame_of(pong) + "\n"
        + R"({"status":"ok","data":{"elevated":true,"protocolVersion":1,"serviceVersion":"1.0.0"}})" + "\n"
        + std::string(pong) + "\n" + R"({"status":"err","code":"IPC","message":"payload too large"})" + "\n"
        + R"({"status":"err","code":"IPC","message":"bad request: EOF while parsing a value at line 1 column 0"})"
        + "\n";
    EXPECT_EQ(report, expected);
}

// The outsider must fail with the system's permission error, not with a reply from the service, so
// the refusal happens before any request is served. The same ping then succeeds for a group member
// and for root, which shows that the socket was working.
TEST_F(DaemonTest, OnlyRootAndTheGroupGetIn)
{
    start_daemon();
    const std::string socket = m_socket;
    const std::string outsider_report = run_as_client(outsider(), [&] { return exchange_bytes(socket, ping_bytes()); });
    EXPECT_TRUE(outsider_report.starts_with("exchange failed:")) << outsider_report;
    EXPECT_NE(outsider_report.find("Permission denied"), std::string::npos) << outsider_report;
    EXPECT_EQ(run_as_client(member(), [&] { return exchange_bytes(socket, ping_bytes()); }), frame_of(pong));
    EXPECT_EQ(exchange_bytes(socket, ping_bytes()), frame_of(pong)) << "root";
}

// Checks the device route in three steps: a granted open whose descriptor really reads the image,
// four requests that must be refused, and the client library's own open, which has to end at the
// same bytes.
TEST_F(DaemonTest, OpensOnlyTableDevicesForTheConnectedProcess)
{
    start_daemon();
    point_clients_here();
    const std::string image_head(reinterpret_cast<const char*>(m_private_bytes.data()), 512);
    const std::string report = run_as_client(member(), [&] {
        std::string out;
        // Taken inside the callback, because the service compares the claimed id with the process
        // that is connected, and that is the client, not the test.
        const auto pid = static_cast<std::uint32_t>(::getpid());
        auto opened = ipc::pipe_exchange(ipc::OpenDeviceRequest { "\\\\.\\D:", pid }, 10s);
        if (!opened)
            return "open failed: " + opened.error().display();
        out += fmt::format("descriptors {}, handle {}, reads image {}\n", opened->descriptors.size(),
            opened->data.contains("handle") ? "named" : "missing",
            !opened->descriptors.empty() && leading_bytes(opened->descriptors[0].get(), 512) == image_head);
        // Each row breaks one condition: a process id one too high, the image's real path in place
        // of its letter, a letter followed by a further path, and a letter that is not served.
        for (const auto& [path, claimed_pid] : std::vector<std::pair<std::string, std::uint32_t>> {
                 { "\\\\.\\D:", pid + 1 }, { m_private_image, pid }, { "\\\\.\\D:\\x", pid }, { "\\\\.\\Z:", pid } }) {
            const auto refused = ipc::pipe_request(ipc::OpenDeviceRequest { path, claimed_pid }, 10s);
            out += (refused ? std::string("served") : refused.error().display()) + "\n";
        }
        // The desktop program's own route: denied the image itself, it is handed the service's descriptor. Its
        // service manager stands in for systemd, with the service running.
        ipc::set_service_manager(std::make_shared<quillmar::testing::FakeServiceManager>(
            quillmar::testing::FakeServiceManager::Script { .state = ipc::ServiceState::Running }));
        // Succeeds for this user only by way of the service, as the image cannot be opened
        // directly; comparing the first 512 bytes shows that the right device came back.
        const auto volume = ipc::VolumeOpener().open(std::string_view("\\\\.\\D:"));
        if (!volume)
            return out + "client route failed: " + volume.error().message;
        std::string head(512, '\0');
        const auto read = volume->reader().read_at(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), 512));
        out += fmt::format("client route reads image {}\n", read && head == image_head);
        return out;
    });
    // Doubled braces come out of the format as plain {} and stand where the process ids would be;
    // only the image path is filled in.
    const std::string expected = fmt::format("descriptors 1, handle named, reads image true\n"
                                             "OPEN: client_pid {{}} is not the process connected ({{}})\n"
                                             "OPEN: device path not allowed: {}\n"
                                             "OPEN: device path not allowed: \\\\.\\D:\\x\n"
                                             "OPEN: device path not allowed: \\\\.\\Z:\n"
                                             "client route reads image true\n",
        m_private_image);
    // The pid texts depend on the child; compare the rest.
    std::string normalized = report;
    // Only the refusal of the wrong id carries this prefix, so one replacement up to the end of
    // its line is enough. The assertion comes first because replace would throw on a position of
    // npos.
    const auto wrong_pid = normalized.find("OPEN: client_pid ");
    ASSERT_NE(wrong_pid, std::string::npos) << report;
    const auto line_end = normalized.find('\n', wrong_pid);
    normalized.replace(wrong_pid, line_end - wrong_pid, "OPEN: client_pid {} is not the process connected ({})");
    EXPECT_EQ(normalized, expected);
}

// The short timeout of 700 ms lets the test see idle connections being cut without a long wait. It
// goes through three states in order: all places taken, the first idle connection cut, and places
// free again.
TEST_F(DaemonTest, BoundsConnectionsAndCutsIdleOnes)
{
    start_daemon({ { "QUILLMAR_SERVICE_IO_TIMEOUT_MS", "700" } });
    const std::string socket = m_socket;
    const std::string report = run_as_client(member(), [&] {
        std::vector<platform::UnixStream> idle;
        // Fills all 32 places the service offers with connections that send nothing. Keeping the
        // streams in the vector holds them open; a stream closed here would free its place and
        // spoil the next step.
        for (int i = 0; i < 32; ++i) {
            auto stream = platform::UnixStream::connect(socket);
            if (!stream)
                return "connect failed: " + stream.error().message;
            idle.push_back(std::move(*stream));
        }
        // The 33rd connection sends no bytes and still gets an answer, so the busy reply does not
        // depend on a request. This must happen before the 700 ms are over, while the places are
        // still taken.
        std::string out = first_frame_body(exchange_bytes(socket, "")) + "\n";
        const auto started = std::chrono::steady_clock::now();
        // The oldest connection should receive the timeout message as a normal frame. The limit of
        // 20 seconds is far above 700 ms, so it is reached only if the service never cuts the
        // connection.
        const auto cut = ipc::read_frame(idle.front(), started + 20s);
        out += (cut ? *cut : cut.error().message) + "\n";
        idle.clear();
        // Their places free again once they are cut.
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Places may come free a little after the cut, so a busy reply is tolerated and the
            // ping repeated, with up to 200 pauses of 50 ms, or 10 seconds of waiting.
            const std::string again = exchange_bytes(socket, ping_bytes());
            if (first_frame_body(again).find("pong") != std::string::npos)
                return out + "served again\n";
            std::this_thread::sleep_for(50ms);
        }
        return out + "never served again\n";
    });
    EXPECT_EQ(report,
        std::string(R"({"status":"err","code":"IPC","message":"service busy: 32 connections are being served"})") + "\n"
            + R"({"status":"err","code":"IPC","message":"the request did not arrive within 700 ms"})"
            + "\nserved again\n");
}

// Runs the program once per row and compares the start of its output with the expected banner,
// then checks that SIGTERM ends it with code 0 and that its socket file is gone.
TEST_F(DaemonTest, ConsoleBannersSayWhatRunsAndHow)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        bool as_nobody;
        std::string expected_start;
    };
    const std::string running_root = "Quillmar Service is running (elevated=true). Keep this window open while "
                                     "using the app.\nPipe: "
        + m_socket + "\n";
    // The unprivileged program binds its socket in a folder it may write and hands it to the group it is in.
    const std::string nobody_socket = client_folder("nobody-socket") + "/svc.sock";
    const std::string running_nobody = "Quillmar Service is running (elevated=false). Keep this window open while "
                                       "using the app.\nPipe: "
        + nobody_socket + "\n";
    // The rows cover the ways into console mode. An unknown or missing flag adds the notice about
    // the service manager, and --elevated-console works behind another argument and suppresses the
    // request for elevation, even for an unprivileged user.
    const Row rows[] = {
        { "--console as root", { "--console" }, false, running_root },
        { "no flag outside the service manager", {}, false,
            "Not started as Windows Service (the service manager did not start this process: neither INVOCATION_ID "
            "nor LISTEN_FDS is set); running IPC server in console mode.\n"
                + running_root },
        { "an upper-case flag is no flag", { "--CONSOLE" }, false,
            "Not started as Windows Service (the service manager did not start this process: neither INVOCATION_ID "
            "nor LISTEN_FDS is set); running IPC server in console mode.\n"
                + running_root },
        { "unelevated without pkexec", { "--console" }, true,
            "Quillmar Service needs administrator for raw volume access.\nRequesting elevation (UAC)\u2026\n"
            "UAC elevation failed: pkexec is not installed\n"
                + running_nobody },
        { "--elevated-console skips the test", { "anything", "--elevated-console" }, true, running_nobody },
    };
    // Used as the whole PATH of the unprivileged rows, so pkexec cannot be found even on a machine
    // that has it, and the failure text stays the same.
    const std::string empty_path_folder = client_folder("no-programs");
    const std::string nobody_data = client_folder("nobody-data");
    const std::string nobody_program = service_program_for_clients();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto environment = daemon_environment();
        std::optional<ClientIdentity> run_as;
        std::string socket = m_socket;
        // Everything the unprivileged program writes has to lie in folders it may use, so its data
        // folder and socket are replaced together. The local socket variable follows, because the
        // later checks must ask the program that this row started.
        if (row.as_nobody) {
            run_as = member();
            environment["PATH"] = empty_path_folder;
            environment["XDG_DATA_HOME"] = nobody_data;
            environment["QUILLMAR_SERVICE_SOCKET"] = nobody_socket;
            socket = nobody_socket;
        }
        DaemonLaunch launch { row.arguments, environment, path_of("banner-output.txt"), run_as, {} };
        if (row.as_nobody)
            launch.program = nobody_program;
        auto daemon = DaemonProcess::start(launch);
        ASSERT_TRUE(daemon.has_value());
        ASSERT_TRUE((*daemon)->wait_until_serving(socket, 60s)) << (*daemon)->output();
        // Asks over the protocol as well, so the banner's claim of elevated=false is checked
        // against what clients are told.
        if (row.as_nobody) {
            const std::string status = first_frame_body(exchange_bytes(socket, frame_of(R"({"op":"status"})")));
            EXPECT_NE(status.find(R"("elevated":false)"), std::string::npos) << status;
        }
        // The program is stopped before its output is read, so the text compared is complete. The
        // output file is cut to nothing at each start, so no row sees the text of the one before.
        EXPECT_EQ((*daemon)->stop(SIGTERM), 0);
        const std::string output = (*daemon)->output();
        EXPECT_EQ(output.substr(0, row.expected_start.size()), row.expected_start) << output;
        EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket file goes with the program";
    }
}

// Plays the service manager's part: it owns the notification socket, starts the program with the
// variables a manager sets, and expects one report when it is ready and one when it stops. The two
// rows differ in who binds the service socket, which also decides whether its file outlives the
// program.
TEST_F(DaemonTest, ServiceModeReportsReadyAndStoppingToTheManager)
{
    const std::string notify_path = path_of("notify.sock");
    // A datagram socket keeps messages apart, so each recv in next_report returns exactly one
    // report. It is bound before the program starts, so READY=1 cannot be sent too early to be
    // received.
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notify, 0);
    const platform::OwnedDescriptor notify_owner(notify);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts out zeroed and one byte is held back, so the path always ends with a
    // zero.
    notify_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(notify, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // With a limit of 60 seconds on recv, a missing report shows up as "(nothing)" in a failed
    // comparison instead of hanging the test.
    const timeval wait { 60, 0 };
    ASSERT_EQ(::setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    const auto next_report = [&] {
        char buffer[256];
        const ssize_t got = ::recv(notify, buffer, sizeof buffer, 0);
        return got < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<std::size_t>(got));
    };

    struct Row {
        const char* name;
        bool passes_socket;
    };
    for (const Row row : { Row { "binds its own socket", false }, Row { "takes the manager's socket", true } }) {
        SCOPED_TRACE(row.name);
        auto environment = daemon_environment();
        environment["NOTIFY_SOCKET"] = notify_path;
        std::optional<platform::UnixListener> manager_socket;
        std::optional<int> passed;
        if (row.passes_socket) {
            // Opened by the test with the group's access, as a manager would do. manager_socket
            // keeps the listener open until the end of the row, so the descriptor stays valid
            // while the child is started.
            auto listener = platform::UnixListener::listen(m_socket, 0660, m_group->gid());
            ASSERT_TRUE(listener.has_value()) << listener.error().message;
            manager_socket.emplace(std::move(*listener));
            passed = manager_socket->descriptor();
        } else {
            // Without a passed socket there is no LISTEN_FDS, so this variable is what tells the
            // program that a manager started it; otherwise it would fall back to console mode and
            // print a banner.
            environment["INVOCATION_ID"] = "0123456789abcdef";
        }
        DaemonLaunch launch { {}, environment, path_of("service-output.txt"), {}, passed };
        auto daemon = DaemonProcess::start(launch);
        ASSERT_TRUE(daemon.has_value());
        // Waiting for the report replaces wait_until_serving here, and the ping right after it
        // shows that READY=1 is sent only once clients can be served.
        EXPECT_EQ(next_report(), "READY=1");
        EXPECT_EQ(run_as_client(member(), [&] { return exchange_bytes(m_socket, ping_bytes()); }), frame_of(pong));
        EXPECT_EQ((*daemon)->stop(SIGTERM), 0) << (*daemon)->output();
        EXPECT_EQ(next_report(), "STOPPING=1");
        EXPECT_EQ((*daemon)->output().find("running"), std::string::npos) << "service mode prints nothing";
        // The manager's socket file stays; the one the program bound goes.
        EXPECT_EQ(std::filesystem::exists(m_socket), row.passes_socket);
    }
}

} // namespace
} // namespace quillmar::service::testing
