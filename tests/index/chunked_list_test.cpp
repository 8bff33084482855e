// The chunked list across chunk boundaries.
#include "index/chunked_list.h"

#include <gtest/gtest.h>

namespace quillmar::index {
namespace {

TEST(ChunkedList, KeepsOrderAndAddressesAcrossChunks)
{
    ChunkedList<std::uint64_t> list;
    EXPECT_TRUE(list.empty());
    // Two full chunks and three more elements, so the list must start a third chunk.
    const std::size_t count = 2 * ChunkedList<std::uint64_t>::chunk_size + 3;
    list.push_back(0);
    // Growth must not move elements, since callers may keep pointers to them.
    const std::uint64_t* first = &list[0];
    for (std::uint64_t i = 1; i < count; ++i)
        list.push_back(i * 3);
    EXPECT_EQ(&list[0], first);
    ASSERT_EQ(list.size(), count);
    // The first element of the second chunk; element i holds i * 3.
    EXPECT_EQ(list[ChunkedList<std::uint64_t>::chunk_size], ChunkedList<std::uint64_t>::chunk_size * 3);
    EXPECT_EQ(list.back(), (count - 1) * 3);
    std::uint64_t expected = 0;
    for (const std::uint64_t value : list) {
        ASSERT_EQ(value, expected);
        expected += 3;
    }
    // Whole chunks count, even though the third holds only three elements.
    EXPECT_EQ(list.allocated_bytes(), 3 * ChunkedList<std::uint64_t>::chunk_size * sizeof(std::uint64_t));
}

} // namespace
} // namespace quillmar::index
