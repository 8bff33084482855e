/*
 * Exercises Unix stream sockets through real files in a temporary folder: listening, connecting,
 * passing descriptors, asking who the peer is, and adopting a listener made elsewhere. Client and
 * server live in one thread, which works because a connection and small messages are queued by the
 * kernel until the other end asks for them. Waits take an absolute deadline, and an accept that
 * runs out or is woken returns an empty optional, while a receive that runs out reports an error.
 * A last test covers the process queries that supply the expected peer values.
 */
#include "platform/unix_socket.h"

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "platform/process_info.h"
#include "platform/wakeup.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

using namespace std::chrono_literals;
using testing::IsError;
using testing::TempDir;

SocketDeadline soon()
{
    // A generous limit for waits that should succeed at once; it only matters when something is
    // broken.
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
    // The descriptor travels with the two bytes, and the receiver gets a new descriptor for the
    // same open file.
    ASSERT_TRUE((*server)->send_all(bytes, soon(), opened->descriptor()).has_value());

    std::vector<OwnedDescriptor> received;
    std::uint8_t out[8] {};
    // Two bytes arrive in a buffer of eight: the call returns with what is there rather than
    // waiting to fill it.
    EXPECT_EQ(*client->receive_some(out, soon(), &received), 2U);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(*descriptor_kind(received[0].get()), DescriptorKind::RegularFile);
    // Releasing gives up ownership, so the descriptor has one owner, the adopting handle, and is
    // not closed twice.
    auto adopted = FileHandle::adopt(received[0].release());
    ASSERT_TRUE(adopted.has_value());
    std::uint8_t contents[10] {};
    EXPECT_EQ(*adopted->read_at(0, contents), 10U);
    EXPECT_EQ(std::string(contents, contents + 10), "descriptor");

    const auto peer = client->peer_credentials();
    ASSERT_TRUE(peer.has_value());
    // Both ends belong to this process, so the peer's ids must equal its own.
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
    // The deadline is computed from the same starting time that the next check uses, so the
    // elapsed time cannot come out short.
    EXPECT_THAT(pair->first.receive_some(out, started + 50ms, nullptr), IsError(core::ErrorCode::TimedOut));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    // Closing only the sending direction gives the other end an end of stream, read as 0 bytes and
    // distinct from the timeout above.
    pair->second.shutdown_sending();
    EXPECT_EQ(*pair->first.receive_some(out, soon(), nullptr), 0U);

    auto listener = UnixListener::listen(temp.path() + "/s.sock", 0600);
    ASSERT_TRUE(listener.has_value());
    // Nobody connecting in time is a normal outcome here: the result holds a value, and that value
    // is empty.
    EXPECT_FALSE(listener->accept(std::chrono::steady_clock::now() + 10ms)->has_value());
}

TEST(UnixSocket, ListenerTakesAGroupAndReplacesOnlyAStaleSocket)
{
    TempDir temp;
    const std::string path = temp.path() + "/s.sock";
    // A listener that ended without removing its file (a crash) leaves a socket nobody answers.
    const std::string kept = temp.path() + "/kept.sock";
    {
        auto stale = UnixListener::listen(path, 0600);
        ASSERT_TRUE(stale.has_value());
        // A second hard link keeps the socket file alive when the listener's end removes its own
        // path.
        ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    }
    // Puts the dead socket back under its first name, so the next listen finds a file that refuses
    // connections.
    ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    // Assigning group 12345 needs root or an equivalent privilege, unless the process is a member
    // of that group.
    auto listener = UnixListener::listen(path, 0640, 12345);
    ASSERT_TRUE(listener.has_value()) << listener.error().message;
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask strips the file type bits, leaving just the permissions to compare.
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(status.st_gid, 12345U);

    // The listener above is still open and answers, so its path counts as in use and must not be
    // replaced.
    EXPECT_THAT(UnixListener::listen(path, 0600), IsError(core::ErrorCode::Busy));
    EXPECT_TRUE(std::filesystem::exists(path)) << "a socket somebody answers on stays";
    const std::string plain = temp.write_text("plain", "x");
    // An ordinary file is refused as well, so a mistyped path does not cost the user a file.
    EXPECT_THAT(UnixListener::listen(plain, 0600), IsError(core::ErrorCode::InvalidArgument));
}

TEST(UnixSocket, PeerGroupsAndAWakeupThatEndsAnAccept)
{
    TempDir temp;
    auto listener = UnixListener::listen(temp.path() + "/s.sock", 0600);
    ASSERT_TRUE(listener.has_value());
    auto client = UnixStream::connect(temp.path() + "/s.sock");
    ASSERT_TRUE(client.has_value());
    auto server = listener->accept(soon());
    ASSERT_TRUE(server.has_value() && server->has_value());
    std::vector<gid_t> own(64);
    // Fails if the process has more than 64 supplementary groups, since getgroups does not return
    // a partial list.
    const int count = ::getgroups(static_cast<int>(own.size()), own.data());
    ASSERT_GE(count, 0);
    own.resize(static_cast<std::size_t>(count));
    const auto groups = (*server)->peer_groups();
    ASSERT_TRUE(groups.has_value()) << groups.error().message;
    // Compares order as well as content, as both lists describe the credentials of this same
    // process.
    EXPECT_EQ(*groups, std::vector<std::uint32_t>(own.begin(), own.end()));

    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup.has_value());
    // Signalled before the accept starts: the wakeup stays pending, so it is not lost when nobody
    // is waiting yet.
    wakeup->signal();
    const auto started = std::chrono::steady_clock::now();
    const auto woken = listener->accept(started + 10s, wakeup->descriptor());
    ASSERT_TRUE(woken.has_value());
    EXPECT_FALSE(woken->has_value());
    // Half of the accept's own limit, which shows that the wakeup ended the wait and not the
    // deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(UnixSocket, AdoptsOnlyAListeningStreamSocket)
{
    TempDir temp;
    auto bound = UnixListener::listen(temp.path() + "/s.sock", 0600);
    ASSERT_TRUE(bound.has_value());
    {
        // The copy gives the adopted listener a descriptor of its own to close, while the original
        // stays open in its owner.
        auto adopted = UnixListener::adopt(OwnedDescriptor(::dup(bound->descriptor())), temp.path() + "/s.sock");
        ASSERT_TRUE(adopted.has_value()) << adopted.error().message;
        auto client = UnixStream::connect(temp.path() + "/s.sock");
        ASSERT_TRUE(client.has_value());
        // Both descriptors refer to one listening socket, so the adopted one can accept a client
        // that connected by path.
        EXPECT_TRUE(adopted->accept(soon())->has_value());
    }
    // The adopted listener leaves the file to whoever made it.
    EXPECT_TRUE(std::filesystem::exists(temp.path() + "/s.sock"));

    const int datagram = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(datagram, 0);
    EXPECT_THAT(UnixListener::adopt(OwnedDescriptor(datagram), "x"), IsError(core::ErrorCode::InvalidArgument));
    auto pair = UnixStream::pair();
    ASSERT_TRUE(pair.has_value());
    // The right family and type, but a connected socket is not a listening one.
    EXPECT_THAT(UnixListener::adopt(OwnedDescriptor(::dup(pair->first.descriptor())), "x"),
        IsError(core::ErrorCode::InvalidArgument));
}

TEST(ProcessInfo, AliveAndElevationOverride)
{
    EXPECT_TRUE(process_alive(current_process_id()));
    EXPECT_TRUE(process_alive(1));
    EXPECT_FALSE(process_alive(0));
    // As a signed process id this is -1, which kill takes to mean every process it may signal,
    // just as 0 means the caller's own group. Neither may pass for a live process.
    EXPECT_FALSE(process_alive(4'294'967'295U));
    set_process_elevated_override(false);
    EXPECT_FALSE(process_is_elevated());
    set_process_elevated_override(true);
    EXPECT_TRUE(process_is_elevated());
    // Ends the override, which would otherwise outlive this test, and brings back the real answer:
    // elevated means user id 0.
    set_process_elevated_override(std::nullopt);
    EXPECT_EQ(process_is_elevated(), current_user_id() == 0);
}

} // namespace
} // namespace quillmar::platform
