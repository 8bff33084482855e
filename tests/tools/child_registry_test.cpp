/*
 * Checks the registry of running child processes: spawning adds an id, waiting or untracking
 * removes it, and one call can end all children with their descendants. The registry is reached
 * through free functions and shared by the whole process, so tests compare it before and after a
 * step or look for a single id. The children are real shell processes.
 */
#include "tools/child_registry.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "tool_fakes.h"

namespace quillmar::tools {
namespace {

using namespace quillmar::testing;
using namespace testing_support;
using ::testing::Contains;
using ::testing::Not;

bool is_tracked(int pid)
{
    const auto ids = tracked_child_ids();
    return std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(pid)) != ids.end();
}

platform::ChildCommand shell(std::string script)
{
    platform::ChildCommand command;
    command.program = "/bin/sh";
    command.arguments = { "-c", std::move(script) };
    return command;
}

TEST(ChildRegistry, StartFailureLeavesRegistryUnchanged)
{
    const auto before = tracked_child_ids();
    platform::ChildCommand command;
    // The program cannot be started, so the spawn fails with NotFound and no id may stay behind.
    command.program = "/nonexistent/tool";
    EXPECT_THAT(spawn_tracked_child(command), IsError(core::ErrorCode::NotFound));
    EXPECT_EQ(tracked_child_ids(), before);
}

TEST(ChildRegistry, UntrackOfZeroOrUnknownIdChangesNothing)
{
    auto child = spawn_tracked_child(shell("exit 0"));
    ASSERT_THAT(child, IsOk());
    // Taken while the child is still tracked, so the comparison would notice if either untrack
    // call removed a real entry.
    const auto before = tracked_child_ids();
    untrack_child(0);
    untrack_child(0x7fff'fff0);
    EXPECT_EQ(tracked_child_ids(), before);
    // The id is read first because the next call takes the child by move.
    const int pid = child->pid();
    auto exit = wait_and_untrack(std::move(*child));
    ASSERT_THAT(exit, IsOk());
    EXPECT_EQ(exit->exit_code, 0);
    EXPECT_FALSE(is_tracked(pid));
}

TEST(ChildRegistry, WaitAndUntrackReportsSignalEnd)
{
    // $$ is the shell's own id, so the child ends by signal 9 and the result carries that in
    // signal instead of an exit code.
    auto child = spawn_tracked_child(shell("kill -9 $$"));
    ASSERT_THAT(child, IsOk());
    auto exit = wait_and_untrack(std::move(*child));
    ASSERT_THAT(exit, IsOk());
    EXPECT_EQ(exit->signal, 9);
}

TEST(ChildRegistry, KillAllChildrenEndsWholeTreesAndEmptiesRegistry)
{
    TempDir dir;
    const std::string pid_file = dir.path() + "/background.pid";
    // $! is the id of the background sleep, a grandchild of the test. The second sleep keeps the
    // shell itself alive until the kill.
    auto child = spawn_tracked_child(shell("sleep 100 & echo $! > '" + pid_file + "'; sleep 100"));
    ASSERT_THAT(child, IsOk());
    // Waiting for the number ensures the background process exists before the kill; otherwise the
    // test could pass without a tree to end.
    const int background = wait_for_number_in(pid_file);
    ASSERT_GT(background, 0);
    EXPECT_TRUE(is_tracked(child->pid()));
    EXPECT_THAT(live_group_members(child->pid()), Contains(background));

    kill_all_children();
    EXPECT_TRUE(tracked_child_ids().empty());
    EXPECT_TRUE(group_is_gone(child->pid()));
    // Emptying the registry does not use up the handle: its owner can still reap the child and
    // learn the signal.
    EXPECT_EQ(child->kill_and_reap().signal, 9);

    kill_all_children(); // an empty registry: nothing to do
    EXPECT_TRUE(tracked_child_ids().empty());
}

TEST(ChildRegistry, KillOfReapedChildDoesNothing)
{
    auto child = spawn_tracked_child(shell("exit 3"));
    ASSERT_THAT(child, IsOk());
    // The killer is copied out before the child is moved into the wait, so it outlasts the process
    // it names.
    const auto killer = child->killer();
    const int pid = child->pid();
    auto exit = wait_and_untrack(std::move(*child));
    ASSERT_THAT(exit, IsOk());
    EXPECT_EQ(exit->exit_code, 3);
    kill_process_tree(killer); // the group is gone and the id may be reused: no signal is sent
    EXPECT_THAT(tracked_child_ids(), Not(Contains(static_cast<std::uint32_t>(pid))));
}

} // namespace
} // namespace quillmar::tools
