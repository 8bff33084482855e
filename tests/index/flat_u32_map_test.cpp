// The flat integer map against a standard map, through growth and backward-shift deletion.
#include "index/flat_u32_map.h"

#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

namespace quillmar::index {
namespace {

TEST(FlatU32Map, AgreesWithAStandardMapThroughInsertsOverwritesAndErases)
{
    FlatU32Map map;
    std::unordered_map<std::uint32_t, std::uint32_t> expected;
    std::mt19937 random(7);
    // Keys from a small range collide in probe runs, so erasing exercises the shifting of later members.
    std::uniform_int_distribution<std::uint32_t> key(0, 6000);
    for (int step = 0; step < 60000; ++step) {
        const std::uint32_t k = key(random);
        if (step % 3 == 2) {
            EXPECT_EQ(map.erase(k), expected.erase(k) == 1);
        } else {
            map.insert_or_assign(k, static_cast<std::uint32_t>(step));
            expected[k] = static_cast<std::uint32_t>(step);
        }
    }
    ASSERT_EQ(map.size(), expected.size());
    for (std::uint32_t k = 0; k <= 6000; ++k) {
        const auto found = expected.find(k);
        ASSERT_EQ(map.find(k), found == expected.end() ? std::nullopt : std::optional(found->second)) << k;
    }
    std::size_t visited = 0;
    map.for_each([&](std::uint32_t k, std::uint32_t value) {
        EXPECT_EQ(expected.at(k), value);
        ++visited;
    });
    EXPECT_EQ(visited, expected.size());
}

} // namespace
} // namespace quillmar::index
