// The task store: creating, finding and updating tasks, writing through to their indexes, and the folder lookups.
#include "index/task_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/poisonable_rw_lock.h"

namespace quillmar::index {
namespace {

using foundation::AppError;

// Drives a task store through its public calls and reads the outcome back from the store and from
// each task's index. Creating a task yields its id and an empty index, and the later update,
// upsert and lookup calls reach both by that id; failures come back as values carrying an error
// kind. Tests that need a store build their own, so they share no state. Where an id must be
// known, repeat or fail, the test passes its own id source to the constructor.
TEST(TaskStore, CreatedTasksArePendingWithDistinctUuidsAndEqualTimes)
{
    TaskStore store;
    auto first = store.create_task("scan", "quick", "volume", "C:");
    auto second = store.create_task("scan", "quick", "volume", "C:");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    // The pattern holds ids to the random UUID layout in lower case: the third group starts with
    // the version digit 4, the fourth with a variant digit from 8 to b.
    EXPECT_THAT(
        first->id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    for (const auto* task : { &*first, &*second }) {
        EXPECT_EQ(task->status, "pending");
        EXPECT_EQ(task->progress, 0.0);
        EXPECT_EQ(task->message, std::nullopt);
        // The two times part only once a task is updated, and both are written with the numeric
        // UTC offset, not with a Z.
        EXPECT_EQ(task->created_at, task->updated_at);
        EXPECT_THAT(task->created_at, ::testing::EndsWith("+00:00"));
    }
    EXPECT_EQ(store.find_task(first->id)->source, "C:");
    ASSERT_TRUE(store.find_task_index(second->id));
    // The index exists as soon as its task does, but holds no node, not even the root folder,
    // until something is written to it.
    EXPECT_EQ((*store.find_task_index(second->id))->nodes().size(), 0u);
}

TEST(TaskStore, AnIdSourceWithoutATaskIdIsAnErrorAndAddsNothing)
{
    // The first source fails by itself, the second succeeds with a text that cannot be an id. Both
    // must end as the same Io error, before a task is added.
    const std::vector<TaskStore::IdSource> sources {
        []() -> core::Result<std::string> { return core::fail(core::ErrorCode::Io, "no entropy"); },
        // A text that is no task id is never stored: every folder of a task is named by its id.
        [] { return core::Result<std::string>("../x"); },
    };
    for (const TaskStore::IdSource& source : sources) {
        TaskStore store(source);
        auto task = store.create_task("scan", "quick", "volume", "C:");
        ASSERT_FALSE(task);
        EXPECT_EQ(task.error().kind(), AppError::Kind::Io);
        EXPECT_TRUE(store.tasks().empty());
        EXPECT_FALSE(store.id_for_import("../x"));
    }
}

TEST(TaskStore, RecreatingAnIdReplacesTaskAndIndex)
{
    TaskStore store([] { return core::Result<std::string>("fixed-id"); });
    ASSERT_TRUE(store.create_task("a", "quick", "volume", "C:"));
    // Puts one node into the first index, so that the empty index found after the second create
    // can only be a fresh one.
    ASSERT_TRUE(store.ensure_dir_in_task_index("fixed-id", false, 0, "Scan Results", "/"));
    ASSERT_TRUE(store.create_task("b", "deep", "volume", "D:"));
    EXPECT_EQ(store.find_task("fixed-id")->name, "b");
    EXPECT_TRUE((*store.find_task_index("fixed-id"))->nodes().empty());
}

TEST(TaskStore, UpdateSetsStatusTextAndMessageAndMissingTasksAreReported)
{
    TaskStore store;
    const std::string id = store.create_task("scan", "deep", "image", "/x.img")->id;
    const struct {
        TaskStatus status;
        const char* text;
    } rows[] = { { TaskStatus::Running, "running" }, { TaskStatus::Paused, "paused" },
        { TaskStatus::Completed, "completed" }, { TaskStatus::Failed, "failed" },
        { TaskStatus::Cancelled, "cancelled" }, { TaskStatus::Pending, "pending" } };
    for (const auto& row : rows) {
        ASSERT_TRUE(store.update_task_in_store(id, row.status, 0.5, "PHASE|x|y"));
        EXPECT_EQ(store.find_task(id)->status, row.text);
    }
    // An empty message clears the text left by the loop above instead of keeping it. Progress is
    // stored as given: 1.5 is not cut down to 1.
    ASSERT_TRUE(store.update_task_in_store(id, TaskStatus::Running, 1.5, std::nullopt));
    EXPECT_EQ(store.find_task(id)->message, std::nullopt);
    EXPECT_EQ(store.find_task(id)->progress, 1.5);

    const auto missing = store.update_task_in_store("nope", TaskStatus::Running, 0, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(foundation::fmt_app_error(missing.error()), "task not found: nope");
    EXPECT_EQ(store.find_task("nope").error().kind(), AppError::Kind::TaskNotFound);
    // Writing to an unknown task fails in the same way as reading it; no index is made on the fly.
    EXPECT_EQ(store.upsert_in_task_index("nope", IndexItem {}).error().kind(), AppError::Kind::TaskNotFound);
    EXPECT_EQ(store.dir_node_path("nope", 1).error().kind(), AppError::Kind::TaskNotFound);
}

TEST(TaskStore, StatusTextsReadBackExactlyAndAnythingElseIsPending)
{
    const struct {
        const char* text;
        TaskStatus status;
    } rows[] = {
        { "pending", TaskStatus::Pending },
        { "running", TaskStatus::Running },
        { "paused", TaskStatus::Paused },
        { "completed", TaskStatus::Completed },
        { "failed", TaskStatus::Failed },
        { "cancelled", TaskStatus::Cancelled },
        { "Running", TaskStatus::Pending },
        { "canceled", TaskStatus::Pending },
        { "", TaskStatus::Pending },
    };
    // The match is exact, so a capital letter, the spelling with one l and the empty text all fall
    // back to Pending rather than giving an error.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_task_status(row.text), row.status);
    }
}

TEST(TaskStore, UpsertsWriteThroughAndTheUntimedOneDropsTheTime)
{
    TaskStore store;
    const std::string id = store.create_task("scan", "deep", "volume", "C:")->id;
    IndexItem item;
    item.path = "/C/photo.jpg";
    item.name = "photo.jpg";
    item.category = "image";
    item.inode = "1";
    // Takes the plain name photo.jpg. The next two items share its path and name and differ by
    // inode, so each needs a suffix to stay apart.
    ASSERT_TRUE(store.upsert_in_task_index(id, item));
    item.inode = "2";
    item.modified_at = 1704164645;
    // The item carries a time here, yet the name is told apart by inode, which shows that this
    // call drops the time before it reaches the index.
    const auto untimed = store.upsert_in_task_index(id, item);
    item.inode = "3";
    // With the time kept, it forms the suffix: 1704164645 seconds is 2024-01-02 03:04:05 in UTC,
    // hence 20240102_030405.
    const auto timed = store.upsert_in_task_index_timed(id, item);
    const TaskIndex& index = **store.find_task_index(id);
    EXPECT_EQ(index.pool().string_at(index.node(*untimed)->name), "photo_inode2.jpg");
    EXPECT_EQ(index.pool().string_at(index.node(*timed)->name), "photo_20240102_030405.jpg");
}

TEST(TaskStore, FolderLookupsCheckTheNodeId)
{
    TaskStore store;
    const std::string id = store.create_task("scan", "deep", "volume", "C:")->id;
    // The Windows form C:\Data is stored as /C:/Data, which the path lookup below gives back.
    const std::uint32_t folder = *store.ensure_dir_in_task_index(id, false, 0, "Data", "C:\\Data");
    IndexItem file;
    file.path = "/C:/Data/a.txt";
    file.name = "a.txt";
    file.category = "document";
    file.inode = "fat32:9:500";
    const std::uint32_t file_id = *store.upsert_in_task_index(id, file);

    EXPECT_EQ(*store.dir_node_path(id, folder), "/C:/Data");
    EXPECT_EQ(*store.dir_node_inode(id, folder), std::nullopt);
    EXPECT_EQ(*store.dir_node_inode(id, file_id), "fat32:9:500");
    // An id that fits but names no node is a success holding nothing. Only ids outside the range
    // are errors: 0, and 0x100000000, which is one past the largest 32-bit value.
    EXPECT_EQ(*store.dir_node_path(id, 99), std::nullopt);
    for (const std::uint64_t bad : { std::uint64_t { 0 }, std::uint64_t { 0x100000000 } }) {
        const auto result = store.dir_node_path(id, bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), AppError::Kind::Other);
        EXPECT_EQ(result.error().text(), "无效目录节点 id: " + std::to_string(bad));
    }
}

TEST(TaskStore, ScanWriterUnwoundInsideTheLockPoisonsItForListings)
{
    core::PoisonableRwLock<TaskStore> lock;
    std::string id;
    {
        auto writer = lock.write();
        // This first guard leaves its scope normally, so the lock stays usable for the second
        // writer.
        id = (*writer)->create_task("scan", "deep", "volume", "C:")->id;
    }
    try {
        auto writer = lock.write();
        ASSERT_TRUE((*writer)->update_task_in_store(id, TaskStatus::Running, 0.1, std::nullopt));
        // The guard is still alive when the exception passes through its scope, and that is what
        // poisons the lock. Catching the exception afterwards does not undo it.
        throw std::runtime_error("engine failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lock.read().error(), core::LockFailure::Poisoned);
    EXPECT_EQ(lock.try_write().error(), core::LockFailure::Poisoned);
}

} // namespace
} // namespace quillmar::index
