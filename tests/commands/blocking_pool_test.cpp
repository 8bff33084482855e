// The growable pool: a thread for every job that finds none idle, its ceiling, idle threads going, and a
// destructor that lets every job finish.
#include "commands/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

namespace quillmar::commands {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, GrowsWhileJobsHoldTheirThreads)
{
    BlockingPool pool;
    constexpr int held_jobs = 24;
    std::latch all_running(held_jobs);
    std::latch release(1);
    for (int i = 0; i < held_jobs; ++i)
        ASSERT_TRUE(pool.submit([&] {
            all_running.count_down();
            release.wait();
        }));
    all_running.wait(); // every job got a thread of its own at once
    EXPECT_EQ(pool.thread_count(), std::size_t { held_jobs });
    release.count_down();
}

TEST(BlockingPool, KeepsToItsCeilingAndLetsIdleThreadsGo)
{
    std::atomic<int> done { 0 };
    {
        BlockingPool pool({ .max_threads = 2, .keep_alive = 20ms });
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(pool.submit([&] { ++done; }));
        EXPECT_LE(pool.thread_count(), 2u);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(pool.thread_count(), 0u);
        EXPECT_EQ(done.load(), 50);
        ASSERT_TRUE(pool.submit([&] { ++done; })) << "a pool without threads starts one again";
    }
    EXPECT_EQ(done.load(), 51);
}

TEST(BlockingPool, AThrowingJobLeavesThePoolWorking)
{
    std::atomic<int> done { 0 };
    {
        BlockingPool pool({ .max_threads = 1 });
        ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(pool.submit([&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            }));
    }
    EXPECT_EQ(done.load(), 5) << "the destructor ran every queued job";
}

} // namespace
} // namespace quillmar::commands
