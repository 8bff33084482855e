/*
 * Checks a hash set that stores only positions into a list kept by the caller. The caller passes a
 * hash and a predicate that tells whether the element at a held position is the one sought, so the
 * tests keep the keys themselves.
 */
#include "ntfs/position_set.h"

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(PositionSet, FindsEachPositionByItsHashAndItsElementThroughGrowth)
{
    // Keys collide in groups of 16 hashes, so probes pass over members of other groups and of their own.
    std::vector<std::uint64_t> keys;
    PositionSet set;
    for (std::uint32_t i = 0; i < 30000; ++i) {
        keys.push_back(i);
        // The key is appended before this call, because the predicate reads both elements through
        // the list.
        const auto same = [&](std::uint32_t held) { return keys[held] == keys[i]; };
        EXPECT_FALSE(set.find_or_insert(i / 16, i, same).has_value());
    }
    EXPECT_EQ(set.size(), 30000u);
    for (std::uint32_t i = 0; i < 30000; i += 7) {
        const auto same = [&](std::uint32_t held) { return keys[held] == i; };
        EXPECT_EQ(set.find(i / 16, same), std::optional<std::uint32_t>(i));
        // An equal element is already held, so its position comes back and 99999 is not stored.
        EXPECT_EQ(set.find_or_insert(i / 16, 99999, same), std::optional<std::uint32_t>(i));
    }
    EXPECT_EQ(set.size(), 30000u);
    const auto absent = [&](std::uint32_t held) { return keys[held] == 123456; };
    EXPECT_FALSE(set.find(123456 / 16, absent).has_value());
    EXPECT_FALSE(PositionSet().find(0, absent).has_value());
}

TEST(PositionSet, ReserveKeepsWhatItHolds)
{
    PositionSet set;
    // Accepting any position leaves the hash alone to decide the match.
    const auto any = [](std::uint32_t) { return true; };
    (void)set.find_or_insert(42, 7, any);
    set.reserve(100000);
    EXPECT_EQ(set.find(42, any), std::optional<std::uint32_t>(7));
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
} // namespace quillmar::ntfs
