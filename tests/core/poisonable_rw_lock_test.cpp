// The store lock: shared and exclusive access, poisoning by an unwound writer, and the non-waiting write attempt.
#include "core/poisonable_rw_lock.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(PoisonableRwLock, ReadersShareAndWritersChangeTheValue)
{
    PoisonableRwLock<int> lock(1);
    {
        auto first = lock.read();
        auto second = lock.read();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(**first, 1);
        EXPECT_EQ(lock.try_write().error(), LockFailure::Busy);
    }
    {
        auto writer = lock.write();
        ASSERT_TRUE(writer);
        **writer = 7;
        EXPECT_EQ(lock.try_write().error(), LockFailure::Busy);
    }
    auto reader = lock.read();
    ASSERT_TRUE(reader);
    EXPECT_EQ(**reader, 7);
    EXPECT_FALSE(lock.is_poisoned());
}

TEST(PoisonableRwLock, WriterUnwoundByExceptionPoisonsTheLock)
{
    PoisonableRwLock<int> lock(0);
    EXPECT_THROW(
        {
            auto writer = lock.write();
            **writer = 5;
            throw std::runtime_error("scan failed half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(lock.is_poisoned());
    EXPECT_EQ(lock.read().error(), LockFailure::Poisoned);
    EXPECT_EQ(lock.write().error(), LockFailure::Poisoned);
    EXPECT_EQ(lock.try_write().error(), LockFailure::Poisoned);
}

TEST(PoisonableRwLock, ReaderUnwoundOrWriterReleasedNormallyInsideACatchDoNotPoison)
{
    PoisonableRwLock<int> lock(0);
    EXPECT_THROW(
        {
            auto reader = lock.read();
            throw std::runtime_error("listing failed");
        },
        std::runtime_error);
    try {
        throw std::runtime_error("earlier failure");
    } catch (const std::exception&) {
        // A writer taken and released while an exception is already in flight (a handler cleaning up) left
        // normally: the count of uncaught exceptions did not rise during its life.
        auto writer = lock.write();
        ASSERT_TRUE(writer);
    }
    EXPECT_FALSE(lock.is_poisoned());
    EXPECT_TRUE(lock.try_write());
}

TEST(PoisonableRwLock, WaitingWriterGetsTheLockWhenAnotherThreadReleasesIt)
{
    PoisonableRwLock<int> lock(0);
    auto reader = lock.read();
    ASSERT_TRUE(reader);
    std::thread writer_thread([&] {
        auto writer = lock.write();
        ASSERT_TRUE(writer);
        **writer = 3;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        auto released = std::move(*reader);
    }
    writer_thread.join();
    EXPECT_EQ(**lock.read(), 3);
}

} // namespace
} // namespace quillmar::core
