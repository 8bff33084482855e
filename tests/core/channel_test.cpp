/*
 * Runs senders on real threads against one receiver to pin down ordering, the capacity limit and
 * the two ways a channel ends. Values enter through a copied or moved Sender and leave through the
 * Receiver. The sleeps give the other thread time to block before the test acts.
 */
#include "core/channel.h"

#include <thread>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndEndsWhenAllSendersLeave)
{
    auto [sender, receiver] = make_channel<int>();
    // The copy must come before the move below: it keeps the channel connected once the producer's
    // own sender is gone.
    Sender<int> second = sender;
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 3; ++i)
            s.send(i);
    });
    producer.join();
    EXPECT_EQ(receiver.receive(), 0);
    EXPECT_EQ(receiver.receive(), 1);
    second.send(9);
    EXPECT_EQ(receiver.receive(), 2);
    EXPECT_EQ(receiver.receive(), 9);
    ReceiveStatus status {};
    EXPECT_EQ(receiver.receive_for(1ms, status), std::nullopt);
    EXPECT_EQ(status, ReceiveStatus::TimedOut);
    second.close();
    EXPECT_EQ(receiver.receive(), std::nullopt);
    EXPECT_EQ(receiver.receive_for(1s, status), std::nullopt);
    EXPECT_EQ(status, ReceiveStatus::Disconnected);
}

TEST(Channel, DroppedReceiverFailsSendsAndWakesABlockedSender)
{
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    std::thread blocked([s = std::move(sender)]() mutable { EXPECT_FALSE(s.send(2)); });
    std::this_thread::sleep_for(20ms);
    // The queue is still full here, so the close itself has to release the blocked send, or the
    // join would hang.
    receiver.close();
    blocked.join();
}

TEST(Channel, BoundLimitsQueuedValues)
{
    auto [sender, receiver] = make_channel<int>(2);
    std::atomic<int> sent { 0 };
    std::thread producer([&, s = std::move(sender)]() mutable {
        for (int i = 0; i < 5; ++i) {
            s.send(i);
            ++sent;
        }
    });
    std::this_thread::sleep_for(30ms);
    // The counter rises after send returns, so with nothing received yet at most two sends can
    // have finished.
    EXPECT_LE(sent.load(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(receiver.receive(), i);
    producer.join();
}

} // namespace
} // namespace quillmar::core
