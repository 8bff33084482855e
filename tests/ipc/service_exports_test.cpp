/*
 * Tests the client calls that have the service write a file, with a test server on the fixture's
 * socket or with none. They pin down an order: the service must be available, then the
 * destination's folders are made, then the request is sent, and after an ok reply the file must
 * hold data. An error reply becomes Io with "code: message", or NoSpace when the destination is
 * full. The handlers pass status requests on to service_reply, because the availability check
 * reaches the same server.
 */
#include "ipc/service_exports.h"

#include <filesystem>
#include <fstream>
#include <optional>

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
    // Set inside the handler, at the moment the request arrives; a look after the call couldn't
    // tell whether the folders were made before or after sending.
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

    // The letter isn't judged on this side: '1' is sent as it is, as the recorded request shows,
    // and the refusal comes back from the service.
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
        // Leaves an empty file and then reports success, so the client has to look at the file
        // itself and not rely on the ok. Opening it works only because the client has already made
        // the folder.
        std::ofstream(dest, std::ios::trunc).close();
        return TestServiceReply::ok(core::Json { { "ok", true } });
    });
    EXPECT_THAT(export_exfat_via_service('g', 5, 0, 100, true, std::nullopt, dest),
        IsErrorWith(ErrorCode::Io, "service exFAT export produced no data (record may be overwritten)"));
    // The empty file is left in place after the failure.
    EXPECT_TRUE(fs::exists(dest));

    server.set_handler([&](const IpcRequest& request) {
        if (std::holds_alternative<StatusRequest>(request))
            return server.service_reply(request);
        return TestServiceReply::err("ICAT", "icat returned empty output");
    });
    const std::string icat_dest = m_temp.path() + "/icat/out.bin";
    EXPECT_THAT(icat_via_service("ntfs", "\\\\.\\E:", "5-128-1", SectorOffset { 2048 }, icat_dest, false, 0),
        IsErrorWith(ErrorCode::Io, "ICAT: icat returned empty output"));
    // The folder made before sending stays, although the export failed.
    EXPECT_TRUE(fs::is_directory(m_temp.path() + "/icat"));
    EXPECT_EQ(server.requests().back(),
        IpcRequest(IcatToFileRequest { "ntfs", "\\\\.\\E:", "5-128-1", SectorOffset { 2048 }, icat_dest, false, 0 }));
}

// The service writes a failed OS call as "{system text} (os error {number})"; only a reply that ends so with a
// number of no room tells that the destination is full, and the system's text alone says so.
TEST_F(ServiceExports, AServiceReplyOfNoRoomIsNoSpaceAndEveryOtherFailureIo)
{
    struct Row {
        const char* name;
        const char* code;
        const char* message;
        std::optional<std::string> no_room; ///< the NoSpace error's text; none: Io with the reply's text
    };
    // The NoSpace text is what follows the last ": " of the message, so "io error: write of 8192
    // bytes: " is cut off. Numbers 28, 122 and 27 count as no room, 13 and 30 don't. The number
    // must be plain digits in a closing "(os error N)" at the very end. 4294967324 is 2^32 + 28,
    // which would pass for 28 if it were cut to 32 bits.
    const Row rows[] = {
        { "icat's output without room", "ICAT", "io error: write of 8192 bytes: No space left on device (os error 28)",
            "No space left on device (os error 28)" },
        { "an engine's export without room", "EXPORT",
            "create /d/.icat_5.partial-x: No space left on device (os error 28)",
            "No space left on device (os error 28)" },
        { "over quota", "EXPORT", "write of 10 bytes: Disk quota exceeded (os error 122)",
            "Disk quota exceeded (os error 122)" },
        { "too large for the place", "ICAT", "io error: write of 10 bytes: File too large (os error 27)",
            "File too large (os error 27)" },
        { "a folder it may not make", "EXPORT", "create folder /d/sub: Permission denied (os error 13)", std::nullopt },
        { "a read-only place", "ICAT", "io error: create /d/x: Read-only file system (os error 30)", std::nullopt },
        { "no room named, not at the end", "ICAT", "icat failed (code Some(1)): (os error 28) at 0x10", std::nullopt },
        { "no number", "EXPORT", "write: No space left on device (os error )", std::nullopt },
        { "a number that is no number", "EXPORT", "write: No space left on device (os error 28x)", std::nullopt },
        { "a signed number", "EXPORT", "write: No space left on device (os error -28)", std::nullopt },
        { "a number beyond any error", "EXPORT", "write: (os error 4294967324)", std::nullopt },
        { "no OS error", "ICAT", "icat returned empty output", std::nullopt },
    };
    TestServiceServer server(socket_path());
    const std::string dest = m_temp.path() + "/full/out.bin";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Holds the row by reference. The table is declared before the server and so outlives it
        // and its handler.
        server.set_handler([&](const IpcRequest& request) {
            if (std::holds_alternative<StatusRequest>(request))
                return server.service_reply(request);
            return TestServiceReply::err(row.code, row.message);
        });
        const auto exported = icat_via_service("ntfs", "\\\\.\\E:", "5-128-1", SectorOffset {}, dest, false, 0);
        if (row.no_room)
            EXPECT_THAT(exported, IsErrorWith(ErrorCode::NoSpace, *row.no_room));
        else
            EXPECT_THAT(exported, IsErrorWith(ErrorCode::Io, std::string(row.code) + ": " + row.message));
    }
}

TEST_F(ServiceExports, IcatWithoutCapWritesEverything)
{
    TestServiceServer server(socket_path());
    server.set_export_content(std::string(5000, 'x'));
    const std::string dest = m_temp.path() + "/icat.bin";
    // The last argument is the cap; with 0 all 5000 bytes must arrive.
    EXPECT_THAT(icat_via_service("fat", "\\\\.\\F:", "12", SectorOffset {}, dest, true, 0), IsOk());
    EXPECT_EQ(fs::file_size(dest), 5000U);
}

// No server is made here, so the availability check fails. The folder's absence shows that this
// check comes before any folder is made, unlike a refusal by the service, which leaves the folder
// behind.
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
