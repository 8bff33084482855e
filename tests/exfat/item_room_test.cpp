#include "exfat/item_room.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exfat/driver_passes.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

// A file the final selection keeps.
ExfatFoundItem kept(std::uint32_t i)
{
    return test_tools::found_item(fmt::format("X:\\kept{}.txt", i), 100 + i % 300, 10);
}

// What the final selection drops on its own, by i modulo kinds: a deleted file outside the heap, the former set of
// the live file (its cluster and size), and lost data where the live file lies.
ExfatFoundItem dropped(std::uint32_t i, std::uint32_t live_cluster, std::uint32_t kinds = 3)
{
    switch (i % kinds) {
    case 0:
        return test_tools::found_item(fmt::format("X:\\empty{}.txt", i), 0, 10);
    case 1:
        return test_tools::found_item(fmt::format("X:\\old name {}.txt", i), live_cluster, 9);
    default:
        return test_tools::found_item(
            fmt::format("X:\\RECOVER_{:08}.dat", live_cluster), live_cluster, 512, ExfatItemStatus::Lost, false, false);
    }
}

struct RoomFixture {
    RoomFixture()
        : builder({ .cluster_count = 600 })
        , live(builder.add_file(builder.root_cluster(), "live.txt", "live data").first_cluster)
        , fixture(builder)
    {
        walk_root_directory(fixture.state);
    }
    ExfatImageBuilder builder;
    std::uint32_t live;
    test_tools::DeepScanFixture fixture;
};

// Named deleted files listed after 5000 items the final selection would drop all stay under the cap.
TEST(ExfatItemRoom, TheCapCountsOnlyWhatTheSelectionKeeps)
{
    RoomFixture room;
    auto& items = room.fixture.state.items();
    for (std::uint32_t i = 0; i < 5000; ++i)
        items.push_back(dropped(i, room.live, 2)); // named deleted files, as the cap ranks them
    for (std::uint32_t i = 0; i < 10; ++i)
        items.push_back(kept(i));
    cap_deep_scan_items(room.fixture.state);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front().path, "X:\\kept0.txt");

    items.clear();
    for (std::uint32_t i = 0; i < 4990; ++i)
        items.push_back(dropped(i, room.live));
    cap_deep_scan_items(room.fixture.state);
    EXPECT_EQ(items.size(), 4990u); // under the cap nothing is judged
}

TEST(ExfatItemRoom, ALimitIsReachedOnlyByItemsTheSelectionKeeps)
{
    RoomFixture room;
    auto& items = room.fixture.state.items();
    ExfatItemLimit limit(100);
    for (std::uint32_t i = 0; i < 100; ++i)
        items.push_back(dropped(i, room.live));
    EXPECT_FALSE(limit.exceeded(room.fixture.state));
    EXPECT_EQ(items.size(), 100u);

    for (std::uint32_t i = 0; i < 60; ++i)
        items.push_back(kept(i));
    EXPECT_FALSE(limit.exceeded(room.fixture.state));
    EXPECT_EQ(items.size(), 60u);
    for (std::uint32_t i = 100; i < 200; ++i)
        items.push_back(dropped(i, room.live));
    for (std::uint32_t i = 60; i < 100; ++i)
        items.push_back(kept(i));
    EXPECT_FALSE(limit.exceeded(room.fixture.state));
    items.push_back(kept(100));
    EXPECT_TRUE(limit.exceeded(room.fixture.state));
    EXPECT_EQ(items.size(), 101u);
    for (const ExfatFoundItem& item : items)
        EXPECT_TRUE(item.name.starts_with("kept")) << item.path;
}

} // namespace
} // namespace quillmar::exfat
