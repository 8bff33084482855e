/*
 * Checks what remove_tree deletes and what it leaves: links go but their targets stay, a missing
 * path is an error, and locked folders survive together with the folders above them. The lock test
 * removes the same tree twice with different modes, so its second half builds on what the first
 * left.
 */
#include "platform/remove_tree.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "support/foreign_folder_lock.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::TempDir;

TEST(RemoveTree, RemovesLinksButNeverWhatTheyPointTo)
{
    TempDir temp;
    const std::string kept_file = temp.write_text("outside/keep.txt", "precious");
    const fs::path tree = fs::path(temp.path()) / "tree";
    temp.write_text("tree/a/b/file.bin", "x");
    fs::create_directory_symlink(fs::path(temp.path()) / "outside", tree / "a" / "folder_link");
    fs::create_symlink(kept_file, tree / "file_link");
    fs::create_symlink(fs::path(temp.path()) / "outside", fs::path(temp.path()) / "top_link");

    ASSERT_EQ(remove_tree(tree, LockedFolders::Keep), Removal::Removed);
    // symlink_status looks at the name itself; a plain exists would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    // Here the path handed over is itself a link, and only the link may go.
    ASSERT_EQ(remove_tree(fs::path(temp.path()) / "top_link", LockedFolders::Keep), Removal::Removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(temp.path()) / "top_link")));
    // Eight bytes are the whole text "precious".
    EXPECT_EQ(temp.read_file("outside/keep.txt").size(), 8U);
}

TEST(RemoveTree, MissingPathIsNotFound)
{
    TempDir temp;
    EXPECT_THAT(remove_tree(fs::path(temp.path()) / "none", LockedFolders::Keep), IsError(core::ErrorCode::NotFound));
}

TEST(RemoveTree, LockedFoldersAreKeptWithTheirParents)
{
    TempDir temp;
    const fs::path work = fs::path(temp.path()) / "work";
    temp.write_text("work/tasks/own/data", "1");
    temp.write_text("work/tasks/foreign/data", "2");
    temp.write_text("work/tasks/idle/data", "3");
    auto own = FolderLock::acquire(work / "tasks" / "own");
    ASSERT_TRUE(own.has_value());
    // Stands for another holder, while the lock above belongs to this process.
    testing::ForeignFolderLock foreign((work / "tasks" / "foreign").string());

    EXPECT_EQ(remove_tree(work, LockedFolders::Keep), Removal::KeptInUse);
    EXPECT_TRUE(fs::exists(work / "tasks" / "own" / "data"));
    EXPECT_TRUE(fs::exists(work / "tasks" / "foreign" / "data"));
    // The unlocked neighbour is removed although the call as a whole reports KeptInUse.
    EXPECT_FALSE(fs::exists(work / "tasks" / "idle"));

    // An exiting process removes its own tasks' folders, never another instance's.
    EXPECT_EQ(remove_tree(work, LockedFolders::KeepOtherHolders), Removal::KeptInUse);
    // The lock in own is still held at this point; being this process's own, it no longer protects
    // the folder.
    EXPECT_FALSE(fs::exists(work / "tasks" / "own"));
    EXPECT_TRUE(fs::exists(work / "tasks" / "foreign" / "data"));
}

} // namespace
} // namespace quillmar::platform
