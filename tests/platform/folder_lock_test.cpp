/*
 * Checks that FolderLock::acquire makes the whole missing path and that a second acquire reports
 * Busy until the holder is gone, even within one process.
 */
#include "platform/folder_lock.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::TempDir;

TEST(FolderLock, CreatesTheFolderAndExcludesOtherHolders)
{
    TempDir temp;
    const fs::path folder = fs::path(temp.path()) / "work" / "tasks" / "t1";
    {
        auto first = FolderLock::acquire(folder);
        ASSERT_TRUE(first.has_value()) << first.error().message;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_THAT(FolderLock::acquire(folder), IsError(core::ErrorCode::Busy));
        // The lock goes along with the move; the emptied first object must not release it.
        FolderLock moved = std::move(*first);
        EXPECT_THAT(FolderLock::acquire(folder), IsError(core::ErrorCode::Busy));
    }
    EXPECT_TRUE(FolderLock::acquire(folder).has_value());
}

} // namespace
} // namespace quillmar::platform
