// The index queries' conversions: defaults, the deleted filter, the folder page's bounds and the search limit, as
// the bodies receive them; and the bodies' answers passed through unchanged.
#include "commands/query_commands.h"

#include <gtest/gtest.h>

#include "command_world.h"

namespace quillmar::testing {
namespace {

// The fixture creates one task and sends query commands to it through the harness, while
// world.tasks records a line for each body that runs. Conversion tests compare that line, so they
// see the arguments after defaults and limits are applied, whatever the body then answers. The
// refusal test checks that no line was recorded, and the last test puts a file in the index and
// reads the bodies' real answers.
class QueryCommands : public ::testing::Test {
protected:
    // The write guard ends with this method, so no lock on the store is held while a test runs its
    // commands.
    void SetUp() override
    {
        auto guard = world.tasks.store().write();
        task_id = (*guard)->create_task("t", "quick", "volume", "E:")->id;
    }

    /// The last line the bodies recorded after running command with the JSON members (taskId added).
    std::string body_call(const std::string& command, const std::string& members)
    {
        // The members are raw JSON text put after taskId, with the comma added only when there are
        // any, so an empty string gives an object with taskId alone.
        std::string arguments = R"({"taskId":")" + task_id + "\"" + (members.empty() ? "" : "," + members) + "}";
        const CallOutcome outcome = world.harness.call(command, arguments);
        EXPECT_TRUE(outcome.resolved) << outcome.text;
        const auto calls = world.tasks.calls();
        // With nothing recorded, the empty string makes the caller's comparison fail instead of
        // reading the back of an empty vector.
        return calls.empty() ? "" : calls.back();
    }

    CommandWorld world;
    std::string task_id;
};

TEST_F(QueryCommands, FolderPageArgumentsReachTheBodyConverted)
{
    struct Row {
        const char* members;
        const char* expected; ///< node, filter, limit, offset, subtree
    };
    // A missing or null limit becomes 500, and a given one is held between 1 and 2000: 0 gives 1
    // and 2001 gives 2000. 18446744073709551615 is the largest 64-bit unsigned value and must also
    // end at 2000, not wrap to a negative number. The offset has no such cap. The filter is 0 for
    // "existing", 1 for "deleted" and 2 for anything else, matched exactly, so "Deleted" and "
    // existing" both give 2.
    const Row rows[] = {
        { R"("nodeId":0)", "0 2 500 0 false" },
        { R"("nodeId":0,"limit":null)", "0 2 500 0 false" },
        { R"("nodeId":0,"limit":0)", "0 2 1 0 false" },
        { R"("nodeId":0,"limit":1)", "0 2 1 0 false" },
        { R"("nodeId":0,"limit":2000)", "0 2 2000 0 false" },
        { R"("nodeId":0,"limit":2001)", "0 2 2000 0 false" },
        { R"("nodeId":0,"limit":18446744073709551615)", "0 2 2000 0 false" },
        { R"("nodeId":0,"offset":123456789012)", "0 2 500 123456789012 false" },
        { R"("nodeId":0,"includeSubtree":null)", "0 2 500 0 false" },
        { R"("nodeId":0,"includeSubtree":true)", "0 2 500 0 true" },
        { R"("nodeId":0,"deletedFilter":"deleted")", "0 1 500 0 false" },
        { R"("nodeId":0,"deletedFilter":"existing")", "0 0 500 0 false" },
        { R"("nodeId":0,"deletedFilter":"Deleted")", "0 2 500 0 false" },
        { R"("nodeId":0,"deletedFilter":" existing")", "0 2 500 0 false" },
        { R"("nodeId":0,"deletedFilter":"")", "0 2 500 0 false" },
        { R"("nodeId":0,"deletedFilter":null)", "0 2 500 0 false" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members);
        EXPECT_EQ(body_call("list_files_in_folder_node", row.members),
            "list_files_in_folder_node " + task_id + " " + row.expected);
    }
}

TEST_F(QueryCommands, RefusesIllTypedPageArguments)
{
    // Limits out of range are clamped, but a wrong type is refused: negative or fractional
    // numbers, 1 for a bool, a text for nodeId, and a missing nodeId.
    const char* refused[] = { R"("nodeId":0,"limit":-1)", R"("nodeId":0,"limit":2.5)", R"("nodeId":0,"offset":-1)",
        R"("nodeId":0,"includeSubtree":1)", R"("limit":5)", R"("nodeId":"0")" };
    for (const char* members : refused) {
        SCOPED_TRACE(members);
        const CallOutcome outcome
            = world.harness.call("list_files_in_folder_node", R"({"taskId":")" + task_id + "\"," + members + "}");
        EXPECT_FALSE(outcome.resolved);
        // rfind with position 0 tests for a prefix; the text goes on with the argument's name,
        // which differs by row.
        EXPECT_EQ(outcome.text.rfind("command list_files_in_folder_node: argument `", 0), 0u) << outcome.text;
    }
    // The refusal comes during conversion, before a body runs.
    EXPECT_TRUE(world.tasks.calls().empty());
}

TEST_F(QueryCommands, SearchDefaultsAndLimitPassUnchanged)
{
    struct Row {
        const char* members;
        const char* expected; ///< query, category, filter, limit
    };
    // Unlike the folder page, search does not clamp: 0 and 100000 reach the body as they are. The
    // recorder shows an empty query as a pair of quotes and an absent category as a dash.
    const Row rows[] = {
        { "", "\"\" - 2 500" },
        { R"("query":null,"category":null,"limit":null)", "\"\" - 2 500" },
        { R"("query":"jpg","category":"image","deletedFilter":"deleted")", "jpg image 1 500" },
        { R"("limit":0)", "\"\" - 2 0" },
        { R"("limit":100000)", "\"\" - 2 100000" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members);
        EXPECT_EQ(body_call("search_files", row.members), "search_files " + task_id + " " + row.expected);
    }
}

TEST_F(QueryCommands, TreeAndPrimingArgumentsAndUnknownTasks)
{
    // The dash stands for no parent; a missing parentId and a null one must look alike to the
    // body, while a negative id passes through.
    EXPECT_EQ(body_call("list_tree_children", ""), "list_tree_children " + task_id + " -");
    EXPECT_EQ(body_call("list_tree_children", R"("parentId":null)"), "list_tree_children " + task_id + " -");
    EXPECT_EQ(body_call("list_tree_child_dirs", R"("parentId":-4)"), "list_tree_child_dirs " + task_id + " -4");
    // The task's index holds no folder 9: the body's refusal comes back as it is.
    const CallOutcome primed = world.harness.call(
        "fls_exfat_prime_folder", R"({"taskId":")" + task_id + R"(","nodeId":9,"relPath":" \\a\\ "})");
    EXPECT_FALSE(primed.resolved);
    EXPECT_EQ(primed.text, "Directory node does not exist");
    // The body was called even though it refused. The path arrives untrimmed: the first of the two
    // spaces separates the fields, the second belongs to the path, as do both backslashes and the
    // trailing space.
    EXPECT_EQ(world.tasks.calls().back(), "fls_exfat_prime_folder " + task_id + " 9  \\a\\ ");
    // These commands take the task id from the caller, and all five must answer an unknown one
    // with the same text.
    const char* queries[][2] = {
        { "get_file_tree", R"({"taskId":"nope"})" },
        { "list_tree_children", R"({"taskId":"nope"})" },
        { "list_tree_child_dirs", R"({"taskId":"nope"})" },
        { "list_files_in_folder_node", R"({"taskId":"nope","nodeId":0})" },
        { "search_files", R"({"taskId":"nope"})" },
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query[0]);
        const CallOutcome outcome = world.harness.call(query[0], query[1]);
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.text, "task not found: nope");
    }
}

TEST_F(QueryCommands, PassTheBodiesAnswersThrough)
{
    {
        // The enclosing block releases the write guard before the queries below run.
        auto guard = world.tasks.store().write();
        index::IndexItem item;
        item.name = "a.txt";
        item.path = "/E/a.txt";
        item.size = 3;
        item.category = "document";
        ASSERT_TRUE((*guard)->upsert_in_task_index(task_id, item));
    }
    const core::Json page
        = world.harness.call("list_files_in_folder_node", R"({"taskId":")" + task_id + R"(","nodeId":0})").json();
    EXPECT_EQ(page["total"], 1);
    // The page reports the limit applied, here the default, since the call gave none.
    EXPECT_EQ(page["limit"], 500);
    EXPECT_EQ(page["files"][0]["name"], "a.txt");
    const core::Json found
        = world.harness.call("search_files", R"({"taskId":")" + task_id + R"(","query":"A"})").json();
    // The query "A" finds a.txt, so the search ignores case.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["path"], "/E/a.txt");
    // The item was stored without a MIME type, which comes back as null.
    EXPECT_EQ(found[0]["mimeType"], nullptr);
}

} // namespace
} // namespace quillmar::testing
