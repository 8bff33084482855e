// The NTFS and FAT batch writers and the import of a saved scan task.
#include "index/batch_writers.h"

#include <gtest/gtest.h>

#include "index/folder_pages.h"
#include "index_fixture.h"
#include "support/temp_dir.h"

namespace quillmar::index {
namespace {

using testing::IndexFixture;

// Looks a node up in two steps: the path's text must be in the string pool, and its offset there
// must be the path of a node. Either miss gives null, so callers assert on the pointer before they
// read through it.
const IndexNode* node_at(const TaskIndex& index, std::string_view path)
{
    const auto offset = index.pool().find(path);
    if (!offset)
        return nullptr;
    const auto id = index.node_at_path(*offset);
    return id ? index.node(*id) : nullptr;
}

// Nodes hold their texts as pool offsets. An offset without a string reads as empty text, so
// comparing with a non-empty text also catches a bad offset.
std::string text_at(const TaskIndex& index, std::uint32_t offset)
{
    return index.pool().string_at(offset).value_or("");
}

TEST(BatchWriters, OrphansLandInTheirVirtualRootsInSlicesOf500)
{
    IndexFixture fixture;
    // More than two slices of 500: the batch splits into 500, 500 and 200, so the counts below
    // also show that no entry is lost or doubled at a slice's edge.
    std::vector<DeletedEntry> entries(1200);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].path = "C:\\$VeskoLost\\" + std::to_string(i) + ".dat";
        entries[i].frn = 1000 + i;
        entries[i].size = i;
    }
    // This one entry lies outside $VeskoLost, so it must land under "Deleted" and not under "Lost
    // Path".
    entries[1].path = "C:\\placed\\a.dat";
    // The last argument chooses the layout. With true, entries go below virtual roots under "/C:";
    // with false, as for the plain fixture below, the path is kept as it is under "/C".
    const auto added = index_orphan_batch(fixture.store, "task", entries, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 1200u);
    const TaskIndex& index = fixture.index();
    EXPECT_EQ(index.file_count(), 1200u);
    EXPECT_EQ(index.deleted_with_inode_count(), 1200u);
    const IndexNode* lost = node_at(index, "/C:/Lost Path/$VeskoLost/0.dat");
    ASSERT_NE(lost, nullptr);
    EXPECT_TRUE(lost->is_deleted());
    // The record number becomes the node's inode as decimal text: entry 0 has frn 1000 + 0, hence
    // "1000".
    EXPECT_EQ(text_at(index, lost->inode), "1000");
    EXPECT_EQ(text_at(index, lost->name), "0.dat");
    EXPECT_NE(node_at(index, "/C:/Deleted/placed/a.dat"), nullptr);

    IndexFixture plain;
    const DeletedEntry one[] = { { std::nullopt, "C:\\$VeskoLost\\9.dat", 9, 1, 5 } };
    ASSERT_TRUE(index_orphan_batch(plain.store, "task", one, false));
    EXPECT_NE(node_at(plain.index(), "/C/$VeskoLost/9.dat"), nullptr);
    // An unknown task is an error of its own kind, not a result of zero added entries.
    EXPECT_EQ(
        index_orphan_batch(plain.store, "gone", one, false).error().kind(), foundation::AppError::Kind::TaskNotFound);
}

TEST(BatchWriters, AFolderEntryIsAFolder)
{
    IndexFixture fixture;
    DeletedEntry folder { std::nullopt, "C:\\placed\\Old", 66, 0, 5 };
    folder.is_folder = true;
    // The file's last value, 66, is the folder's own record number, and its path runs through the
    // folder. Adding the file must therefore reuse the folder's node and leave its deleted mark
    // and inode in place.
    const DeletedEntry entries[] = { folder, { std::nullopt, "C:\\placed\\Old\\inner.txt", 72, 42, 66 } };
    ASSERT_TRUE(index_orphan_batch(fixture.store, "task", entries, true));
    const TaskIndex& index = fixture.index();
    const IndexNode* old = node_at(index, "/C:/Deleted/placed/Old");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->is_folder());
    EXPECT_TRUE(old->is_deleted());
    EXPECT_EQ(text_at(index, old->inode), "66");
    const IndexNode* inner = node_at(index, "/C:/Deleted/placed/Old/inner.txt");
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->is_folder());
    // Folders are not counted as files, so two entries give a count of 1.
    EXPECT_EQ(index.file_count(), 1u);
}

TEST(BatchWriters, FatEntriesCarryTheirSourceKey)
{
    // A first number of 1 is written as 0 in the key, just like 0 itself, while 9 stays 9. An
    // entry's key is built from its third and second values: 9 and 500 give "fat32:9:500", and 1
    // and 10 give "fat32:0:10".
    EXPECT_EQ(fat32_source_key(1, 500), "fat32:0:500");
    EXPECT_EQ(fat32_source_key(0, 7), "fat32:0:7");
    EXPECT_EQ(fat32_source_key(9, 500), "fat32:9:500");

    IndexFixture fixture;
    // The fourth value marks entries that may belong under "Nameless Files", and the fifth marks
    // folders. Of the marked ones, RECOVER_12.bin and dir\g.bin go there, the latter keeping its
    // "dir" folder, but root.txt, which has a plain name at the top of the drive, stays directly
    // under "Deleted". The unmarked f.bin keeps its place in "dir".
    const std::vector<FatDeletedEntry> entries {
        { "E:\\dir\\f.bin", 500, 9, 0, 0 },
        { "E:\\RECOVER_12.bin", 10, 1, 1, 0 },
        { "E:\\old", 0, 30, 0, 1 },
        { "E:\\root.txt", 4, 31, 1, 0 },
        { "E:\\dir\\g.bin", 8, 32, 1, 0 },
    };
    // The returned number counts entries, so the folder is one of the 5.
    ASSERT_EQ(*index_fat32_batch(fixture.store, "task", entries, true), 5u);
    const TaskIndex& index = fixture.index();
    const IndexNode* named = node_at(index, "/E:/Deleted/dir/f.bin");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(text_at(index, named->inode), "fat32:9:500");
    const IndexNode* recovered = node_at(index, "/E:/Deleted/Nameless Files/RECOVER_12.bin");
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(text_at(index, recovered->inode), "fat32:0:10");
    const IndexNode* folder = node_at(index, "/E:/Deleted/old");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->is_folder());
    EXPECT_TRUE(folder->is_deleted());
    EXPECT_NE(node_at(index, "/E:/Deleted/root.txt"), nullptr);
    EXPECT_NE(node_at(index, "/E:/Deleted/Nameless Files/dir/g.bin"), nullptr);

    IndexFixture plain;
    // Without the virtual roots the same first entry keeps its own path, and the drive is "/E"
    // without the colon.
    ASSERT_EQ(*index_fat32_batch(plain.store, "task", std::span(entries).first(1), false), 1u);
    EXPECT_NE(node_at(plain.index(), "/E/dir/f.bin"), nullptr);
}

// Each record as it was saved: nothing of it is read again from disk, where its recoverable path may be a
// placeholder that holds none of its bytes (an image scan's listed files) or a file that is gone or changed.
TEST(ScanImport, LoadsRecordsAsSavedAndReplacesTheTaskOnReimport)
{
    quillmar::testing::TempDir dir;
    // The file on disk holds 12 bytes while the record below says 5, so a size read from disk
    // would show. The empty placeholder does the same for the record of 40 bytes.
    const std::string copy = dir.write_text("copy.txt", "twelve bytes");
    const std::string placeholder = dir.write_text("77", "");
    TaskStore store;
    foundation::ScanTask task;
    task.id = "saved";
    task.name = "old scan";
    // A task saved while it ran is not running after an import: it is stored as "completed" with
    // full progress. Its name and update time are kept as saved.
    task.status = "running";
    task.created_at = "2024-01-01T00:00:00+00:00";
    task.updated_at = "2024-01-02T00:00:00+00:00";
    std::vector<foundation::RecoveredFile> files(3);
    files[0].path = "/C:/Deleted/docs/a.txt";
    files[0].name = "a.txt";
    files[0].deleted = true;
    files[0].size = 40;
    files[0].category = "document";
    files[0].recoverable_path = placeholder;
    files[0].inode = "77";
    // Backslashes and no recoverable path: the stored path gets forward slashes, and the
    // recoverable path falls back to this text unchanged, as the checks on the second row show.
    files[1].path = "\\C\\live\\gone.jpg";
    files[1].name = "gone.jpg";
    files[1].size = 999;
    files[1].mime_type = "image/jpeg";
    files[1].category = "not a kind";
    files[2].path = "/C/live/copy.txt";
    files[2].name = "copy.txt";
    files[2].size = 5;
    files[2].category = "other";
    files[2].recoverable_path = copy;
    files[2].inode = "5";

    const core::TaskId id = core::TaskId::parse("saved").value();
    ASSERT_TRUE(import_scan_tasks(store, id, task, files));
    const auto stored = store.find_task("saved");
    EXPECT_EQ(stored->status, "completed");
    EXPECT_EQ(stored->progress, 1.0);
    EXPECT_EQ(stored->message, "Imported: 3 files");
    EXPECT_EQ(stored->updated_at, "2024-01-02T00:00:00+00:00");
    EXPECT_EQ(stored->name, "old scan");

    const auto rows = list_task_files(store, "saved");
    ASSERT_TRUE(rows);
    // The checks below read rows by index, so the count must hold first. Rows come in the order in
    // which the files were passed in.
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].path, "/C:/Deleted/docs/a.txt");
    EXPECT_TRUE((*rows)[0].deleted);
    EXPECT_EQ((*rows)[0].size, 40);
    EXPECT_EQ((*rows)[0].category, "document");
    EXPECT_EQ((*rows)[0].recoverable_path, placeholder);
    EXPECT_EQ((*rows)[0].inode, "77");
    EXPECT_EQ((*rows)[1].path, "/C/live/gone.jpg");
    EXPECT_FALSE((*rows)[1].deleted);
    EXPECT_EQ((*rows)[1].size, 999);
    EXPECT_EQ((*rows)[1].mime_type, "image/jpeg");
    // A file's kind is its name's, whatever the scan file says.
    EXPECT_EQ((*rows)[1].category, "image");
    EXPECT_EQ((*rows)[1].recoverable_path, "\\C\\live\\gone.jpg");
    EXPECT_EQ((*rows)[2].size, 5);
    // The scan file says "other", but the name ends in ".txt", so the name's kind wins here too.
    // The record has no MIME type and gets none, although the copy on disk could be read.
    EXPECT_EQ((*rows)[2].category, "document");
    EXPECT_EQ((*rows)[2].mime_type, std::nullopt);
    EXPECT_EQ((*rows)[2].recoverable_path, copy);
    EXPECT_EQ((*rows)[2].inode, "5");

    // The second import has the same task id and only the first file. A result of 1 row and 1 task
    // shows that the earlier rows were replaced and not added to.
    files.resize(1);
    ASSERT_TRUE(import_scan_tasks(store, id, task, files));
    EXPECT_EQ(list_task_files(store, "saved")->size(), 1u);
    EXPECT_EQ(store.find_task("saved")->message, "Imported: 1 files");
    EXPECT_EQ(store.tasks().size(), 1u);
}

} // namespace
} // namespace quillmar::index
