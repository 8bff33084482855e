#include "ipc/service_exports.h"

#include <filesystem>
#include <fstream>

#include "service_link_fixture.h"
#include "support/result_matchers.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

namespace fs = std::filesystem;
using core::ErrorCode;
using testing::IsErrorWith;
using testing::IsOk;
using testing::TestServiceReply;
using testing::TestServiceServer;

using ServiceExports = ServiceLinkTest;

TEST_F(ServiceExports, SendsUpperCaseLetterAfterCreatingTheDestinationFolders)
{
    TestServiceServer server(socket_path());
    const std::string dest = m_temp.path() + "/out/a/b/file.txt";
    bool parent_existed = false;
    server.set_handler([&](const IpcRequest& request) {
        if (std::holds_alternative<ExportNtfsFrnRequest>(request))
            parent_existed = fs::is_directory(fs::path(dest).parent_path());
        return server.service_reply(request);
    });
    EXPECT_THAT(export_ntfs_via_service('e', 42, dest), IsOk());
    EXPECT_TRUE(parent_existed);
    EXPECT_EQ(server.requests().back(), IpcRequest(ExportNtfsFrnRequest { "E", 42, dest }));
    EXPECT_EQ(m_temp.read_file("out/a/b/file.txt").size(), std::string("exported bytes").size());

    EXPECT_THAT(
        export_fat32_via_service('1', 3, 10, dest), IsErrorWith(ErrorCode::Io, "EXPORT: invalid drive letter: 1"));
    EXPECT_EQ(server.requests().back(), IpcRequest(ExportFat32Request { "1", 3, 10, dest }));
}

TEST_F(ServiceExports, EmptyResultAndServiceErrorsFailWithTheirTexts)
{
    TestServiceServer server(socket_path());
    const std::string dest = m_temp.path() + "/out/new/empty.bin";
    server.set_handler([&](const IpcRequest& request) {
        if (std::holds_alternative<StatusRequest>(request))
            return server.service_reply(request);
        std::ofstream(dest, std::ios::trunc).close();
        return TestServiceReply::ok(core::Json { { "ok", true } });
    });
    EXPECT_THAT(export_exfat_via_service('g', 5, 0, 100, true, std::nullopt, dest),
        IsErrorWith(ErrorCode::Io, "service exFAT export produced no data (record may be overwritten)"));
    EXPECT_TRUE(fs::exists(dest));

    server.set_handler([&](const IpcRequest& request) {
        if (std::holds_alternative<StatusRequest>(request))
            return server.service_reply(request);
        return TestServiceReply::err("ICAT", "icat returned empty output");
    });
    const std::string icat_dest = m_temp.path() + "/icat/out.bin";
    EXPECT_THAT(icat_via_service("ntfs", "\\\\.\\E:", "5-128-1", SectorOffset { 2048 }, icat_dest, false, 0),
        IsErrorWith(ErrorCode::Io, "ICAT: icat returned empty output"));
    EXPECT_TRUE(fs::is_directory(m_temp.path() + "/icat"));
    EXPECT_EQ(server.requests().back(),
        IpcRequest(IcatToFileRequest { "ntfs", "\\\\.\\E:", "5-128-1", SectorOffset { 2048 }, icat_dest, false, 0 }));
}

TEST_F(ServiceExports, IcatWithoutCapWritesEverything)
{
    TestServiceServer server(socket_path());
    server.set_export_content(std::string(5000, 'x'));
    const std::string dest = m_temp.path() + "/icat.bin";
    EXPECT_THAT(icat_via_service("fat", "\\\\.\\F:", "12", SectorOffset {}, dest, true, 0), IsOk());
    EXPECT_EQ(fs::file_size(dest), 5000U);
}

TEST_F(ServiceExports, WithoutServiceNothingIsSent)
{
    const std::string dest = m_temp.path() + "/never/file";
    EXPECT_THAT(export_ntfs_via_service('E', 5, dest),
        IsErrorWith(ErrorCode::AccessDenied,
            "Quillmar Service is not running. Reinstall the app, or start it from Windows Services."));
    EXPECT_FALSE(fs::exists(m_temp.path() + "/never"));
}

} // namespace
} // namespace quillmar::ipc
