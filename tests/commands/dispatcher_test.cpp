// The dispatcher through the harness: argument decoding by the table's types, names outside the table, where
// commands run and in which order they answer, and bodies that throw.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>

#include "command_world.h"
#include "commands/bridge_texts.h"

namespace quillmar::testing {
namespace {

using namespace std::chrono_literals;

// Drives commands through the harness and judges the dispatcher by the text a call answers, by
// whether its future is ready, and by the calls that `world.tasks` recorded. Each test gets a
// fresh CommandWorld, so the record and the store start out empty. Hooks set on `world.tasks` run
// inside the command bodies, where they block or throw to show what else a slow or failing body
// affects. A test that needs a task calls add_task before it invokes anything.
class Dispatcher : public ::testing::Test {
protected:
    // The id is copied into the returned string while the write guard is still held, and the guard
    // is gone before the caller sends a command.
    std::string add_task()
    {
        auto guard = world.tasks.store().write();
        return (*guard)->create_task("t", "quick", "volume", "E:")->id;
    }

    CommandWorld world;
};

TEST_F(Dispatcher, DecodesArgumentsByTheirTypes)
{
    const std::string task_id = add_task();
    struct Row {
        const char* name;
        const char* command;
        std::string arguments;
        bool runs; ///< the body ran (a rejection from the body still counts)
        const char* rejection; ///< part of the dispatcher's rejection text, when it refuses
    };
    const std::string task = "\"" + task_id + "\"";
    // The large numbers sit just past a limit: 4294967296 is one more than the largest u32, and
    // 9223372036854775808 one more than the largest i64. A negative number is refused for the
    // unsigned offset but accepted for fileId, which then fails in the body. The optional parentId
    // may be absent or null, while taskId refuses both, each with its own text.
    const Row rows[] = {
        { "taskId absent", "pause_task", "{}", false, "command pause_task: argument `taskId` is missing" },
        { "taskId null", "pause_task", R"({"taskId":null})", false,
            "command pause_task: argument `taskId`: invalid type: null, expected a string" },
        { "taskId numeric", "pause_task", R"({"taskId":7})", false, "argument `taskId`: invalid type: integer `7`" },
        { "taskId text", "pause_task", "{\"taskId\":" + task + "}", true, nullptr },
        { "parentId absent", "list_tree_children", "{\"taskId\":" + task + "}", true, nullptr },
        { "parentId null", "list_tree_children", "{\"taskId\":" + task + ",\"parentId\":null}", true, nullptr },
        { "parentId 2.5", "list_tree_children", "{\"taskId\":" + task + ",\"parentId\":2.5}", false,
            "command list_tree_children: argument `parentId`: invalid type: floating point `2.5`, expected i64" },
        { "parentId \"7\"", "list_tree_children", "{\"taskId\":" + task + ",\"parentId\":\"7\"}", false,
            "argument `parentId`: invalid type: string \"7\", expected i64" },
        { "length 2^32", "read_file_hex", R"({"path":"/x","offset":0,"length":4294967296})", false,
            "command read_file_hex: argument `length`: invalid value: integer `4294967296`, expected u32" },
        { "offset -1", "read_file_hex", R"({"path":"/x","offset":-1,"length":1})", false,
            "argument `offset`: invalid value: integer `-1`, expected u64" },
        { "length 0", "read_file_hex", R"({"path":"/x","offset":0,"length":0})", true, nullptr },
        { "fileId 2^63", "preview_file", "{\"taskId\":" + task + ",\"fileId\":9223372036854775808}", false,
            "command preview_file: argument `fileId`: invalid value: integer `9223372036854775808`, expected i64" },
        { "fileId -1", "preview_file", "{\"taskId\":" + task + ",\"fileId\":-1}", true, nullptr },
        { "extra keys are ignored", "get_platform", R"({"unused":[1,2]})", true, nullptr },
        { "request record refused", "start_scan", R"({"request":{"name":"n"}})", false,
            "command start_scan: argument `request`: missing field `mode`" },
        { "request with an extra key", "start_scan",
            R"({"request":{"name":"n","mode":"quick","sourceType":"volume","source":"E:","x":1},"y":2})", true,
            nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An unchanged record length shows that the refused call stopped before its body reached
        // the tasks.
        const std::size_t calls_before = world.tasks.calls().size();
        const CallOutcome outcome = world.harness.call(row.command, row.arguments);
        if (row.rejection != nullptr) {
            EXPECT_FALSE(outcome.resolved);
            EXPECT_NE(outcome.text.find(row.rejection), std::string::npos) << outcome.text;
            EXPECT_EQ(world.tasks.calls().size(), calls_before) << "no body may run";
            continue;
        }
        // A body ran: its own answer (read_file_hex of "/x" and preview_file -1 are the body's own refusals).
        EXPECT_EQ(outcome.text.rfind("command ", 0), std::string::npos) << outcome.text;
    }
    EXPECT_EQ(world.harness.call("preview_file", "{\"taskId\":" + task + ",\"fileId\":-1}").text, "file not found: -1");
    EXPECT_EQ(world.harness.call("read_file_hex", R"({"path":"/x","offset":0,"length":0})").text,
        "open: not a file this program found or exported");
}

TEST_F(Dispatcher, NamesOutsideTheTableAreLeftToTheShell)
{
    // Near misses in case, surrounding spaces and length, to show that a lookup needs the exact
    // name and neither trims nor completes it.
    const char* names[] = { "List_tasks", "list_tasks ", " list_tasks", "list_task", "list_tasks_",
        "list_files_in_folder_nod", "abcdefghijklmnopqrstuvw", "get", "list_files_in_folder_nodes", "" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CallOutcome outcome = world.harness.call(name);
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.text, commands::unknown_command_text(name));
    }
    EXPECT_TRUE(world.tasks.calls().empty());
    EXPECT_EQ(world.harness.call("list_tasks").text, "[]");
    EXPECT_EQ(world.harness.call("get_platform", R"({"a":1})").text, "\"windows\"");
}

TEST_F(Dispatcher, AsynchronousAnswersArriveInTheOrderTheirWorkEnds)
{
    const std::string task_id = add_task();
    std::latch second_answered(1);
    // The hook stalls only the search whose recorded line holds the word first, so the second can
    // finish although it was sent later. If the pool ran one search at a time, second.get() would
    // never return.
    world.tasks.set_hook([&](const std::string& line) {
        if (line.starts_with("search_files") && line.find(" first ") != std::string::npos)
            second_answered.wait();
    });
    auto first = world.harness.invoke("search_files", R"({"taskId":")" + task_id + R"(","query":"first"})");
    auto second = world.harness.invoke("search_files", R"({"taskId":")" + task_id + R"(","query":"second"})");
    EXPECT_EQ(second.get().text, "[]");
    // The first search cannot be ready here, since it still waits for the latch; a zero wait is
    // enough and no timing is involved.
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);
    second_answered.count_down();
    EXPECT_EQ(first.get().text, "[]");
}

TEST_F(Dispatcher, ASynchronousCommandHoldsEveryLaterCall)
{
    std::promise<void> release;
    std::latch holding(1);
    std::shared_future<void> released = release.get_future().share();
    world.tasks.set_hook([&](const std::string& line) {
        if (line.starts_with("recover_files"))
            return;
        // The latch starts at one, so the first list_tasks counts it down and waits for the
        // release; a later one would find it at zero and pass straight through.
        if (line == "list_tasks" && holding.try_wait() == false) {
            holding.count_down();
            released.wait();
        }
    });
    auto held = world.harness.invoke("list_tasks");
    // Waits until the body is really running, so that the later calls are sent while it holds the
    // dispatcher.
    holding.wait();
    auto later_sync = world.harness.invoke("get_platform");
    auto later_async = world.harness.invoke("get_config");
    EXPECT_EQ(later_sync.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(later_async.wait_for(0ms), std::future_status::timeout) << "not even handed to the pool yet";
    release.set_value();
    EXPECT_EQ(held.get().text, "[]");
    EXPECT_EQ(later_sync.get().text, "\"windows\"");
    EXPECT_TRUE(later_async.get().resolved);
}

TEST_F(Dispatcher, ABodyThatThrowsFailsOnlyItsCall)
{
    world.tasks.set_hook([](const std::string& line) {
        if (line.starts_with("get_file_tree") || line == "list_tasks")
            throw std::runtime_error("boom");
    });
    EXPECT_EQ(world.harness.call("get_file_tree", R"({"taskId":"x"})").text, commands::failed_job_text("boom"));
    EXPECT_EQ(world.harness.call("list_tasks").text, commands::failed_job_text("boom"));
    world.dialogs.fail_with = "no display";
    // The dialog command puts its own prefix before the general failure text.
    const CallOutcome dialog = world.harness.call("pick_folder");
    EXPECT_FALSE(dialog.resolved);
    EXPECT_EQ(dialog.text, "Dialog thread error: " + commands::failed_job_text("no display"));
    // Removing the hook lets the same command answer again, which shows that the throw did not
    // stop the dispatcher.
    world.tasks.set_hook({});
    EXPECT_EQ(world.harness.call("list_tasks").text, "[]");
}

} // namespace
} // namespace quillmar::testing
