// Reads and sends that never wait, and the waits on one socket and on many, over a connected pair of sockets.
#include "platform/stream_socket.h"

#include <array>
#include <optional>

#include <gtest/gtest.h>

#include "platform/unix_socket.h"
#include "platform/wakeup.h"

namespace quillmar::platform {
namespace {

using namespace std::chrono_literals;

SocketDeadline soon()
{
    return std::chrono::steady_clock::now() + 100ms;
}

core::Bytes bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

TEST(StreamSocket, ReadsWhatArrivedAndSendsWhatFitsWithoutWaiting)
{
    auto pair = UnixStream::pair();
    ASSERT_TRUE(pair.has_value());
    const int near = pair->first.descriptor();
    std::optional<UnixStream> far_end(std::move(pair->second));
    const int far = far_end->descriptor();
    std::array<std::uint8_t, 16> out {};

    auto nothing = receive_arrived(near, out);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);
    EXPECT_EQ(*wait_for_socket(near, SocketReadiness::Readable, soon()), false);

    EXPECT_EQ(*send_without_waiting(far, bytes_of("head")), 4u);
    EXPECT_EQ(*wait_for_socket(near, SocketReadiness::Readable, soon()), true);
    auto got = receive_arrived(near, out);
    ASSERT_TRUE(got.has_value() && *got);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(**got)), "head");

    // A peer that reads nothing fills the buffer: then nothing more is taken, and nothing waits.
    const std::string block(64 * 1024, 'x');
    std::size_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        auto taken = send_without_waiting(far, bytes_of(block));
        ASSERT_TRUE(taken.has_value()) << taken.error().message;
        if (*taken == 0)
            break;
        sent += *taken;
    }
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(*send_without_waiting(far, bytes_of(block)), 0u);
    EXPECT_EQ(*wait_for_socket(far, SocketReadiness::Writable, soon()), false);

    // Once the peer has gone, what it sent is still read, then the end; a send to it fails without a signal.
    far_end.reset();
    std::size_t drained = 0;
    for (;;) {
        auto part = receive_arrived(near, out);
        ASSERT_TRUE(part.has_value() && *part);
        if (**part == 0)
            break;
        drained += **part;
    }
    EXPECT_EQ(drained, sent);
    EXPECT_FALSE(send_without_waiting(near, bytes_of("late")).has_value());
}

TEST(StreamSocket, WaitsForTheReadableAmongManyUntilWoken)
{
    auto first = UnixStream::pair();
    auto second = UnixStream::pair();
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(first.has_value() && second.has_value() && wakeup.has_value());
    const std::array<int, 2> sockets { first->first.descriptor(), second->first.descriptor() };

    auto none = wait_for_readable(sockets, soon(), wakeup->descriptor());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    ASSERT_EQ(*send_without_waiting(second->second.descriptor(), bytes_of("x")), 1u);
    auto ready = wait_for_readable(sockets, soon(), wakeup->descriptor());
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(*ready, std::vector<std::size_t> { 1 });

    // A wake-up ends the wait with none, over and over, until it is cleared.
    wakeup->signal();
    for (int i = 0; i < 2; ++i) {
        auto woken = wait_for_readable(sockets, std::chrono::steady_clock::now() + 10s, wakeup->descriptor());
        ASSERT_TRUE(woken.has_value());
        EXPECT_TRUE(woken->empty());
    }
    wakeup->clear();
    EXPECT_EQ(*wait_for_readable(sockets, soon(), wakeup->descriptor()), std::vector<std::size_t> { 1 });
}

} // namespace
} // namespace quillmar::platform
