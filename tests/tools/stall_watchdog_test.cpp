/*
 * Runs the stall watchdog against a real child process and a task folder into which the tests
 * write files as a carving tool would. The watchdog's thread polls the run's result folders,
 * starts timing once a carved file appears, and kills the child when nothing has grown for the
 * threshold. Its flag works both ways: a test sets it to stop the thread, and the watchdog sets it
 * when it kills. Each test must therefore read the flag before stopping, and join the thread
 * before it ends.
 */
#include "tools/stall_watchdog.h"

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "tool_fakes.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace std::chrono_literals;
using quillmar::testing::TempDir;
using ::testing::Contains;
using ::testing::MatchesRegex;
using testing_support::group_is_gone;
using testing_support::live_group_members;

class StallWatchdogTest : public ::testing::Test {
protected:
    // The child sleeps for 60 s, far longer than a test takes, so a child found dead was killed.
    void SetUp() override
    {
        platform::ChildCommand command;
        command.program = "sleep";
        command.arguments = { "60" };
        auto child = spawn_tracked_child(command);
        ASSERT_TRUE(child.has_value()) << child.error().message;
        m_child.emplace(std::move(*child));
    }
    void TearDown() override
    {
        // Empty if the spawn in SetUp failed. After a stall the child is already killed and
        // untracked, and this cleanup runs all the same.
        if (m_child) {
            m_child->kill_and_reap();
            untrack_child(static_cast<std::uint32_t>(m_child->pid()));
        }
        EXPECT_TRUE(tracked_child_ids().empty());
    }

    StallWatchdogHandle watch(std::chrono::milliseconds threshold, std::chrono::milliseconds poll)
    {
        // Files already in the result folders at this moment count as an earlier run's, so a test
        // that wants the timer armed writes its files after this call.
        return spawn_stall_watchdog(CarveResults::since_now(m_task.path(), "out"), threshold, poll, m_child->killer());
    }
    bool child_runs() const { return !live_group_members(m_child->pid()).empty(); }
    void stop(StallWatchdogHandle& watchdog)
    {
        // The flag comes first: join alone would wait for a stall, and without a carved file that
        // never comes.
        watchdog.flag->set();
        watchdog.thread.join();
    }

    TempDir m_task;
    std::optional<platform::ChildProcess> m_child;
};

TEST_F(StallWatchdogTest, StaysUnarmedWhileTheRunsFoldersHoldNoCarvedFile)
{
    // Other steps' files, an earlier run's results and the tool's own log are not this run's output.
    m_task.write_text("volume_mirror/volume.img", std::string(4096, 'v'));
    m_task.write_text("meta.json", "{}");
    m_task.write_text("out.1/f0001.jpg", "earlier run");
    auto watchdog = watch(150ms, 10ms);
    m_task.write_text("photorec.log", "log");
    m_task.write_text("out.2/report.xml", "<xml/>");
    // More than three times the 150 ms threshold, so an armed timer would have fired by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(watchdog.flag->is_set());
    stop(watchdog);
    EXPECT_TRUE(child_runs());
}

TEST_F(StallWatchdogTest, EndsTheToolOnceNothingGrewForTheThreshold)
{
    quillmar::testing::LogCapture log;
    auto watchdog = watch(200ms, 10ms);
    m_task.write_text("out.1/f0001.jpg", "carved");
    m_task.write_text("out.1/f0002.jpg", "carved");
    std::this_thread::sleep_for(50ms);
    // Shrinking is no growth: the timer keeps running from the last growth.
    std::filesystem::remove(m_task.path() + "/out.1/f0002.jpg");
    // No stop request here: the thread ends by itself after the kill.
    watchdog.thread.join();
    EXPECT_TRUE(watchdog.flag->is_set());
    EXPECT_TRUE(group_is_gone(m_child->pid()));
    EXPECT_TRUE(tracked_child_ids().empty());
    // Whole seconds since the last growth: 0 here, more only on a very busy machine.
    EXPECT_THAT(log.lines(),
        Contains(MatchesRegex(fmt::format("WARN vesko_lib::engine::orchestrator: Stall detected: no new files/bytes "
                                          "for [0-9]+s\\. Killing PID {}",
            m_child->pid()))));
}

TEST_F(StallWatchdogTest, AGrowingFileKeepsTheToolAlive)
{
    auto watchdog = watch(400ms, 10ms);
    std::string content;
    // 25 rounds of 40 ms make about 1 s, over twice the 400 ms threshold. A timer that growth did
    // not restart would fire inside the loop.
    for (int i = 0; i < 25; ++i) {
        content += "more bytes";
        m_task.write_text("out.1/f0001.jpg", content);
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_FALSE(watchdog.flag->is_set());
    EXPECT_TRUE(child_runs());
    // Once the writing stops the watchdog does fire, which shows it was armed all along.
    watchdog.thread.join();
    EXPECT_TRUE(watchdog.flag->is_set());
}

TEST_F(StallWatchdogTest, AStopRequestEndsTheWaitWithoutAKill)
{
    m_task.write_text("out.1/f0001.jpg", "carved");
    // With a 60 s poll, a stop noticed only at the next poll could take a minute. Finishing within
    // 5 s shows that setting the flag wakes the waiting thread.
    auto watchdog = watch(1ms, 60s);
    const auto asked = std::chrono::steady_clock::now();
    stop(watchdog);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(child_runs());
}

} // namespace
} // namespace quillmar::tools
