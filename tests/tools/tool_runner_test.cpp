/*
 * Runs small shell scripts as external tools and checks what the runner hands back: output, exit
 * codes, error texts, timeouts and failed starts. In the table tests a script first writes its
 * shell's process id to a file, and the test reads that back as a process group id to check that
 * nothing in the group outlives the call. The list of tracked children must also be empty after
 * each run, so a leaked process fails the test even when the output is right.
 */
#include "tools/tool_runner.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "tool_fakes.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace quillmar::testing;
using namespace testing_support;
using namespace std::chrono_literals;

std::string error_text(const AppError& error)
{
    return foundation::fmt_app_error(error);
}

class ToolRunnerTest : public ::testing::Test {
protected:
    ExternalTool fake(std::string_view name, std::string_view body)
    {
        return ExternalTool { write_script(m_dir, std::string(name) + ".sh", body), std::string(name) };
    }
    // One path serves all rows of a table test, so each row has to remove the file before the next
    // one starts.
    std::string group_file() const { return m_dir.path() + "/group"; }
    /// Script lines that record the script's group (its own id) before anything else.
    std::string recording() const { return "echo $$ > '" + group_file() + "'\n"; }

    // Also runs when an ASSERT leaves the test body early, so a child still tracked at that point
    // is reported too.
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    TempDir m_dir;
};

TEST_F(ToolRunnerTest, ExternalToolNeedsAnExistingPath)
{
    EXPECT_THAT(external_tool_at("fls", m_dir.path()), AppOk()); // a folder counts
    auto missing = external_tool_at("fls", m_dir.path() + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::ToolNotFound);
    EXPECT_EQ(error_text(missing.error()), "tool not found: fls not found at " + m_dir.path() + "/none");
}

TEST_F(ToolRunnerTest, RunEdgeCases)
{
    struct Row {
        const char* name;
        std::string body;
        // nullopt runs the tool without a time limit.
        std::optional<ToolTimeLimit> limit;
        // Picks run_tool_checked, which turns a non-zero exit into an error, where run_tool
        // returns the code as a normal result.
        bool checked;
        std::string want_error; // empty: success
        std::string want_stdout;
        std::int32_t want_code;
    };
    // Signal 9 is expected as code 128 + 9 = 137, and with nothing on stderr the message ends
    // right after the colon and space. The timeout row leaves a background sleep in the group, so
    // ending only the shell would not be enough. The flood row prints "done" only after 2,000,000
    // bytes of stderr, more than a pipe normally holds, so stderr has to be drained while the tool
    // runs.
    const Row rows[] = {
        { "exits 0 within its limit", "printf 'a\\nb'; echo warn >&2", 5s, false, "", "a\nb", 0 },
        { "no limit", "printf out", std::nullopt, true, "", "out", 0 },
        { "non-zero code kept by run_tool", "echo x; exit 4", 5s, false, "", "x\n", 4 },
        { "checked exit 1", "printf '  bad input \\n' >&2; exit 1", 5s, true, "fls failed (code Some(1)): bad input",
            "", 0 },
        { "checked, ended by a signal", "kill -9 $$", 5s, true, "fls failed (code Some(137)): ", "", 0 },
        { "past the limit", "echo early; sleep 100 & sleep 100", 300ms, false, "fls timed out", "", 0 },
        { "stderr flood", "head -c 2000000 /dev/zero >&2; printf done", 20s, true, "", "done", 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tool = fake("fls", recording() + row.body);
        auto result = row.checked ? run_tool_checked(tool, {}, row.limit) : run_tool(tool, {}, row.limit);
        const int group = wait_for_number_in(group_file());
        if (row.want_error.empty()) {
            ASSERT_THAT(result, AppOk());
            EXPECT_EQ(result->standard_output, row.want_stdout);
            EXPECT_EQ(result->exit_code, row.want_code);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(error_text(result.error()), row.want_error);
        }
        // Checked after the call has returned, so cleanup must be part of the run itself.
        EXPECT_TRUE(group_is_gone(group));
        EXPECT_TRUE(tracked_child_ids().empty());
        // Otherwise the next row could read this row's id and check the wrong group.
        std::filesystem::remove(group_file());
    }
}

TEST_F(ToolRunnerTest, ArgumentsArriveOneByOneInTheToolsFolder)
{
    const auto tool = fake("fls", "pwd; for a in \"$@\"; do echo \"[$a]\"; done");
    // Passing these through a shell command line would split "a b", expand $HOME and treat x as a
    // second command; the brackets in the output show where each argument begins and ends.
    auto result = run_tool(tool, { "-f", "a b", "$HOME;x" }, 5s);
    ASSERT_THAT(result, AppOk());
    // The first line comes from pwd and shows that the tool runs in the folder that holds it.
    EXPECT_EQ(result->standard_output, m_dir.path() + "\n[-f]\n[a b]\n[$HOME;x]\n");
}

TEST_F(ToolRunnerTest, StartFailures)
{
    // The path exists, so the failure comes from starting the file, not from finding it.
    const std::string path = m_dir.write_text("fls", "not executable");
    const ExternalTool tool { path, "fls" };
    auto unlimited = run_tool(tool, {}, std::nullopt);
    ASSERT_FALSE(unlimited);
    EXPECT_EQ(unlimited.error().kind(), AppError::Kind::Io);
    auto limited = run_tool(tool, {}, 1s);
    ASSERT_FALSE(limited);
    EXPECT_THAT(error_text(limited.error()), ::testing::StartsWith("failed to start fls: "));
    auto capped = run_tool_capped(tool, {}, 10, 1s);
    ASSERT_FALSE(capped);
    EXPECT_THAT(error_text(capped.error()), ::testing::StartsWith("failed to start fls: "));
}

TEST_F(ToolRunnerTest, CappedEdgeCases)
{
    struct Row {
        const char* name;
        std::string body;
        std::uint64_t byte_limit;
        std::string want; // empty: "icat produced no preview data"
    };
    // Reaching the time limit is no error here if bytes have arrived: "abc" followed by a hang
    // still succeeds with "abc", while run_tool reports a timeout. Only an empty result fails,
    // which is why a byte limit of 0 gives the same error as a silent tool.
    const Row rows[] = {
        { "1 MiB cut at 4096", "head -c 1048576 /dev/zero | tr '\\0' x; sleep 100", 4096, std::string(4096, 'x') },
        { "100 bytes and exit", "head -c 100 /dev/zero | tr '\\0' y", 4096, std::string(100, 'y') },
        { "a few bytes then hangs", "printf abc; sleep 100 & sleep 100", 4096, "abc" },
        { "nothing", "exit 0", 4096, "" },
        { "byte limit 0", "printf abc", 0, "" },
        { "stderr flood never read", "head -c 2000000 /dev/zero >&2; printf ok", 4096, "ok" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With a byte limit of 0 the tool may be ended before it could record anything.
        const bool records = row.byte_limit > 0;
        const auto tool = fake("icat", (records ? recording() : "") + row.body);
        auto result = run_tool_capped(tool, {}, row.byte_limit, 500ms);
        // 0 means that no group was recorded, and the group check below is then skipped.
        const int group = records ? wait_for_number_in(group_file()) : 0;
        if (row.want.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(error_text(result.error()), "icat produced no preview data");
        } else {
            ASSERT_THAT(result, AppOk());
            EXPECT_EQ(*result, row.want);
        }
        if (group > 0) {
            EXPECT_TRUE(group_is_gone(group));
        }
        EXPECT_TRUE(tracked_child_ids().empty());
        // Does nothing when the file was never written, as in the row with byte limit 0.
        std::filesystem::remove(group_file());
    }
}

TEST_F(ToolRunnerTest, TimeoutKillerLeavesDoneRunsAlone)
{
    auto done = std::make_shared<DoneFlag>();
    auto child = spawn_tracked_child(platform::ChildCommand { "/bin/sh", { "-c", "sleep 100" },
        platform::ChildOutput::Discard, platform::ChildOutput::Discard, std::nullopt, {} });
    ASSERT_THAT(child, IsOk());
    // The thread holds its own shared reference to the flag. The 10s limit is far longer than the
    // test should take, so the join is quick only if setting the flag wakes the killer.
    std::thread killer(timeout_killer, ToolTimeLimit(10s), done, child->killer());
    done->set();
    killer.join(); // returns at once once done is set
    // The child's process id doubles as its group id; a living member shows that the killer ended
    // without killing.
    EXPECT_FALSE(live_group_members(child->pid()).empty());

    auto pending = std::make_shared<DoneFlag>();
    // Called directly on this thread with a flag nobody sets, so it waits out the 50ms and then
    // kills the group.
    timeout_killer(ToolTimeLimit(50ms), pending, child->killer());
    EXPECT_TRUE(group_is_gone(child->pid()));
    EXPECT_TRUE(tracked_child_ids().empty());
    // The exit status can still be collected after the killer has ended the group, and it shows
    // signal 9.
    EXPECT_EQ(child->kill_and_reap().signal, 9);
}

} // namespace
} // namespace quillmar::tools
