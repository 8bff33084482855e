#include "ipc/export_route.h"

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>

#include "ipc/service_control.h"
#include "ipc/service_exports.h"
#include "platform/process_info.h"
#include "service_link_fixture.h"
#include "support/log_capture.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestServiceReply;
using testing::TestServiceServer;

constexpr std::string_view log_target = "quillmar::test::export";

enum class Service { Answering, Refusing, Absent };

using ExportRouteTable = ServiceLinkTest;

// The route with the real service exchange: the request goes over the socket to the test service.
TEST_F(ExportRouteTable, ServiceFirstWhenNotElevatedThenLocal)
{
    const std::string refusal = "EXPORT: record 7 is not a deleted file";
    const std::string absent = std::string(availability_not_running);
    struct Row {
        const char* name;
        bool elevated;
        Service service;
        bool exported_by_service;
        bool request_sent;
        std::optional<std::string> logged;
    };
    const Row rows[] = {
        { "elevated: local at once", true, Service::Answering, false, false, std::nullopt },
        { "not elevated, service answering", false, Service::Answering, true, true, std::nullopt },
        { "not elevated, service refusing", false, Service::Refusing, false, true,
            "DEBUG quillmar::test::export: service NTFS export unavailable, trying local: " + refusal },
        { "not elevated, no service", false, Service::Absent, false, false,
            "DEBUG quillmar::test::export: service NTFS export unavailable, trying local: " + absent },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<TestServiceServer> server;
        if (row.service != Service::Absent) {
            server.emplace(socket_path());
            server->set_export_content("exported by the service");
            if (row.service == Service::Refusing)
                server->set_handler([&](const IpcRequest& request) {
                    if (std::holds_alternative<ExportNtfsFrnRequest>(request))
                        return TestServiceReply::err("EXPORT", "record 7 is not a deleted file");
                    return server->service_reply(request);
                });
        }
        const std::string destination = m_temp.path() + "/out/" + row.name + ".bin";
        const ExportRoute route([&] { return row.elevated; }, send_export_request);
        testing::LogCapture log;

        EXPECT_EQ(
            route.exported_by_service(ntfs_export_request('e', 7, destination), log_target), row.exported_by_service);

        std::vector<IpcRequest> sent;
        if (server)
            for (const IpcRequest& request : server->requests())
                if (!std::holds_alternative<StatusRequest>(request) && !std::holds_alternative<PingRequest>(request))
                    sent.push_back(request);
        if (row.request_sent)
            EXPECT_THAT(sent, ElementsAre(IpcRequest(ExportNtfsFrnRequest { "E", 7, destination })));
        else
            EXPECT_THAT(sent, IsEmpty());
        EXPECT_EQ(std::filesystem::exists(destination), row.exported_by_service);
        if (row.logged)
            EXPECT_THAT(log.lines(), ElementsAre(*row.logged));
        else
            EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(ExportRoute, EachExportLogsUnderItsOwnWordAndAnEmptyTargetLogsNothing)
{
    const ExportRoute refusing([] { return false; },
        [](const IpcRequest&) -> core::Result<void> { return core::fail(core::ErrorCode::Io, "down"); });
    const IpcRequest requests[] = {
        fat32_export_request('e', 3, 10, "/x"),
        exfat_export_request('e', 3, 0, 10, false, std::nullopt, "/x"),
        IcatToFileRequest { "ntfs", "\\\\.\\E:", "5", {}, "/x", false, 0 },
    };
    testing::LogCapture log;
    for (const IpcRequest& request : requests)
        EXPECT_FALSE(refusing.exported_by_service(request, log_target));
    EXPECT_FALSE(refusing.exported_by_service(requests[0], {}));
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
    platform::set_process_elevated_override(std::nullopt);
}

} // namespace
} // namespace quillmar::ipc
