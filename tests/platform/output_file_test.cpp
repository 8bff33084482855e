/*
 * Checks that an output file is written under a temporary name and takes its final one only on
 * commit. Both tests end the OutputFile's scope before they look at the folder, because the
 * destructor is part of what is tested.
 */
#include "platform/output_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

const std::vector<std::uint8_t> payload { 'd', 'a', 't', 'a' };

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted)
{
    testing::TempDir dir;
    const std::string target = dir.path() + "/out.bin";
    {
        auto file = OutputFile::create_beside(target);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        ASSERT_TRUE(file->write_all(payload).has_value());
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(std::filesystem::exists(file->temporary_path()));
        ASSERT_TRUE(file->commit().has_value());
        EXPECT_EQ(file->bytes_written(), 4u);
    }
    EXPECT_EQ(dir.read_file("out.bin"), payload);
    // One entry means that the temporary name went away with the commit and no second copy is
    // left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OutputFile, DroppedWithoutCommitLeavesNothing)
{
    testing::TempDir dir;
    std::string temporary;
    {
        auto file = OutputFile::create_beside(dir.path() + "/out.bin");
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write_all(payload).has_value());
        // The name is kept outside the scope so that it can be looked up after the object is gone.
        temporary = file->temporary_path();
    }
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_THAT(
        OutputFile::create_beside(dir.path() + "/missing/out.bin"), testing::IsError(core::ErrorCode::NotFound));
}

} // namespace
} // namespace quillmar::platform
