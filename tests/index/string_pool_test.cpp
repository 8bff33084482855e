// The string pool: offsets, reuse, reads at odd offsets and the size limit.
#include "index/string_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::index {
namespace {

using testing::IsError;

TEST(StringPool, OffsetsFollowTheBufferAndRepeatsAreStoredOnce)
{
    StringPool pool = new_string_pool();
    EXPECT_EQ(intern_string(pool, ""), 0u);
    EXPECT_EQ(pool.size_bytes(), 1u);
    EXPECT_EQ(intern_string(pool, "abc"), 1u);
    EXPECT_EQ(intern_string(pool, "defgh"), 5u);
    EXPECT_EQ(intern_string(pool, "abc"), 1u);
    EXPECT_EQ(pool.size_bytes(), 11u);
    EXPECT_EQ(pool.find("defgh"), 5u);
    EXPECT_EQ(pool.find("nope"), std::nullopt);
    EXPECT_EQ(pool.size_bytes(), 11u);
}

TEST(StringPool, ReadsBackTextsAndNeverPastTheBuffer)
{
    StringPool pool;
    ASSERT_EQ(intern_string(pool, "folder"), 1u);
    ASSERT_EQ(intern_string(pool, std::string_view("a\0b", 3)), 8u);
    struct Row {
        const char* name;
        std::uint32_t offset;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "offset 0 is none, not the empty text", 0, std::nullopt },
        { "a whole text", 1, "folder" },
        { "the middle of a text gives its rest", 4, "der" },
        { "an embedded NUL ends the text", 8, "a" },
        { "a NUL terminator reads as the empty text", 7, "" },
        { "the end of the buffer", 12, std::nullopt },
        { "far past the end", 0xFFFFFFFF, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pool_string_at(pool, row.offset), row.expected);
    }
    // The text with the embedded NUL is still found whole, distinct from its prefix.
    EXPECT_EQ(intern_string(pool, std::string_view("a\0b", 3)), 8u);
    EXPECT_EQ(intern_string(pool, "a"), 12u);
}

TEST(StringPool, ManyTextsKeepTheirOffsetsAcrossGrowth)
{
    StringPool pool;
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 20000; ++i)
        offsets.push_back(*pool.intern("/C:/Users/someone/file_" + std::to_string(i) + ".txt"));
    for (int i = 0; i < 20000; i += 997) {
        const std::string text = "/C:/Users/someone/file_" + std::to_string(i) + ".txt";
        EXPECT_EQ(pool.find(text), offsets[static_cast<std::size_t>(i)]);
        EXPECT_EQ(pool.string_at(offsets[static_cast<std::size_t>(i)]), text);
    }
    EXPECT_EQ(pool.text_count(), 20000u);
}

TEST(StringPool, InterningAPieceOfItsOwnBufferIsSafe)
{
    StringPool pool;
    const std::uint32_t path = *pool.intern("/C:/Data/photos/a.jpg");
    // Grow until the buffer has to move, each time interning a prefix that views the buffer itself.
    for (int i = 0; i < 5000; ++i) {
        const std::string_view stored = *pool.view_at(path);
        ASSERT_THAT(pool.intern(stored.substr(0, 15)), testing::IsOk());
        ASSERT_THAT(pool.intern("filler " + std::to_string(i)), testing::IsOk());
    }
    EXPECT_EQ(pool.string_at(*pool.find("/C:/Data/photos")), "/C:/Data/photos");
}

TEST(StringPool, TextsAcrossWindowsAndLongerThanAWindowReadBackWhole)
{
    StringPool pool;
    std::vector<std::pair<std::uint32_t, std::string>> stored;
    for (int i = 0; i < 6000; ++i) {
        std::string text(1000 + (i % 7), static_cast<char>('a' + i % 26));
        text += std::to_string(i);
        stored.emplace_back(*pool.intern(text), text);
    }
    const std::string huge(5 << 20, 'h');
    stored.emplace_back(*pool.intern(huge), huge);
    stored.emplace_back(*pool.intern("after the huge text"), "after the huge text");
    for (const auto& [offset, text] : stored) {
        ASSERT_EQ(pool.view_at(offset), text);
        ASSERT_EQ(pool.find(text), offset);
    }
    // Offsets only grow, and the buffer length covers the last text and its NUL.
    EXPECT_LT(stored[5999].first, stored[6000].first);
    EXPECT_EQ(pool.size_bytes(), stored.back().first + stored.back().second.size() + 1);
    // Reading at a window's NUL padding or inside a text gives a defined text, never bytes past the end.
    for (std::uint32_t offset = 1; offset < pool.size_bytes(); offset += 4093)
        EXPECT_TRUE(pool.view_at(offset).has_value());
}

TEST(StringPool, RefusesTextsPastItsLimitAndStaysUsable)
{
    StringPool pool(16);
    ASSERT_EQ(pool.intern("0123456789"), 1u); // bytes 1..11
    EXPECT_THAT(pool.intern("abcde"), IsError(core::ErrorCode::OutOfRange)); // would need 18 bytes
    EXPECT_EQ(pool.size_bytes(), 12u);
    EXPECT_EQ(pool.find("abcde"), std::nullopt);
    EXPECT_EQ(pool.intern("abc"), 12u); // its NUL is the last byte the limit allows
    EXPECT_EQ(pool.intern("0123456789"), 1u);
    EXPECT_THAT(pool.intern("x"), IsError(core::ErrorCode::OutOfRange));
}

} // namespace
} // namespace quillmar::index
