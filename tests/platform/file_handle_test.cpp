/*
 * Tests positioned reads from files and from memory, and which paths may be opened at all. read_at
 * may return fewer bytes at the end, while read_exact_at turns the same shortage into an error.
 * After restrict_to, size and offsets are those of the window, so later reads depend on that call.
 */
#include "platform/file_handle.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

using core::ErrorCode;
using testing::IsError;

TEST(FileHandle, ReadsPositionedAndShortOnlyAtTheEnd)
{
    testing::TempDir dir;
    std::vector<std::uint8_t> bytes(1000);
    // The values wrap at 256, so the byte at 990 is 990 - 3 * 256 = 222.
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::string path = dir.write_file("image.bin", bytes);

    auto handle = FileHandle::open_read_only(path);
    ASSERT_TRUE(handle.has_value()) << handle.error().message;
    EXPECT_EQ(handle->size_bytes(), 1000u);
    std::array<std::uint8_t, 16> buffer {};
    EXPECT_EQ(*handle->read_at(990, buffer), 10u);
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(990));
    EXPECT_EQ(*handle->read_at(1000, buffer), 0u);
    // Only 5 of the 16 bytes are left at 995, which read_exact_at does not accept.
    EXPECT_THAT(handle->read_exact_at(995, buffer), IsError(ErrorCode::Truncated));

    // From here on offset 0 is byte 100 of the file, and a read at 195 gets 5 bytes because the
    // window ends at 200, though the file goes on.
    ASSERT_TRUE(handle->restrict_to(100, 200).has_value());
    EXPECT_EQ(handle->size_bytes(), 200u);
    EXPECT_EQ(handle->window_start_bytes(), 100u);
    ASSERT_TRUE(handle->read_exact_at(0, buffer).has_value());
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(*handle->read_at(195, buffer), 5u);
    // A second restriction is measured inside the first: 150 + 51 = 201 is one byte more than the
    // window's 200.
    EXPECT_THAT(handle->restrict_to(150, 51), IsError(ErrorCode::OutOfRange));
}

TEST(FileHandle, OpenErrorsAreClassified)
{
    testing::TempDir dir;
    EXPECT_THAT(FileHandle::open_read_only(dir.path() + "/missing"), IsError(ErrorCode::NotFound));
    EXPECT_THAT(FileHandle::open_read_only(dir.path()), IsError(ErrorCode::InvalidArgument));
    // Only a file or a block device holds a volume: a character device reads as endless zeros or not at all.
    EXPECT_THAT(FileHandle::open_read_only("/dev/zero"), IsError(ErrorCode::InvalidArgument));
    EXPECT_THAT(FileHandle::adopt(-1), IsError(ErrorCode::InvalidArgument));
}

TEST(FileHandle, ARegularFileIsOpenedAtItsOwnPlaceOnly)
{
    testing::TempDir dir;
    const std::string file = dir.write_text("a.txt", "abc");
    std::filesystem::create_symlink(file, dir.path() + "/link");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    struct Row {
        std::string path;
        // Empty means that the open must succeed, and then the size is the 3 bytes of "abc".
        std::optional<ErrorCode> refused;
    };
    const Row rows[] = {
        { file, std::nullopt },
        { dir.path() + "/link", ErrorCode::InvalidArgument },
        { dir.path() + "/fifo", ErrorCode::InvalidArgument }, // answered at once, no writer awaited
        { dir.path(), ErrorCode::InvalidArgument },
        { dir.path() + "/missing", ErrorCode::NotFound },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto opened = FileHandle::open_regular_file(row.path);
        if (row.refused)
            EXPECT_THAT(opened, IsError(*row.refused));
        else
            EXPECT_EQ(opened.value().size_bytes(), 3u);
    }
}

TEST(MemoryReader, BehavesLikeAFile)
{
    const std::array<std::uint8_t, 4> bytes { 1, 2, 3, 4 };
    MemoryReader reader(bytes);
    std::array<std::uint8_t, 3> buffer {};
    EXPECT_EQ(*reader.read_at(2, buffer), 2u);
    EXPECT_EQ(buffer[1], 4);
    // An offset past the end reads 0 bytes and is no error, as at the end of a file.
    EXPECT_EQ(*reader.read_at(9, buffer), 0u);
    EXPECT_EQ(*reader.read_vector_at(1, 2), (std::vector<std::uint8_t> { 2, 3 }));
}

} // namespace
} // namespace quillmar::platform
