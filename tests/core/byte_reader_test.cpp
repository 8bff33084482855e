/*
 * Checks a reader that walks over a byte span, and the free functions that read at a fixed offset.
 * A successful read moves the position; a failed one returns an error and leaves it where it was.
 * Errors name offsets counted from the base given to the constructor, which sub-readers carry on.
 */
#include "core/byte_reader.h"

#include <array>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::core {
namespace {

using testing::IsError;

// The rising bytes make a wrong order visible in the result; the last two have their high bit set.
constexpr std::array<std::uint8_t, 10> sample { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0x80 };

TEST(ByteReader, ReadsLittleEndianValuesInSequence)
{
    ByteReader reader(sample);
    EXPECT_EQ(*reader.u8(), 0x01);
    EXPECT_EQ(*reader.u16_le(), 0x0302);
    EXPECT_EQ(*reader.u32_le(), 0x07060504u);
    EXPECT_EQ(reader.position(), 7u);
    EXPECT_EQ(reader.remaining(), 3u);
}

TEST(ByteReader, FailedReadLeavesPositionAndReportsAbsoluteOffset)
{
    ByteReader reader(sample, 0x1000);
    ASSERT_TRUE(reader.skip(8).has_value());
    // Two bytes are left and four are asked for. The message gives base plus position, 0x1000 + 8,
    // and the two bytes can still be read afterwards.
    const auto value = reader.u32_le();
    EXPECT_THAT(value, IsError(ErrorCode::Truncated));
    EXPECT_NE(value.error().message.find("0x1008"), std::string::npos) << value.error().message;
    EXPECT_EQ(reader.position(), 8u);
    EXPECT_EQ(*reader.u16_le(), 0x80FF);
    EXPECT_TRUE(reader.at_end());
}

TEST(ByteReader, BlocksAreCheckedOnceAndTheirFieldsReadByOffset)
{
    ByteReader reader(sample, 0x40);
    const auto block = reader.block<6>();
    ASSERT_TRUE(block.has_value());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((field_le<std::uint16_t, 0>(*block)), 0x0201);
    EXPECT_EQ((field_le<std::uint32_t, 2>(*block)), 0x06050403u);
    EXPECT_EQ(reader.position(), 6u);
    const auto past = reader.block<5>();
    ASSERT_THAT(past, IsError(ErrorCode::Truncated));
    // The start is 0x40 + 6 and the end 0x40 + 10, so four bytes are present.
    EXPECT_EQ(past.error().message, "read of 5 bytes at 0x46 runs past end 0x4a (4 present)");
    EXPECT_EQ(reader.position(), 6u);
}

TEST(ByteReader, SignedValuesAreSignExtendedFromTheirWidth)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t expected;
    };
    // The top bit of the given width decides the sign: FE FF FF is 0xFFFFFE, which is -2 in 24
    // bits, while 00 00 01 stays 65536.
    const Row rows[] = {
        { "one byte negative", { 0xFF }, -1 },
        { "one byte positive", { 0x7F }, 127 },
        { "two bytes negative", { 0x00, 0x80 }, -32768 },
        { "three bytes negative", { 0xFE, 0xFF, 0xFF }, -2 },
        { "three bytes positive", { 0x00, 0x00, 0x01 }, 65536 },
        { "eight bytes", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, INT64_MAX },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ByteReader reader(row.bytes);
        EXPECT_EQ(*reader.int_le(row.bytes.size()), row.expected);
    }
}

TEST(ByteReader, RejectsWidthsOutsideOneToEight)
{
    ByteReader reader(sample);
    EXPECT_THAT(reader.uint_le(0), IsError(ErrorCode::InvalidArgument));
    // Ten bytes are present, so nine would fit; the width itself is refused.
    EXPECT_THAT(reader.uint_le(9), IsError(ErrorCode::InvalidArgument));
    EXPECT_EQ(reader.position(), 0u);
}

TEST(ByteReader, SubReaderIsLimitedAndKeepsAbsoluteOffsets)
{
    ByteReader reader(sample, 0x200);
    ASSERT_TRUE(reader.skip(2).has_value());
    // The parent moves past the whole part at once, to 6. The part ends after its four bytes
    // although the parent has more, and the parent's remaining four are too few for the last
    // request.
    auto sub = reader.sub(4);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(reader.position(), 6u);
    EXPECT_EQ(sub->absolute_offset(), 0x202u);
    EXPECT_EQ(*sub->u32_le(), 0x06050403u);
    EXPECT_THAT(sub->u8(), IsError(ErrorCode::Truncated));
    EXPECT_THAT(reader.sub(5), IsError(ErrorCode::Truncated));
}

TEST(ByteReader, SeekAllowsTheEndButNotBeyond)
{
    ByteReader reader(sample);
    EXPECT_TRUE(reader.seek(sample.size()).has_value());
    // The refused seek must leave the position at the end, where the first one put it.
    EXPECT_THAT(reader.seek(sample.size() + 1), IsError(ErrorCode::OutOfRange));
    EXPECT_EQ(reader.position(), sample.size());
}

TEST(FixedOffsetReads, CheckTheWholeFieldAgainstTheSpan)
{
    EXPECT_EQ(*read_u32_le(sample, 6), 0x80FF0807u);
    EXPECT_THAT(read_u32_le(sample, 7), IsError(ErrorCode::Truncated));
    // Adding the eight bytes to this offset would wrap round to 5, which looks as if it were
    // inside the span, so the check must not rely on that sum.
    EXPECT_THAT(read_u64_le(sample, SIZE_MAX - 2), IsError(ErrorCode::Truncated));
    EXPECT_THAT(read_u8(Bytes {}, 0), IsError(ErrorCode::Truncated));
}

} // namespace
} // namespace quillmar::core
