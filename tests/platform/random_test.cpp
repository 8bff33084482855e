// Random bytes and version 4 UUID texts.
#include "platform/random.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::platform {
namespace {

TEST(Random, UuidTextSetsVersionAndVariantAndKeepsTheOtherBits)
{
    // With every bit set, the forced bits show as the ones cleared: byte 6 goes from ff to 4f and
    // byte 8 from ff to bf.
    std::array<std::uint8_t, 16> ones {};
    ones.fill(0xff);
    EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    std::array<std::uint8_t, 16> counting {};
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i * 0x11);
    // Byte 6 turns from 66 into 46. Byte 8 is 88, whose top two bits are already 10, so it stays.
    EXPECT_EQ(uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(Random, RandomUuidsAreWellFormedAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto uuid = random_uuid_v4();
        ASSERT_THAT(uuid, testing::IsOk());
        // The variant fixes two bits of its digit, which leaves 8, 9, a or b.
        EXPECT_THAT(
            *uuid, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        seen.insert(*uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Random, FillsLargeBuffersCompletely)
{
    std::vector<std::uint8_t> bytes(1 << 20, 0);
    ASSERT_THAT(fill_random_bytes(bytes), testing::IsOk());
    // A megabyte of random bytes holds every byte value; a short fill would leave the zeroed tail.
    EXPECT_NE(std::count(bytes.end() - 4096, bytes.end(), 0), 4096);
    // Each value is expected about 4096 times in 2^20 bytes, so one missing by chance is
    // practically ruled out.
    std::set<std::uint8_t> values(bytes.begin(), bytes.end());
    EXPECT_EQ(values.size(), 256u);
}

} // namespace
} // namespace quillmar::platform
