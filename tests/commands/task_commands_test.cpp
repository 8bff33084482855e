// The task and recovery commands: each forwards its arguments to one body and answers what it gives.
#include "commands/task_commands.h"

#include <gtest/gtest.h>

#include "command_world.h"

namespace quillmar::testing {
namespace {

TEST(TaskCommands, ForwardToTheTaskBodies)
{
    CommandWorld world;
    const core::Json started
        = world.harness
              .call("start_scan",
                  R"({"request":{"name":"n","mode":"quick","sourceType":"volume","source":"E:","allowSystem":true}})")
              .json();
    EXPECT_EQ(started, "task-1");
    EXPECT_EQ(world.harness.call("pause_task", R"({"taskId":"task-1"})").text, "null");
    EXPECT_EQ(world.harness.call("resume_task", R"({"taskId":"task-1"})").text, "null");
    EXPECT_EQ(world.harness.call("cancel_task", R"({"taskId":"task-1"})").text, "null");
    const CallOutcome unknown = world.harness.call("pause_task", R"({"taskId":"nope"})");
    EXPECT_FALSE(unknown.resolved);
    EXPECT_EQ(unknown.text, "task not found: nope");
    const core::Json listed = world.harness.call("list_tasks").json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "task-1");
    EXPECT_EQ(listed[0]["sourceType"], "volume");
    EXPECT_EQ(world.tasks.calls(),
        (std::vector<std::string> { "start_scan n quick volume E: true", "pause_task task-1", "resume_task task-1",
            "cancel_task task-1", "pause_task nope", "list_tasks" }));
}

TEST(TaskCommands, RecoveryCommandsAndJobFlags)
{
    CommandWorld world;
    world.tasks.recover_summary.recovered = 2;
    world.tasks.recover_summary.errors = { "x" };
    const std::string request = R"({"request":{"taskId":"t","fileIds":[3,3,9],"destination":"/d"}})";
    EXPECT_EQ(world.harness.call("start_recover_files", request).text, "\"job-1\"");
    EXPECT_EQ(world.harness.call("recover_files", request).text,
        R"({"recovered":2,"failed":0,"errors":["x"],"needsElevation":false,"cancelled":false,"skipped":0})");
    EXPECT_EQ(world.harness.call("pause_recover_job", R"({"jobId":"j"})").text, "null");
    EXPECT_EQ(world.harness.call("resume_recover_job", R"({"jobId":"j"})").text, "null");
    EXPECT_EQ(world.harness.call("cancel_recover_job", R"({"jobId":""})").text, "null");
    EXPECT_EQ(world.tasks.calls(),
        (std::vector<std::string> { "start_recover_files t 3,3,9 /d", "recover_files t 3,3,9 /d",
            "set_recover_paused j true", "set_recover_paused j false", "cancel_recover_flag ",
            "set_recover_paused  false" }));
    const CallOutcome refused
        = world.harness.call("recover_files", R"({"request":{"taskId":"t","fileIds":[1.5],"destination":"/d"}})");
    EXPECT_FALSE(refused.resolved);
    EXPECT_NE(refused.text.find("command recover_files: argument `request`"), std::string::npos) << refused.text;
}

} // namespace
} // namespace quillmar::testing
