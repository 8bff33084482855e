// The task and recovery commands: each forwards its arguments to one body of the task manager and answers what it
// gives.
#include "commands/task_commands.h"

#include <gtest/gtest.h>

#include "command_world.h"

namespace quillmar::testing {
namespace {

// Takes one task through pending, paused, running and cancelled, then compares the whole call log.
// The states show that the commands had an effect, the log that each reached the manager once with
// its arguments unchanged.
TEST(TaskCommands, ForwardToTheTaskBodies)
{
    CommandWorld world;
    const core::Json started
        = world.harness
              .call("start_scan",
                  R"({"request":{"name":"n","mode":"quick","sourceType":"volume","source":"E:","allowSystem":true}})")
              .json();
    ASSERT_TRUE(started.is_string());
    const std::string id = started.get<std::string>();
    const std::string task = R"({"taskId":")" + id + "\"}";
    // Asks for the list again on each use, so every status check adds a list_tasks entry to the
    // log compared at the end.
    const auto status = [&] { return world.harness.call("list_tasks").json()[0]["status"]; };
    EXPECT_EQ(status(), "pending") << "the scan thread is the manager's to start";
    EXPECT_EQ(world.harness.call("pause_task", task).text, "null");
    EXPECT_EQ(status(), "paused");
    EXPECT_EQ(world.harness.call("resume_task", task).text, "null");
    EXPECT_EQ(status(), "running");
    EXPECT_EQ(world.harness.call("cancel_task", task).text, "null");
    EXPECT_EQ(status(), "cancelled");
    // An unknown id is turned down by the manager and not by the command, so this call still
    // appears in the log.
    const CallOutcome unknown = world.harness.call("pause_task", R"({"taskId":"nope"})");
    EXPECT_FALSE(unknown.resolved);
    EXPECT_EQ(unknown.text, "task not found: nope");
    const core::Json listed = world.harness.call("list_tasks").json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["sourceType"], "volume");
    const std::vector<std::string> calls = world.tasks.calls();
    // The last word of the start_scan entry is allowSystem, which shows that the flag arrives.
    // Adding or moving a status check above changes this list.
    const std::vector<std::string> expected { "start_scan n quick volume E: true", "list_tasks", "pause_task " + id,
        "list_tasks", "resume_task " + id, "list_tasks", "cancel_task " + id, "list_tasks", "pause_task nope",
        "list_tasks" };
    EXPECT_EQ(calls, expected);
}

TEST(TaskCommands, RecoveryCommandsAndJobFlags)
{
    CommandWorld world;
    // The job flags are read from the manager's own control object, since the pause, resume and
    // cancel commands answer only null.
    const tasks::RecoverControl& control = world.tasks.manager().recover_control();
    const std::string destination = world.data_home.path() + "/out";
    // The id 3 is given twice on purpose: the ids are passed on as they came, and the refused
    // recovery counts three failures, not two.
    const std::string request = R"({"request":{"taskId":"t","fileIds":[3,3,9],"destination":")" + destination + "\"}}";
    // Starting answers with a job id even though task t does not exist; the flags below are then
    // set for that id.
    const core::Json job = world.harness.call("start_recover_files", request).json();
    ASSERT_TRUE(job.is_string());
    const std::string job_id = job.get<std::string>();
    EXPECT_EQ(job_id.size(), 36u) << "a version 4 UUID";
    // A recovery that cannot begin is still an answer and not a rejected call: the reason stands
    // in errors and refused is true.
    EXPECT_EQ(world.harness.call("recover_files", request).text,
        R"({"recovered":0,"failed":3,"errors":["task not found: t"],"needsElevation":false,"cancelled":false,)"
        R"("skipped":0,"refused":true})");
    const std::string job_args = R"({"jobId":")" + job_id + "\"}";
    EXPECT_EQ(world.harness.call("pause_recover_job", job_args).text, "null");
    EXPECT_TRUE(control.is_recover_paused(job_id));
    EXPECT_EQ(world.harness.call("resume_recover_job", job_args).text, "null");
    EXPECT_FALSE(control.is_recover_paused(job_id));
    // Paused once more so that the cancel below has a pause to lift.
    EXPECT_EQ(world.harness.call("pause_recover_job", job_args).text, "null");
    EXPECT_EQ(world.harness.call("cancel_recover_job", job_args).text, "null");
    EXPECT_TRUE(control.is_recover_cancelled(job_id));
    EXPECT_FALSE(control.is_recover_paused(job_id)) << "a cancelled job is woken to see its cancellation";
    EXPECT_EQ(world.harness.call("cancel_recover_job", R"({"jobId":""})").text, "null");
    const std::vector<std::string> calls = world.tasks.calls();
    // One cancel makes two entries, first the cancel flag and then the end of the pause. In that
    // order a job that wakes up already finds itself cancelled. The empty job id is passed on too,
    // which leaves a bare space after the flag's name and two spaces before false.
    const std::vector<std::string> expected { "start_recover_files t 3,3,9 " + destination,
        "recover_files t 3,3,9 " + destination, "set_recover_paused " + job_id + " true",
        "set_recover_paused " + job_id + " false", "set_recover_paused " + job_id + " true",
        "cancel_recover_flag " + job_id, "set_recover_paused " + job_id + " false", "cancel_recover_flag ",
        "set_recover_paused  false" };
    EXPECT_EQ(calls, expected);
    // The id 1.5 is no whole number, so the call fails while its arguments are read, and the error
    // names the command and the argument.
    const CallOutcome refused
        = world.harness.call("recover_files", R"({"request":{"taskId":"t","fileIds":[1.5],"destination":"/d"}})");
    EXPECT_FALSE(refused.resolved);
    EXPECT_NE(refused.text.find("command recover_files: argument `request`"), std::string::npos) << refused.text;
}

} // namespace
} // namespace quillmar::testing
