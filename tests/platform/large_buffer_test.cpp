/*
 * Checks the memory that allocate_large_buffer hands out: its zero fill, its alignment and who
 * owns it after moves.
 */
#include "platform/large_buffer.h"

#include <cstdint>
#include <numeric>
#include <span>

#include <gtest/gtest.h>

namespace quillmar::platform {
namespace {

TEST(LargeBuffer, IsZeroFilledWritableAndAlignedForHugePages)
{
    // 5 MiB and 123 bytes is no multiple of 2 MiB, yet size() must give the requested count, not a
    // rounded one.
    const std::size_t bytes = (std::size_t { 5 } << 20) + 123;
    LargeBuffer buffer = allocate_large_buffer(bytes);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (std::size_t { 2 } << 20), 0U);
    const std::span<char> all(buffer.data(), buffer.size());
    EXPECT_EQ(std::accumulate(all.begin(), all.end(), 0), 0);
    all.front() = 'a';
    // Writing the last byte shows that the odd tail is usable too.
    all.back() = 'z';
    EXPECT_EQ(all.back(), 'z');
}

TEST(LargeBuffer, MovesItsOwnershipAndAnEmptyRequestHoldsNothing)
{
    LargeBuffer first = allocate_large_buffer(4096);
    char* const data = first.data();
    LargeBuffer second = std::move(first);
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(first.data(), nullptr);
    // A moved-from buffer may be assigned again.
    first = allocate_large_buffer(4096);
    first = std::move(second); // releases the mapping first held
    EXPECT_EQ(first.data(), data);

    const LargeBuffer empty = allocate_large_buffer(0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0U);
}

} // namespace
} // namespace quillmar::platform
