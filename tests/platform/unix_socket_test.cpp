#include "platform/unix_socket.h"

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "platform/process_info.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

using namespace std::chrono_literals;
using testing::IsError;
using testing::TempDir;

SocketDeadline soon()
{
    return std::chrono::steady_clock::now() + 2s;
}

TEST(UnixSocket, PassesADescriptorWithTheBytesAndNamesThePeer)
{
    TempDir temp;
    const std::string file = temp.write_text("data.bin", "descriptor contents");
    auto listener = UnixListener::listen(temp.path() + "/s.sock", 0600);
    ASSERT_TRUE(listener.has_value()) << listener.error().message;
    auto client = UnixStream::connect(temp.path() + "/s.sock");
    ASSERT_TRUE(client.has_value()) << client.error().message;
    auto server = listener->accept(soon());
    ASSERT_TRUE(server.has_value() && server->has_value());

    auto opened = FileHandle::open_read_only(file);
    ASSERT_TRUE(opened.has_value());
    const std::uint8_t bytes[] = { 'h', 'i' };
    ASSERT_TRUE((*server)->send_all(bytes, soon(), opened->descriptor()).has_value());

    std::vector<OwnedDescriptor> received;
    std::uint8_t out[8] {};
    EXPECT_EQ(*client->receive_some(out, soon(), &received), 2U);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(*descriptor_kind(received[0].get()), DescriptorKind::RegularFile);
    auto adopted = FileHandle::adopt(received[0].release());
    ASSERT_TRUE(adopted.has_value());
    std::uint8_t contents[10] {};
    EXPECT_EQ(*adopted->read_at(0, contents), 10U);
    EXPECT_EQ(std::string(contents, contents + 10), "descriptor");

    const auto peer = client->peer_credentials();
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->uid, current_user_id());
    EXPECT_EQ(peer->pid, current_process_id());
}

TEST(UnixSocket, WaitsAreBoundedAndAbsentListenersAreNotFound)
{
    TempDir temp;
    EXPECT_THAT(UnixStream::connect(temp.path() + "/none.sock"), IsError(core::ErrorCode::NotFound));

    auto pair = UnixStream::pair();
    ASSERT_TRUE(pair.has_value());
    std::uint8_t out[4] {};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(pair->first.receive_some(out, started + 50ms, nullptr), IsError(core::ErrorCode::TimedOut));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    pair->second.shutdown_sending();
    EXPECT_EQ(*pair->first.receive_some(out, soon(), nullptr), 0U);

    auto listener = UnixListener::listen(temp.path() + "/s.sock", 0600);
    ASSERT_TRUE(listener.has_value());
    EXPECT_FALSE(listener->accept(std::chrono::steady_clock::now() + 10ms)->has_value());
}

TEST(ProcessInfo, AliveAndElevationOverride)
{
    EXPECT_TRUE(process_alive(current_process_id()));
    EXPECT_TRUE(process_alive(1));
    EXPECT_FALSE(process_alive(0));
    EXPECT_FALSE(process_alive(4'294'967'295U));
    set_process_elevated_override(false);
    EXPECT_FALSE(process_is_elevated());
    set_process_elevated_override(true);
    EXPECT_TRUE(process_is_elevated());
    set_process_elevated_override(std::nullopt);
    EXPECT_EQ(process_is_elevated(), current_user_id() == 0);
}

} // namespace
} // namespace quillmar::platform
