// The scan file: its exact layout, the import rules of both forms, a round trip into a fresh store, and where the
// save may write.
#include "commands/scan_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "command_world.h"
#include "core/json_parser.h"
#include "scan/scan_driver.h"
#include "support/fixtures.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"
#include "support/text_files.h"

namespace quillmar::testing {
namespace {

// Every field is pinned because the export is compared as a whole text. Only the id and the
// creation time vary; the message stays unset, which the export shows as null.
foundation::ScanTask fixed_task(std::string id, std::string created_at)
{
    foundation::ScanTask task;
    task.id = std::move(id);
    task.name = "Photos";
    task.mode = "deep";
    task.source_type = "volume";
    task.source = "E:";
    task.status = "completed";
    task.progress = 1.0;
    task.created_at = std::move(created_at);
    task.updated_at = "2024-03-02T09:00:00.500+00:00";
    return task;
}

// Writes one row straight into the store, with no scan behind it. A failed ASSERT leaves only this
// helper, so the calling test runs on and fails later on the missing row.
void add_file(index::TaskStore& store, const std::string& task_id, std::string_view path, std::string_view name,
    bool deleted, std::optional<std::string_view> inode)
{
    index::IndexItem item;
    item.name = name;
    item.path = path;
    item.size = 1234;
    item.mime_type = "image/jpeg";
    item.category = "image";
    item.deleted = deleted;
    item.inode = inode;
    ASSERT_TRUE(store.upsert_in_task_index(task_id, item));
}

class ScanFile : public ::testing::Test {
protected:
    // Gives the store a finished task with two files and a running task with none. Tests that need
    // content call it before their first command; the others rely on the store starting empty.
    void fill_store()
    {
        // The guard holds the write lock until this function returns, and the reference below is
        // valid only that long. It has to be gone before a test calls a command that takes the
        // store itself.
        auto guard = world.tasks.store().write();
        index::TaskStore& store = **guard;
        store.insert_task(core::TaskId::parse("task-a").value(), fixed_task("task-a", "2024-03-01T10:00:00+00:00"));
        foundation::ScanTask later = fixed_task("task-b", "2024-03-02T09:00:00+00:00");
        later.status = "running";
        later.progress = 0.25;
        // The bars and the quotes must come through as plain text: the expected layout shows the
        // quotes escaped and nothing else changed.
        later.message = "PHASE|scanPhaseMft|E:|\"x\"";
        store.insert_task(core::TaskId::parse("task-b").value(), later);
        add_file(store, "task-a", "/E/a.jpg", "a.jpg", true, "42");
        // The byte 0xFF is never valid in UTF-8, so the export has to put U+FFFD in its place in
        // both name and path. The hex escape ends at the dot; a hex digit right after it would be
        // read as part of the escape.
        add_file(store, "task-a", "/E/bad\xff.jpg", "bad\xff.jpg", false, std::nullopt);
    }

    CommandWorld world;
};

TEST_F(ScanFile, ExportsTheExactLayout)
{
    fill_store();
    // Keys stand in alphabetical order with two spaces of indent, and absent values are written as
    // null rather than left out. task-b comes first although it was inserted second, because its
    // creation time is the later one. The raw string is broken around the replacement character,
    // since a raw literal would keep the escapes as typed.
    const std::string expected = R"({
  "export_date": "2024-03-09T08:30:00+00:00",
  "tasks_with_files": [
    {
      "files": [],
      "task": {
        "createdAt": "2024-03-02T09:00:00+00:00",
        "id": "task-b",
        "message": "PHASE|scanPhaseMft|E:|\"x\"",
        "mode": "deep",
        "name": "Photos",
        "progress": 0.25,
        "source": "E:",
        "sourceType": "volume",
        "status": "running",
        "updatedAt": "2024-03-02T09:00:00.500+00:00"
      }
    },
    {
      "files": [
        {
          "category": "image",
          "deleted": true,
          "id": 1,
          "inode": "42",
          "mimeType": "image/jpeg",
          "modifiedAt": null,
          "name": "a.jpg",
          "path": "/E/a.jpg",
          "recoverablePath": null,
          "size": 1234,
          "taskId": "task-a"
        },
        {
          "category": "image",
          "deleted": false,
          "id": 2,
          "inode": null,
          "mimeType": "image/jpeg",
          "modifiedAt": null,
          "name": "bad)"
                                 "\xEF\xBF\xBD"
                                 R"(.jpg",
          "path": "/E/bad)"
                                 "\xEF\xBF\xBD"
                                 R"(.jpg",
          "recoverablePath": null,
          "size": 1234,
          "taskId": "task-a"
        }
      ],
      "task": {
        "createdAt": "2024-03-01T10:00:00+00:00",
        "id": "task-a",
        "message": null,
        "mode": "deep",
        "name": "Photos",
        "progress": 1.0,
        "source": "E:",
        "sourceType": "volume",
        "status": "completed",
        "updatedAt": "2024-03-02T09:00:00.500+00:00"
      }
    }
  ],
  "version": "2.0"
})";
    const CallOutcome exported = world.harness.call("export_scan_info");
    ASSERT_TRUE(exported.resolved) << exported.text;
    // The answer is a JSON string whose content is the document, so this compares the text itself,
    // including its spacing and key order, and not just equal values.
    EXPECT_EQ(exported.json(), expected);
}

TEST_F(ScanFile, AnEmptyStoreAndUnlistableFilesStillExport)
{
    EXPECT_EQ(world.harness.call("export_scan_info").json(),
        "{\n  \"export_date\": \"2024-03-09T08:30:00+00:00\",\n  \"tasks_with_files\": [],\n  \"version\": \"2.0\"\n}");
    fill_store();
    // From here on the world's file listings fail. The export must still resolve and keep both
    // tasks, each with an empty files array.
    world.tasks.fail_file_listings = true;
    // Two steps of decoding: the command's answer is a JSON string, and the text inside it is
    // parsed again to reach the document.
    const core::Json document
        = core::parse_json(world.harness.call("export_scan_info").json().get<std::string>()).value();
    ASSERT_EQ(document["tasks_with_files"].size(), 2u);
    for (const core::Json& element : document["tasks_with_files"])
        EXPECT_EQ(element["files"], core::Json::array());
}

TEST_F(ScanFile, ExportThenImportIntoAFreshStoreListsTheSameFiles)
{
    fill_store();
    const std::string text = world.harness.call("export_scan_info").json();
    CommandWorld fresh;
    // The text goes in without quotes, so scanData is an object. Passed as a JSON string it would
    // be refused, as a row of ImportRules shows.
    const std::string arguments = R"({"scanData":)" + text + "}";
    // The answer is the number of tasks taken in, not of files: task-b counts although it has
    // none.
    EXPECT_EQ(fresh.harness.call("import_scan_info", arguments).text, "2");
    const core::Json before
        = world.harness.call("list_files_in_folder_node", R"({"taskId":"task-a","nodeId":0})").json();
    const core::Json after
        = fresh.harness.call("list_files_in_folder_node", R"({"taskId":"task-a","nodeId":0})").json();
    ASSERT_EQ(after["files"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Rows are matched by position, so the import must also keep the listing order.
        for (const char* key : { "name", "path", "deleted", "inode", "size", "mimeType", "category" })
            EXPECT_EQ(after["files"][i][key], before["files"][i][key]) << key;
    }
    // One value is checked against a literal, because the loop above would also pass if a field
    // were missing on both sides.
    EXPECT_EQ(after["files"][0]["size"], 1234);
    const core::Json tasks = fresh.harness.call("list_tasks").json();
    ASSERT_EQ(tasks.size(), 2u);
    // task-a is the older task and therefore second in the list. The import replaces its message,
    // which was unset before, with the count of its files.
    EXPECT_EQ(tasks[1]["message"], "Imported: 2 files");
}

// A scan run through run_scan on the world's own manager (which starts no thread of its own); its id.
std::string scanned_task(CommandWorld& world, const std::string& source_type, const std::string& source)
{
    // The source type is passed twice, first as the task's name and then as its type. This call
    // only registers the task; run_scan below does the work on the calling thread, so the rows are
    // complete when the helper returns.
    const auto id = world.tasks.start_scan({ source_type, "quick", source_type, source, false });
    EXPECT_TRUE(id.has_value());
    scan::ScanContext context = world.tasks.manager().scan_context();
    const auto scanned = scan::run_scan(context, *id);
    EXPECT_TRUE(scanned.has_value()) << (scanned ? "" : foundation::fmt_app_error(scanned.error()));
    return *id;
}

// Every row of a task as the page gets it, without the node ids an import gives anew, in one order.
std::vector<std::string> shown_rows(CommandWorld& world, const std::string& task_id)
{
    // The limit bounds what is compared: a fixture with more than 1000 rows would have only the
    // listed ones checked.
    const core::Json page
        = world.harness.call("list_files_in_folder_node", R"({"taskId":")" + task_id + R"(","nodeId":0,"limit":1000})")
              .json();
    std::vector<std::string> rows;
    // Each row is taken by value because the id is erased from it. Dumping the rest to one string
    // lets a single comparison cover every remaining field, including one added to the page later.
    for (core::Json row : page["files"]) {
        row.erase("id");
        rows.push_back(row.dump());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What the page shows of each row (name, path, size, kind, time, state, address) comes back from the scan file
// unchanged, for a scan of a letter and for a scan of an image file, whose rows stand on empty placeholders that
// are not the files' bytes.
TEST_F(ScanFile, SavingAndLoadingKeepsEveryShownFieldOfALetterScanAndAnImageScan)
{
    auto fixture = load_fixture("fat32");
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
    TempDir mount;
    // The -a option copies out only the allocated files, so the folder stands for what a mounted
    // volume shows, while deleted files can be found only in the image.
    ASSERT_EQ(shell_output("tsk_recover -a " + shell_quote(fixture->image_path) + " " + shell_quote(mount.path())
                  + " >/dev/null")
                  .exit_status,
        0);
    // Ties letter E to both the raw image and the folder with its files. It has to be set up
    // before the letter scan starts.
    TestDrives drives({ { 'E', fixture->image_path, mount.path(), "FAT32" } });
    const std::string letter_task = scanned_task(world, "volume", "E:\\");
    const std::string image_task = scanned_task(world, "image", fixture->image_path);
    const std::string text = world.harness.call("export_scan_info").json();

    CommandWorld fresh;
    ASSERT_EQ(fresh.harness.call("import_scan_info", R"({"scanData":)" + text + "}").text, "2");
    for (const std::string& task_id : { letter_task, image_task }) {
        SCOPED_TRACE(task_id);
        const std::vector<std::string> before = shown_rows(world, task_id);
        // Guards against an empty success: two listings without rows would be equal too.
        EXPECT_GT(before.size(), 20u);
        EXPECT_EQ(shown_rows(fresh, task_id), before);
    }
}

TEST_F(ScanFile, ImportRules)
{
    // The capital ID is a placeholder. The key is written in small letters, so the first match in
    // task_with_id is the value: "a" gives "id":"a".
    const std::string task = R"({"id":"ID","name":"n","mode":"quick","sourceType":"volume","source":"E:",)"
                             R"("status":"completed","progress":1.0,"createdAt":"2024-01-01T00:00:00+00:00",)"
                             R"("updatedAt":"2024-01-01T00:00:00+00:00"})";
    const auto task_with_id = [&](const std::string& id) {
        std::string text = task;
        text.replace(text.find("ID"), 2, id);
        return text;
    };
    const std::string file = R"({"id":1,"taskId":"x","path":"/E/f.txt","name":"f.txt","size":5,)"
                             R"("category":"document","deleted":false})";
    // A file without a size must not cost its task the import: it is the second file of task a,
    // which is still counted below.
    const std::string sizeless = R"({"id":2,"taskId":"x","path":"/E/g.txt","name":"g.txt",)"
                                 R"("category":"document","deleted":false})";
    struct Row {
        std::string name;
        std::string scan_data;
        std::string answer;
        std::vector<std::string> calls;
    };
    std::string no_created = task_with_id("c");
    // The length 11 is the nine letters of createdAt and its two quotes. Under the new key the
    // task has no creation time, which makes it unreadable for the import.
    no_created.replace(no_created.find("\"createdAt\""), 11, "\"created\"");
    const std::string invalid = "Invalid scan file format: missing tasks array";
    const std::string no_scan = "the scan file holds no scan";
    // In the current form, a is wrapped in an element, b stands bare, c lacks its creation time
    // and d has a string for files. Only c is dropped, so the answer is 3, and the version "9" is
    // no obstacle. An empty tasks_with_files still wins over a filled tasks array. The older form
    // goes through start_scan instead, which gets the task's settings but not its id.
    const Row rows[] = {
        { "no object", "[]", invalid, {} },
        { "a string", "\"x\"", invalid, {} },
        { "no arrays", "{}", invalid, {} },
        { "tasks_with_files not an array", R"({"tasks_with_files":{}})", invalid, {} },
        { "current form",
            R"({"version":"9","tasks_with_files":[{"task":)" + task_with_id("a") + R"(,"files":[)" + file + ","
                + sizeless + "]}," + task_with_id("b") + "," + R"({"task":)" + no_created + "}," + R"({"task":)"
                + task_with_id("d") + R"(,"files":"x"}]})",
            "3", { "import_scan_into_store a", "import_scan_into_store b", "import_scan_into_store d" } },
        { "both forms read as current", R"({"tasks_with_files":[],"tasks":[)" + task_with_id("e") + "]}", no_scan, {} },
        { "garbage of the right shape", R"({"tasks_with_files":[1,"x",{},{"task":{"id":"z"}},[]]})", no_scan, {} },
        { "older form without a readable task", R"({"version":"1.0","tasks":[{"name":"n"},7]})", no_scan, {} },
        { "older form", R"({"tasks":[)" + task_with_id("f") + "," + task_with_id("g") + ",5]}", "2",
            { "start_scan n quick volume E: false", "start_scan n quick volume E: false" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new world for each row keeps the call log to that row alone.
        CommandWorld fresh;
        const CallOutcome outcome = fresh.harness.call("import_scan_info", R"({"scanData":)" + row.scan_data + "}");
        EXPECT_EQ(outcome.text, row.answer);
        // A row expects calls exactly when its import succeeds, so a refused file must not have
        // reached the task manager at all.
        EXPECT_EQ(outcome.resolved, !row.calls.empty());
        EXPECT_EQ(fresh.tasks.calls(), row.calls);
    }
    CommandWorld files;
    ASSERT_EQ(
        files.harness.call("import_scan_info", R"({"scanData":{"tasks_with_files":[)" + task_with_id("a") + "]}}").text,
        "1");
    // A bare task element brings its own "files" member when it has one; here it has none.
    EXPECT_EQ(files.harness.call("list_files_in_folder_node", R"({"taskId":"a","nodeId":0})").json()["total"], 0);
    EXPECT_FALSE(files.harness.call("import_scan_info", "{}").resolved) << "scanData is required";
}

TEST_F(ScanFile, SavesOnlyToAPathTheSaveDialogReturned)
{
    fill_store();
    TempDir folder;
    const std::string target = folder.path() + "/scan.json";
    // The path goes into the JSON text unescaped, so it must hold no quote or backslash.
    const auto save = [&](const std::string& path) {
        return world.harness.call("save_scan_to_file", R"({"filePath":")" + path + "\"}");
    };
    // The folder exists and the path is full, so the missing grant is the only reason for this
    // refusal, and it must come before a file is created.
    EXPECT_EQ(save(target).text, "Failed to write file: the path was not chosen in the save dialog");
    EXPECT_FALSE(std::filesystem::exists(target));

    folder.write_text("scan.json", "old content");
    // The order matters: the dialog's answer is set first, then pick_save_file returns it and
    // thereby grants the path, and only then can the same save succeed.
    world.dialogs.answer(target);
    ASSERT_EQ(world.harness.call("pick_save_file", R"({"defaultName":"scan.json"})").json(), target);
    EXPECT_EQ(save(target).json(), target);
    // The old content must be gone completely. A second export can serve as the expected text
    // because the world's clock stands still.
    EXPECT_EQ(read_text(target), world.harness.call("export_scan_info").json());

    const std::string missing_folder = folder.path() + "/missing/scan.json";
    const std::string a_folder = folder.path() + "/sub";
    std::filesystem::create_directory(a_folder);
    // Granting directly, without the dialog, lets these paths pass the first check, so that the
    // failures of the write itself are reached.
    world.grants.grant(missing_folder);
    world.grants.grant(a_folder);
    const CallOutcome missing = save(missing_folder);
    EXPECT_FALSE(missing.resolved);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(missing.text.rfind("Failed to write file: ", 0), 0u);
    EXPECT_NE(missing.text.find("No such file or directory"), std::string::npos) << missing.text;
    EXPECT_EQ(save(a_folder).text, "Failed to write file: not a regular file");

    // A typed name is no place the user can find again: it would land in the program's working folder.
    const std::string relative = "typed-scan.json";
    // Even a granted path is refused when it is relative, and the last check makes sure that
    // nothing was written to the working folder.
    world.grants.grant(relative);
    EXPECT_EQ(save(relative).text, "Failed to write file: the path must be a full path, beginning with /");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / relative));
}

} // namespace
} // namespace quillmar::testing
