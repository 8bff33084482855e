// Private folders and cutting files in place.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "support/text_files.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileSystem, PrivateFoldersAreNewAndOnlyTheUsers)
{
    testing::TempDir temp;
    // The same prefix is used twice on purpose: the names must still differ, so a caller never
    // gets a folder that exists already.
    const auto first = create_private_folder(temp.path(), "preview-");
    const auto second = create_private_folder(temp.path(), "preview-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), fs::path(temp.path()));
    EXPECT_TRUE(first->filename().string().starts_with("preview-"));
    // Read, write and search for the owner and nothing for group or others, whatever else the mode
    // holds.
    EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_all);
    // The parent has to exist; it is not created along the way.
    EXPECT_FALSE(create_private_folder(temp.path() + "/missing", "x"));
}

TEST(FileSystem, TruncatesRegularFilesInPlace)
{
    testing::TempDir temp;
    const std::string long_file = temp.write_text("long", std::string(5000, 'a'));
    const std::string short_file = temp.write_text("short", "abc");
    ASSERT_TRUE(truncate_file(long_file, 2048));
    EXPECT_EQ(fs::file_size(long_file), 2048u);
    // The size is an upper limit: a file of 3 bytes stays as it is and is not padded to 2048, and
    // the call still succeeds.
    ASSERT_TRUE(truncate_file(short_file, 2048));
    EXPECT_EQ(testing::read_text(short_file), "abc");
    const std::string fifo = temp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(truncate_file(fifo, 0));
    const fs::path link = fs::path(temp.path()) / "link";
    fs::create_symlink(long_file, link);
    EXPECT_FALSE(truncate_file(link, 0)) << "a link is not followed";
    // Still 2048 bytes, so the refused call did not cut the link's target either.
    EXPECT_EQ(fs::file_size(long_file), 2048u);
    EXPECT_FALSE(truncate_file(temp.path() + "/missing", 0));
}

} // namespace
} // namespace quillmar::platform
