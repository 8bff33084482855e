/*
 * Checks how child processes are started, awaited, killed and cleaned up, using small sh scripts
 * as children. run_captured does the whole job in one call, while spawn returns a handle for the
 * tests that wait, kill or read the pipe themselves. A child and its descendants form one group,
 * and several tests depend on the group ending as a whole. The deadlines of 30 seconds only keep a
 * hung child from blocking the run.
 */
#include "platform/child_process.h"

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/result_matchers.h"

namespace quillmar::platform {
namespace {

using core::ErrorCode;
using testing::IsError;
using namespace std::chrono_literals;

// The script travels as one argument after -c, so it needs no quoting beyond that of the C++
// literal.
ChildCommand shell(std::string script)
{
    ChildCommand command;
    command.program = "sh";
    command.arguments = { "-c", std::move(script) };
    return command;
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode)
{
    auto command = shell("printf out; printf err >&2; exit 3");
    // Standard error has to be asked for, while run_captured delivers standard output without
    // being told.
    command.standard_error = ChildOutput::Capture;
    auto run = run_captured(command, ChildClock::now() + 30s);
    // Exit code 3 is still a successful run: an error would mean that the child could not be run
    // to its end, not that it reported failure.
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->standard_output, "out");
    EXPECT_EQ(run->standard_error, "err");
    ASSERT_TRUE(run->exit.exit_code.has_value());
    EXPECT_EQ(*run->exit.exit_code, 3);
    EXPECT_FALSE(run->exit.succeeded());
}

TEST(ChildProcess, StandardInputIsEmpty)
{
    // cat would wait forever on an inherited terminal or pipe; from /dev/null it ends at once.
    ChildCommand command;
    command.program = "cat";
    auto run = run_captured(command, ChildClock::now() + 30s);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_TRUE(run->exit.succeeded());
    EXPECT_EQ(run->standard_output, "");
}

TEST(ChildProcess, SetsVariablesOnTopOfTheInheritedEnvironment)
{
    // PATH stays inherited (sh is found through it); TERM is replaced, a new name is added, the last of a pair wins.
    auto command = shell("printf '%s|%s|%s' \"$TERM\" \"$QUILLMAR_CHILD_TEST\" \"${PATH:+path}\"");
    command.environment = { { "TERM", "dumb" }, { "QUILLMAR_CHILD_TEST", "first" }, { "QUILLMAR_CHILD_TEST", "last" } };
    auto run = run_captured(command, ChildClock::now() + 30s);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->standard_output, "dumb|last|path");
}

TEST(ChildProcess, MissingProgramIsNotFound)
{
    ChildCommand command;
    command.program = "quillmar-no-such-program";
    // The failed start is reported by spawn itself, not by a child that exits with some code.
    EXPECT_THAT(ChildProcess::spawn(command), IsError(ErrorCode::NotFound));
}

TEST(ChildProcess, DeadlineKillsTheWholeGroup)
{
    // The grandchild keeps the pipe open; only killing the group lets the run end.
    auto command = shell("sleep 60 & echo $!; wait");
    auto child = ChildProcess::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    auto early = child->wait_until(ChildClock::now() + 50ms);
    ASSERT_TRUE(early.has_value());
    // Reaching the deadline here is no error: the outer result holds a value, the inner optional
    // is empty, and the child goes on running.
    EXPECT_FALSE(early->has_value());

    // Starts a second, separate child from the same command; the first one is still running and is
    // ended below.
    auto timed_out = run_captured(command, ChildClock::now() + 300ms);
    EXPECT_THAT(timed_out, IsError(ErrorCode::TimedOut));

    const ChildExit exit = child->kill_and_reap();
    ASSERT_TRUE(exit.signal.has_value());
    EXPECT_EQ(*exit.signal, 9);
}

TEST(ChildProcess, AKillerFromAnotherThreadEndsTheGroupAndIsHarmlessAfterReaping)
{
    auto child = ChildProcess::spawn(shell("sleep 60"));
    ASSERT_TRUE(child.has_value()) << child.error().message;
    const ChildGroupKiller killer = child->killer();
    // The killer is captured by copy, so the thread needs no access to the child object. Joining
    // first means that the signal has been sent before the wait begins.
    std::thread([killer] { killer.kill(); }).join();
    auto exit = child->wait_until(ChildClock::now() + 30s);
    ASSERT_TRUE(exit.has_value() && exit->has_value());
    EXPECT_EQ((*exit)->signal, 9);
    killer.kill(); // reaped: the id may belong to someone else now, so nothing is sent
    EXPECT_EQ(killer.pid(), child->pid());
}

TEST(ChildProcess, ReapingEndsWhatTheChildLeftRunning)
{
    // The shell exits at once and leaves the sleep behind, after printing its process id.
    auto command = shell("sleep 60 & echo $!");
    command.standard_output = ChildOutput::Capture;
    auto child = ChildProcess::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error().message;
    std::string pid_text;
    char c = 0;
    // Opens the pipe again through /proc, so this works on Linux only. Reading must stop at the
    // newline: the sleep holds the write end open, and waiting for the end of the stream could
    // take 60 seconds.
    std::ifstream pipe("/proc/self/fd/" + std::to_string(child->stdout_descriptor()));
    while (pipe.get(c) && c != '\n')
        pid_text += c;
    auto exit = child->wait_until(ChildClock::now() + 30s);
    ASSERT_TRUE(exit.has_value() && exit->has_value());
    // Ending the leftover process doesn't change the exit status of the shell itself.
    EXPECT_TRUE((*exit)->succeeded());
    const int grandchild = std::stoi(pid_text);
    // A killed process may take a moment to vanish, so this polls for up to 100 * 10 ms, about one
    // second.
    for (int i = 0; i < 100 && testing::process_is_running(grandchild); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(testing::process_is_running(grandchild));
}

} // namespace
} // namespace quillmar::platform
