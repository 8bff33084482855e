// One bounded read from a regular file: windows, the end of the file, and what is refused at once.
#include "platform/file_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

TEST(FileWindow, ReadsOneWindowOfARegularFile)
{
    testing::TempDir temp;
    const std::string path = temp.write_text("ten.bin", "0123456789");
    struct Row {
        const char* name;
        std::uint64_t offset;
        std::size_t max_bytes;
        std::string expected;
    };
    const Row rows[] = {
        { "head", 0, 4, "0123" },
        { "middle", 3, 4, "3456" },
        { "short at the end", 8, 4, "89" },
        { "at the end", 10, 4, "" },
        { "past the end", 4096, 4, "" },
        { "no bytes asked", 0, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = read_file_window(path, row.offset, row.max_bytes);
        ASSERT_TRUE(bytes) << describe_file_window_error(bytes.error());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), row.expected);
    }
}

TEST(FileWindow, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    testing::TempDir temp;
    const std::string fifo = temp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = temp.write_text("f", "x");
    struct Row {
        const char* name;
        std::string path;
        std::uint64_t offset;
        std::string text;
    };
    const Row rows[] = {
        { "a FIFO without a writer", fifo, 0, "open: not a regular file" },
        { "a folder", temp.path(), 0, "open: not a regular file" },
        { "a missing file", temp.path() + "/missing", 0, "open: No such file or directory (os error 2)" },
        { "a position beyond 2^63 - 1", file, std::uint64_t { 1 } << 63, "seek: Invalid argument (os error 22)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = read_file_window(row.path, row.offset, 16);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(describe_file_window_error(bytes.error()), row.text);
    }
}

} // namespace
} // namespace quillmar::platform
