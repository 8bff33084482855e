/*
 * Runs real programs through run_command and checks the three ways a run can end: with an exit
 * code and output, at the time limit, or without a program to start.
 */
#include "platform/simple_process.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::platform {
namespace {

using namespace std::chrono_literals;
using testing::IsError;

TEST(SimpleProcess, RunsCommandsWithExitCodeOutputAndTimeLimit)
{
    // The last argument caps the output: of the 16 bytes printed, the first 9, "LoadState", are
    // kept, and the exit code 3 still arrives.
    const auto echoed = run_command({ "sh", "-c", "printf 'LoadState=loaded'; exit 3" }, 5s, 9);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().message;
    EXPECT_EQ(echoed->exit_code, 3);
    EXPECT_EQ(echoed->standard_output, "LoadState");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(run_command({ "sleep", "30" }, 100ms, 100), IsError(core::ErrorCode::TimedOut));
    // Far below the 30 seconds of the sleep, so the call cannot have waited for the child to
    // finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    EXPECT_THAT(run_command({ "/nonexistent/program" }, 1s, 100), IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::platform
