/*
 * Waits for a stop signal or a wakeup, whichever comes, and tells them apart by the result: a
 * signal number or an empty optional. StopSignals::block changes the signal mask of the calling
 * thread, so each test saves the mask first and puts it back at the end. The second test covers a
 * thread that is older than the block and therefore still accepts the signal itself.
 */
#include "platform/stop_signals.h"

#include <csignal>
#include <future>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/wakeup.h"

namespace quillmar::platform {
namespace {

TEST(StopSignals, ASignalOrAWakeupEndsTheWait)
{
    sigset_t before;
    // With no new set given, the call only reads the current mask, and the first argument is
    // ignored.
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    auto signals = StopSignals::block();
    ASSERT_TRUE(signals.has_value()) << signals.error().message;
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup.has_value());

    // Sent to this thread, which now has it blocked: it waits in the descriptor instead of ending the process.
    ASSERT_EQ(::pthread_kill(::pthread_self(), SIGTERM), 0);
    const auto signal = signals->wait(wakeup->descriptor());
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(*signal, std::optional<int>(SIGTERM));

    // No signal is pending any more, as the first wait consumed it, so only the wakeup can end
    // this one.
    wakeup->signal();
    const auto woken = signals->wait(wakeup->descriptor());
    ASSERT_TRUE(woken.has_value());
    EXPECT_EQ(*woken, std::nullopt);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

TEST(StopSignals, ASignalTakenByAThreadStartedBeforeTheBlockIsRelayed)
{
    // Libraries start threads while the program loads; they keep the signals unblocked.
    std::promise<void> release;
    // Hands over the thread's id and also proves that the thread is running before the block. A
    // thread inherits its creator's mask, so one started later would have the signal blocked too.
    std::promise<pthread_t> started;
    std::thread early([&] {
        started.set_value(::pthread_self());
        release.get_future().wait();
    });
    const pthread_t early_thread = started.get_future().get();
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    auto signals = StopSignals::block();
    ASSERT_TRUE(signals.has_value()) << signals.error().message;
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup.has_value());

    // A signal sent this way is directed at that thread alone; the waiting thread learns of it
    // only if it is passed on.
    ASSERT_EQ(::pthread_kill(early_thread, SIGTERM), 0);
    const auto signal = signals->wait(wakeup->descriptor());
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(*signal, std::optional<int>(SIGTERM));

    // The early thread sits in its future until now; without this the join would not return.
    release.set_value();
    early.join();
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

} // namespace
} // namespace quillmar::platform
