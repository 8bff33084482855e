/*
 * Checks the small rules the deep scan rests on: deadlines from a budget, the progress fraction,
 * the limit on the number of items, the test for zeros and the count of named deleted files. Most
 * are tables of inputs around a limit with the result worked out beforehand. Items carry their
 * input position as first cluster, which lets the tests see that the order survives.
 */
#include "exfat/deep_scan_state.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

using std::chrono::seconds;

TEST(ExfatDeepScanState, DeadlinesFollowTheBudget)
{
    struct Row {
        const char* name;
        std::chrono::nanoseconds budget;
        seconds final_after;
        seconds main_after;
        seconds rebuild_after;
        double total_seconds;
    };
    // A budget below one second, even a negative one, counts as one second. Up to 120 s the main
    // deadline equals the final one; at 180 s it comes earlier, after 120 s. The rebuild gets 60 %
    // of the main time: 0.6 * 120 = 72 s in both of those rows.
    const Row rows[] = {
        { "none", seconds(0), seconds(1), seconds(1), seconds(0), 1.0 },
        { "one second", seconds(1), seconds(1), seconds(1), seconds(0), 1.0 },
        { "hundred", seconds(100), seconds(100), seconds(100), seconds(60), 100.0 },
        { "hundred twenty", seconds(120), seconds(120), seconds(120), seconds(72), 120.0 },
        { "hundred eighty", seconds(180), seconds(180), seconds(120), seconds(72), 180.0 },
        { "negative", seconds(-5), seconds(1), seconds(1), seconds(0), 1.0 },
    };
    // A start other than zero shows a deadline that was computed from the budget alone.
    const ExfatTimePoint start { std::chrono::hours(3) };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto deadlines = ExfatDeepDeadlines::from_budget(start, row.budget);
        EXPECT_EQ(deadlines.final_deadline - start, row.final_after);
        EXPECT_EQ(deadlines.main_deadline - start, row.main_after);
        // The cast cuts to whole seconds, so the 600 ms of the one-second rows show as 0 in the
        // table.
        EXPECT_EQ(std::chrono::duration_cast<seconds>(deadlines.rebuild_deadline() - start), row.rebuild_after);
        EXPECT_DOUBLE_EQ(deadlines.total_seconds, row.total_seconds);
    }
    // One second gives 600 ms for the rebuild, not a truncated 0.
    EXPECT_EQ(
        ExfatDeepDeadlines::from_budget(start, seconds(1)).rebuild_deadline() - start, std::chrono::milliseconds(600));
}

TEST(ExfatDeepScanState, BudgetsBeyondTheClockSaturate)
{
    const ExfatTimePoint start { std::chrono::hours(3) };
    // Three hours plus the largest duration does not fit the clock's 64 bits. The final deadline
    // must stop at the maximum, since a wrapped sum would lie in the past and end the scan at
    // once.
    const auto deadlines = ExfatDeepDeadlines::from_budget(start, std::chrono::nanoseconds::max());
    EXPECT_EQ(deadlines.final_deadline, ExfatTimePoint::max());
    EXPECT_GT(deadlines.main_deadline, start);
    EXPECT_GT(deadlines.rebuild_deadline(), start);
    EXPECT_LT(deadlines.rebuild_deadline(), deadlines.main_deadline);
}

TEST(ExfatDeepScanState, ProgressRule)
{
    struct Row {
        const char* name;
        double value;
        double elapsed;
        double total;
        double fraction;
    };
    // The scan owns the range from 0.82 up, 0.06 wide. The larger of the given value, held between
    // 0 and 0.98, and the elapsed share times 0.88 moves it: 30 of 60 s gives 0.5 * 0.88 = 0.44,
    // which beats 0.06. The elapsed share is held at 0.98 too.
    const Row rows[] = {
        { "a floor at the start", 0.06, 0.0, 60.0, 0.8236 },
        { "the ceiling", 0.98, 0.0, 60.0, 0.8788 },
        { "above the ceiling", 1.0, 0.0, 60.0, 0.8788 },
        { "time ahead of the floor", 0.06, 30.0, 60.0, 0.82 + 0.06 * 0.44 },
        { "time past the budget", 0.0, 600.0, 60.0, 0.82 + 0.06 * 0.98 * 0.88 },
        { "a negative value", -1.0, 0.0, 60.0, 0.82 },
        { "a value that is not a number", std::nan(""), 0.0, 60.0, 0.82 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(deep_scan_fraction(row.value, row.elapsed, row.total), row.fraction, 1e-12);
    }
}

ExfatFoundItem item_with(ExfatItemStatus status, std::uint32_t cluster)
{
    ExfatFoundItem item;
    item.status = status;
    item.first_cluster = cluster;
    return item;
}

TEST(ExfatDeepScanState, ItemCap)
{
    struct Row {
        const char* name;
        std::size_t del;
        std::size_t other;
        std::size_t kept;
        bool others_kept;
    };
    const Row rows[] = {
        { "5000 items stay", 4990, 10, 5000, true },
        { "5001 items lose the ten that are not del", 4991, 10, 4991, false },
        { "6000 del items keep the first 5000", 6000, 0, 5000, false },
        { "others dropped before the cut", 5500, 500, 5000, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ExfatFoundItem> items;
        for (std::size_t i = 0; i < row.del + row.other; ++i) {
            // The others take the odd positions until their number is used up, so they are mixed
            // with the deleted items and a plain cut at the end could not remove them.
            const bool other = i % 2 == 1 && i / 2 < row.other;
            items.push_back(
                item_with(other ? ExfatItemStatus::Lost : ExfatItemStatus::Del, static_cast<std::uint32_t>(i)));
        }
        // Up to 5000 items nothing changes. Above that the items that are not Del go first, and
        // the cut to 5000 follows if there are still too many: 5500 + 500 becomes 5500, then 5000.
        cap_exfat_items(items);
        ASSERT_EQ(items.size(), row.kept);
        const bool any_other = std::any_of(
            items.begin(), items.end(), [](const ExfatFoundItem& item) { return item.status != ExfatItemStatus::Del; });
        EXPECT_EQ(any_other, row.others_kept && row.other > 0);
        // The first cluster is the input position, so a sorted list means that the kept items did
        // not change places.
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
            [](const ExfatFoundItem& a, const ExfatFoundItem& b) { return a.first_cluster < b.first_cluster; }));
    }
}

// Over the cap, named deleted files stay before deleted files without a name of their own, and those before folders.
TEST(ExfatDeepScanState, TheCapKeepsNamedDeletedFilesFirst)
{
    std::vector<ExfatFoundItem> items;
    // 5300 / 53 = 100 rounds give 100 folders and 100 nameless files, leaving 5100 named files.
    // These alone exceed the cap, so no folder or nameless file may remain, and 100 named files go
    // as well.
    for (std::uint32_t i = 0; i < 5300; ++i) {
        ExfatFoundItem item = item_with(ExfatItemStatus::Del, i);
        item.is_dir = i % 53 == 0; // 100 folders
        item.named = i % 53 != 1; // 100 files with a made-up name
        item.nameless = !item.named;
        items.push_back(item);
    }
    cap_exfat_items(items);
    ASSERT_EQ(items.size(), 5000u);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const ExfatFoundItem& item) { return item.is_dir; }), 0);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const ExfatFoundItem& item) { return item.nameless; }), 0);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
        [](const ExfatFoundItem& a, const ExfatFoundItem& b) { return a.first_cluster < b.first_cluster; }));
}

TEST(ExfatDeepScanState, AllZeroBuffers)
{
    // An empty buffer counts as zero, so callers that need data must check the length themselves.
    EXPECT_TRUE(buffer_is_all_zero({}));
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_TRUE(buffer_is_all_zero(zeros));
    std::vector<std::uint8_t> last(4096, 0);
    // The one set byte is the very last, which a check that stops early or skips a short rest
    // would miss.
    last.back() = 1;
    EXPECT_FALSE(buffer_is_all_zero(last));
}

TEST(ExfatDeepScanState, NamedDeletedCountsOnlyNamedDelItems)
{
    // The first item keeps its default status and is the one counted. The others each fail one
    // condition: the second by its status, the third by not being named, the fourth by being
    // marked nameless although named is set.
    std::vector<ExfatFoundItem> items(4);
    items[0].named = true;
    items[0].nameless = false;
    items[1].named = true;
    items[1].nameless = false;
    items[1].status = ExfatItemStatus::Coil;
    items[2].named = false;
    items[3].named = true;
    items[3].nameless = true;
    EXPECT_EQ(named_deleted_count(items), 1u);
}

} // namespace
} // namespace quillmar::exfat
