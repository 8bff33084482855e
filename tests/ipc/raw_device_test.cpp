/*
 * Checks how a volume that may not be opened directly is opened through the service instead. The
 * fixture's opener refuses two device paths with AccessDenied, which makes it ask the service; the
 * service opens the image and passes a descriptor over the socket. Other errors are returned
 * without asking. When the service is absent or its reply is unacceptable, the caller gets the
 * original refusal back. The last test repeats the route with a real refusal, in a child process
 * that has given up root.
 */
#include "ipc/raw_device.h"

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ipc/volume_opener.h"
#include "platform/process_info.h"
#include "platform/raw_device.h"
#include "service_link_fixture.h"
#include "support/result_matchers.h"
#include "support/test_service_server.h"

namespace quillmar::ipc {
namespace {

using core::ErrorCode;
using core::Json;
using testing::IsError;
using testing::IsErrorWith;
using testing::TestServiceReply;
using testing::TestServiceServer;

constexpr const char* volume_path = "\\\\.\\E:";
// A partition of bytes 4 to 10 inside the same image.
constexpr const char* partition_path = "\\\\.\\F:";
// Long enough for the partition window, whose six bytes from offset 4 spell the word volume.
constexpr const char* image_contents = "raw volume bytes: boot sector and more";

// Reads everything in one call. A failure or a short read gives a marker text instead of partial
// bytes, so the comparisons in the tests fail plainly.
std::string read_all(platform::RandomAccessReader& handle)
{
    std::string bytes(static_cast<std::size_t>(handle.size_bytes()), '\0');
    const auto got = handle.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return got && *got == bytes.size() ? bytes : std::string("<read failed>");
}

class RawDevice : public ServiceLinkTest {
protected:
    RawDevice()
    {
        m_image = m_temp.write_text("volume.img", image_contents);
        // Both letters point to the same image, but F has an offset and a length. The drive list
        // is a format string, hence the doubled braces and the image path inserted twice as {0}.
        write_drives(fmt::format(R"({{"auto": false, "drives": [{{"letter": "E", "device": "{0}"}},
            {{"letter": "F", "device": "{0}", "offset": 4, "length": 6}}]}})",
            m_image));
    }

    std::string m_image;
    // Denies the two letters as an unprivileged open of a raw device would; other paths open normally.
    VolumeOpener m_opener { [](const platform::DeviceAddress& address) -> core::Result<VolumeReader> {
        if (address.device_text == volume_path || address.device_text == partition_path)
            return core::fail(ErrorCode::AccessDenied, "open \\\\.\\E:: Permission denied (os error 13)");
        // A failed open returns its own error from here, so a missing file stays NotFound and does
        // not look like a refusal.
        auto handle = TRY(platform::open_device_read_only(address.target));
        return std::make_unique<platform::FileHandle>(std::move(handle));
    } };
};

TEST_F(RawDevice, DeniedOpenGetsTheServicesDescriptor)
{
    TestServiceServer server(socket_path());
    server.map_device(volume_path, m_image);
    auto volume = m_opener.open(volume_path);
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    EXPECT_EQ(read_all(volume->reader()), image_contents);
    EXPECT_EQ(volume->letter(), 'E');
    // A second handle (a worker's) takes the same route.
    auto another = volume->open_another_handle();
    ASSERT_TRUE(another.has_value()) << another.error().message;
    EXPECT_EQ(read_all(**another), image_contents);
    ASSERT_FALSE(server.requests().empty());
    // The request carries this process's id along with the path. The last request is compared
    // because earlier ones may belong to the first open.
    EXPECT_EQ(server.requests().back(), IpcRequest(OpenDeviceRequest { volume_path, platform::current_process_id() }));
}

TEST_F(RawDevice, PartitionWindowIsLaidOverTheServicesDescriptor)
{
    TestServiceServer server(socket_path());
    // The server hands out the whole image and knows nothing of the window. The six bytes expected
    // below therefore show that the client applied the offset and length from the drive list.
    server.map_device(partition_path, m_image);
    auto volume = m_opener.open('f');
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    EXPECT_EQ(read_all(volume->reader()), std::string(image_contents).substr(4, 6));
}

// Missing files, unknown letters and a readable image are opened by path, by letter and through
// the free functions. The server would have answered, so its count of zero at the end shows that
// none of these calls reached it.
TEST_F(RawDevice, OnlyAccessDeniedAsksTheService)
{
    TestServiceServer server(socket_path());
    server.map_device(volume_path, m_image);
    EXPECT_THAT(m_opener.open(m_temp.path() + "/missing.img"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(m_opener.open("\\\\.\\Q:"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(m_opener.open('Q'), IsErrorWith(ErrorCode::NotFound, "\\\\.\\Q:: no drive Q:"));
    auto direct = m_opener.open(m_image);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(read_all(direct->reader()), image_contents);
    EXPECT_THAT(open_raw_device_path(m_temp.path() + "/missing.img"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(open_raw_device("\\\\.\\Q:"), IsError(ErrorCode::NotFound));
    auto raw = open_raw_device(m_image);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(read_all(*raw), image_contents);
    EXPECT_EQ(server.requests_seen(), 0U);
}

// The missing service must not show up in the result: the caller sees why the direct open failed,
// not that the fallback was unavailable.
TEST_F(RawDevice, WithoutServiceTheDirectErrorStays)
{
    EXPECT_THAT(m_opener.open(volume_path),
        IsErrorWith(ErrorCode::AccessDenied, "open \\\\.\\E:: Permission denied (os error 13)"));
}

TEST_F(RawDevice, UntrustworthyRepliesFallBackToTheDirectError)
{
    TestServiceServer server(socket_path());
    server.map_device(volume_path, m_image);
    // A socket is a valid descriptor but not a file. The pair lives until the test ends, so the
    // number stays valid while the rows use it.
    auto sockets = platform::UnixStream::pair();
    ASSERT_TRUE(sockets.has_value());
    const int socket_descriptor = sockets->first.descriptor();

    struct Row {
        const char* name;
        Json handle;
        bool send_descriptor;
        int other_descriptor;
    };
    // The first four rows send a good descriptor with an unusable handle value, the fifth a good
    // value with no descriptor, and the last both, but for the wrong kind of object. The handle
    // value and the descriptor must therefore both be acceptable.
    const Row rows[] = {
        { "negative handle", Json(-1), true, -1 },
        { "fractional handle", Json(3.5), true, -1 },
        { "handle as text", Json("3"), true, -1 },
        { "no handle", Json(nullptr), true, -1 },
        { "number without descriptor", Json(7), false, -1 },
        { "descriptor of a socket", Json(7), true, socket_descriptor },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.set_handler([&](const IpcRequest& request) {
            if (!std::holds_alternative<OpenDeviceRequest>(request))
                return server.service_reply(request);
            TestServiceReply opened = server.service_reply(request);
            Json data = Json::object();
            // A null in the row means that the field is left out of the reply altogether.
            if (!row.handle.is_null())
                data["handle"] = row.handle;
            TestServiceReply reply = TestServiceReply::ok(data);
            if (row.send_descriptor) {
                // A value of -1 selects the image's own descriptor, taken from the usual reply
                // made above.
                reply.descriptor = row.other_descriptor >= 0 ? row.other_descriptor : opened.descriptor;
                reply.descriptor_owner = opened.descriptor_owner;
            }
            return reply;
        });
        EXPECT_THAT(m_opener.open(volume_path), IsErrorWith(ErrorCode::AccessDenied, "Permission denied"));
    }

    // An empty handler brings back the usual replies, so the wrong user is the only thing that can
    // spoil the next two calls.
    server.set_handler({});
    // The server runs as the current user, so the next user id is one it cannot have. The opener
    // hides this behind the direct refusal, while the call to the service itself reports the
    // reason.
    set_trusted_service_uid(platform::current_user_id() + 1);
    EXPECT_THAT(m_opener.open(volume_path), IsError(ErrorCode::AccessDenied));
    EXPECT_THAT(open_device_via_service(volume_path), IsErrorWith(ErrorCode::Io, "runs as user"));
}

// As root nothing is denied, so a child gives up root, is refused the image for real, and must be handed the
// descriptor by the test service, which keeps running as root in this process.
TEST_F(RawDevice, UnprivilegedChildReadsTheImageThroughTheService)
{
    if (platform::current_user_id() != 0)
        GTEST_SKIP() << "needs root to drop privileges in a child";
    constexpr uid_t nobody = 65534;
    // Other users may pass through the directory but not read the image. The child can thus reach
    // both paths, and its refusal comes from the file's own mode.
    ASSERT_EQ(::chmod(m_temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_image.c_str(), 0600), 0);
    // Mode 0666 lets the child connect to the socket after it has changed its user.
    TestServiceServer server(socket_path(), 0666);
    server.map_device(volume_path, m_image);
    const std::string image = m_image;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user id is changed last, because without root the process could no longer change its
        // groups. The child leaves through _exit, so it does not run the destructors of the server
        // and the temporary directory, which the parent still needs.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(10);
        if (platform::FileHandle::open_read_only(image).error().code != ErrorCode::AccessDenied)
            ::_exit(11);
        auto handle = open_raw_device(volume_path);
        if (!handle)
            ::_exit(12);
        ::_exit(read_all(*handle) == image_contents ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop privileges, 11: the image was not denied, "
                                         "12: the service route failed, 13: other bytes";
    const auto peers = server.peers();
    ASSERT_FALSE(peers.empty());
    // The user id seen by the server confirms that the request came from the child after it had
    // dropped root.
    EXPECT_EQ(peers.back().uid, nobody);
}

} // namespace
} // namespace quillmar::ipc
