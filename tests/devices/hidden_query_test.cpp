/*
 * Runs small `sh` scripts through the two query forms and checks what comes back. The bounded form
 * gives the text of a successful run or nothing, while the blocking form also hands over the exit
 * code. The scripts are real child processes, so the time-out test can look for a survivor by its
 * process id.
 */
#include "devices/hidden_query.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/processes.h"

namespace quillmar::devices {
namespace {

using namespace std::chrono_literals;

QueryCommand shell(std::string script)
{
    return QueryCommand { "sh", { "-c", std::move(script) } };
}

TEST(HiddenQuery, BoundedFormAnswersOnlyASuccessfulExit)
{
    EXPECT_EQ(run_hidden_query(shell("printf ' \\n{\"a\":1}\\n  '; echo noise >&2"), 30s), "{\"a\":1}");
    EXPECT_EQ(run_hidden_query(shell("echo '{\"a\":1}'; exit 1"), 30s), std::nullopt);
    // Success with no output is an empty string, which stays distinct from the `nullopt` of a
    // failed or unstartable program.
    EXPECT_EQ(run_hidden_query(shell("exit 0"), 30s), "");
    EXPECT_EQ(run_hidden_query(QueryCommand { "quillmar-no-such-program", {} }, 30s), std::nullopt);
}

TEST(HiddenQuery, ALateQueryIsKilledWithEverythingItStarted)
{
    ::testing::internal::CaptureStdout();
    const std::string pid_file = ::testing::TempDir() + "/quillmar-hidden-query-pid";
    // The shell waits on a background `sleep`, so killing the shell alone would leave the process
    // whose id is in the file.
    const auto answer = run_hidden_query(shell("sleep 60 & echo $! > " + pid_file + "; wait"), 300ms);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, std::nullopt);
    std::ifstream file(pid_file);
    std::string pid;
    std::getline(file, pid);
    ASSERT_FALSE(pid.empty());
    // The kill may take a moment to show, so this polls for about a second (100 times 10 ms).
    for (int i = 0; i < 100 && quillmar::testing::process_is_running(std::stoi(pid)); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(quillmar::testing::process_is_running(std::stoi(pid)));

    // The blocking form's limit is generous, but it is a limit: its expiry is no answer.
    EXPECT_FALSE(run_hidden_blocking(shell("sleep 60"), 200ms).has_value());
}

TEST(HiddenQuery, BlockingFormHandsOverTheExitCode)
{
    const auto answer = run_hidden_blocking(shell("printf '7\\n'; echo hidden >&2; exit 1"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exit_code, 1u);
    EXPECT_EQ(answer->text, "7");
    // The invalid byte 0xff becomes U+FFFD, three bytes in UTF-8, and the trailing blank and tab
    // go.
    EXPECT_EQ(decode_answer("\xff ok \t"), "\xef\xbf\xbd ok");
}

} // namespace
} // namespace quillmar::devices
