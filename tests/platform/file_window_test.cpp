// One bounded read from an open regular file: windows, the end of the file, and a position that cannot be set.
#include "platform/file_window.h"

#include <gtest/gtest.h>

#include "platform/file_handle.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

TEST(FileWindow, ReadsOneWindowOfAnOpenFile)
{
    testing::TempDir temp;
    const FileHandle file = FileHandle::open_regular_file(temp.write_text("ten.bin", "0123456789")).value();
    struct Row {
        const char* name;
        std::uint64_t offset;
        std::size_t max_bytes;
        std::string expected;
    };
    // One descriptor for all rows: each window is read from its own offset, whatever was read before.
    const Row rows[] = {
        { "middle", 3, 4, "3456" },
        { "head", 0, 4, "0123" },
        { "short at the end", 8, 4, "89" },
        { "at the end", 10, 4, "" },
        { "past the end", 4096, 4, "" },
        { "no bytes asked", 0, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = read_file_window(file.descriptor(), row.offset, row.max_bytes);
        ASSERT_TRUE(bytes) << describe_file_window_error(bytes.error());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), row.expected);
    }
    const auto beyond = read_file_window(file.descriptor(), std::uint64_t { 1 } << 63, 16);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(describe_file_window_error(beyond.error()), "seek: Invalid argument (os error 22)");
}

} // namespace
} // namespace quillmar::platform
