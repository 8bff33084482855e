/*
 * Checks how an export chooses between the service and the local code. The route is built from a
 * question about elevation and a function that sends a request; asking it yields Exported,
 * ExportHere or an error that ends the export. The table test joins it to the real sender and a
 * test server on a socket, then compares the answer, the requests received, the destination file
 * and the log. The other tests replace the sender with one that fails, or use the default route
 * and override the process's elevation.
 */
#include "ipc/export_route.h"

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>

#include "ipc/service_control.h"
#include "ipc/service_exports.h"
#include "platform/process_info.h"
#include "service_link_fixture.h"
#include "support/log_capture.h"
#include "support/result_matchers.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestServiceReply;
using testing::TestServiceServer;

// Appears in each expected log line between the level and the text.
constexpr std::string_view log_target = "quillmar::test::export";

// State of the test service in a row. Answering keeps the server's usual replies, Refusing and
// Full install a handler that fails the export, and with Absent no server is started at the socket
// path.
enum class Service { Answering, Refusing, Full, Absent };

using ExportRouteTable = ServiceLinkTest;

// The route with the real service exchange: the request goes over the socket to the test service.
TEST_F(ExportRouteTable, ServiceFirstWhenNotElevatedThenLocalUnlessTheServiceFoundNoRoom)
{
    // The client joins the code and the message of an error reply with a colon and a space, so
    // this is the EXPORT code followed by the text the handler below sends.
    const std::string refusal = "EXPORT: record 7 is not a deleted file";
    // Only the tail of the message the full service sends. The matcher looks for it inside the
    // error's message, so the words about the write in front of it do not matter.
    const std::string no_room = "No space left on device (os error 28)";
    const std::string absent = std::string(availability_not_running);
    struct Row {
        const char* name;
        bool elevated;
        Service service;
        std::optional<ServiceAnswer> answer; ///< none: the service's NoSpace error
        bool request_sent;
        std::optional<std::string> logged;
    };
    // The elevated row has a working server too, so its empty request list shows that the service
    // was not asked rather than not found. Lack of space is the one failure here that does not
    // lead to a local export.
    const Row rows[] = {
        { "elevated: local at once", true, Service::Answering, ServiceAnswer::ExportHere, false, std::nullopt },
        { "not elevated, service answering", false, Service::Answering, ServiceAnswer::Exported, true, std::nullopt },
        { "not elevated, service refusing", false, Service::Refusing, ServiceAnswer::ExportHere, true,
            "DEBUG quillmar::test::export: service NTFS export unavailable, trying local: " + refusal },
        { "not elevated, no room at the destination: the export ends", false, Service::Full, std::nullopt, true,
            std::nullopt },
        { "not elevated, no service", false, Service::Absent, ServiceAnswer::ExportHere, false,
            "DEBUG quillmar::test::export: service NTFS export unavailable, trying local: " + absent },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop so that each row's server is gone before the next row starts
        // its own, or expects none, at the same socket path.
        std::optional<TestServiceServer> server;
        if (row.service != Service::Absent) {
            server.emplace(socket_path());
            server->set_export_content("exported by the service");
            if (row.service == Service::Refusing || row.service == Service::Full)
                server->set_handler([&](const IpcRequest& request) {
                    // Requests other than the export get their usual reply, so that the export
                    // itself is what fails.
                    if (!std::holds_alternative<ExportNtfsFrnRequest>(request))
                        return server->service_reply(request);
                    // Both failures carry the code EXPORT, so the message text alone must turn
                    // this one into NoSpace.
                    if (row.service == Service::Full)
                        return TestServiceReply::err("EXPORT", "write of 8 bytes: " + no_room);
                    return TestServiceReply::err("EXPORT", "record 7 is not a deleted file");
                });
        }
        // Each row has its own destination, so a file exported in one row cannot satisfy or spoil
        // the existence check of another.
        const std::string destination = m_temp.path() + "/out/" + row.name + ".bin";
        const ExportRoute route([&] { return row.elevated; }, send_export_request);
        testing::LogCapture log;

        const auto answer = route.ask_service(ntfs_export_request('e', 7, destination), log_target);
        if (row.answer) {
            ASSERT_THAT(answer, testing::IsOk());
            EXPECT_EQ(*answer, *row.answer);
        } else {
            EXPECT_THAT(answer, testing::IsErrorWith(core::ErrorCode::NoSpace, no_room));
        }

        std::vector<IpcRequest> sent;
        // Status and ping requests are left out, so that the list compared below holds the export
        // alone. The lower-case letter given above must arrive as a capital E.
        if (server)
            for (const IpcRequest& request : server->requests())
                if (!std::holds_alternative<StatusRequest>(request) && !std::holds_alternative<PingRequest>(request))
                    sent.push_back(request);
        if (row.request_sent)
            EXPECT_THAT(sent, ElementsAre(IpcRequest(ExportNtfsFrnRequest { "E", 7, destination })));
        else
            EXPECT_THAT(sent, IsEmpty());
        // ExportHere only tells the caller to export locally; the route writes nothing itself, so
        // the file exists only when the service wrote it.
        EXPECT_EQ(std::filesystem::exists(destination), row.answer == ServiceAnswer::Exported);
        if (row.logged)
            EXPECT_THAT(log.lines(), ElementsAre(*row.logged));
        else
            EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(ExportRoute, EachExportLogsUnderItsOwnWordAndAnEmptyTargetLogsNothing)
{
    // Not elevated, so the sender is tried, and it fails without any socket. Its message ends up
    // as the last part of each log line.
    const ExportRoute refusing([] { return false; },
        [](const IpcRequest&) -> core::Result<void> { return core::fail(core::ErrorCode::Io, "down"); });
    const IpcRequest requests[] = {
        fat32_export_request('e', 3, 10, "/x"),
        exfat_export_request('e', 3, 0, 10, false, std::nullopt, "/x"),
        IcatToFileRequest { "ntfs", "\\\\.\\E:", "5", {}, "/x", false, 0 },
    };
    testing::LogCapture log;
    for (const IpcRequest& request : requests)
        EXPECT_EQ(refusing.ask_service(request, log_target).value(), ServiceAnswer::ExportHere);
    // The empty target silences the log but leaves the answer as it was. The list below must match
    // exactly, so a line from this fourth call would make it fail.
    EXPECT_EQ(refusing.ask_service(requests[0], {}).value(), ServiceAnswer::ExportHere);
    EXPECT_THAT(log.lines(),
        ElementsAre("DEBUG quillmar::test::export: service FAT32 export unavailable, trying local: down",
            "DEBUG quillmar::test::export: service exFAT export unavailable, trying local: down",
            "DEBUG quillmar::test::export: service icat unavailable, trying local: down"));
}

TEST(ExportRoute, TheProgramsRouteAsksThisProcessesElevation)
{
    platform::set_process_elevated_override(true);
    EXPECT_TRUE(ExportRoute().is_elevated());
    platform::set_process_elevated_override(false);
    EXPECT_FALSE(ExportRoute().is_elevated());
    // The override holds for the whole process, so it is removed before other tests ask for the
    // elevation.
    platform::set_process_elevated_override(std::nullopt);
}

} // namespace
} // namespace quillmar::ipc
