/*
 * Runs short shell commands through run_in_foreground and checks that an exit code, a deadly
 * signal and a missing program are told apart.
 */
#include "platform/foreground_child.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::platform {
namespace {

TEST(ForegroundChild, WaitsAndReportsHowTheChildEnded)
{
    const auto three = run_in_foreground("sh", { "-c", "exit 3" });
    ASSERT_TRUE(three.has_value()) << three.error().message;
    EXPECT_EQ(three->exit_code, std::optional<int>(3));
    // $$ is the shell's own process id, so the shell itself dies of SIGTERM, number 15.
    const auto killed = run_in_foreground("sh", { "-c", "kill -TERM $$" });
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->signal, std::optional<int>(15));
    EXPECT_THAT(run_in_foreground("quillmar-no-such-program", {}), testing::IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::platform
