/*
 * Runs for_each_slice with callbacks that count what they are given, so that a gap, an overlap or
 * a wrong number of slices shows up. A second test throws from one slice and checks both that the
 * exception reaches the caller and that the other slices have finished by then.
 */
#include "ntfs/parallel_slices.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace quillmar::ntfs {
namespace {

TEST(ForEachSlice, CoversEveryElementOnceInConsecutiveSlices)
{
    struct Row {
        std::size_t count;
        std::uint64_t workers;
        std::size_t smallest_parallel;
        std::size_t slices;
    };
    // The last column is the number of callback calls: none for an empty list, and one for 10
    // elements when a parallel run needs 100, despite the 8 workers.
    const Row rows[] = {
        { 0, 8, 1, 0 },
        { 10, 1, 1, 1 },
        { 10, 8, 100, 1 },
        { 10, 4, 1, 4 },
        { 100000, 8, smallest_parallel_list, 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " by " << row.workers);
        std::vector<std::atomic<int>> visits(row.count);
        std::atomic<std::size_t> slices { 0 };
        for_each_slice(
            row.count, row.workers,
            [&](std::size_t begin, std::size_t end) {
                ++slices;
                for (std::size_t i = begin; i < end; ++i)
                    ++visits[i];
            },
            row.smallest_parallel);
        EXPECT_EQ(slices.load(), row.slices);
        for (std::size_t i = 0; i < row.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << i;
    }
}

TEST(ForEachSlice, AFailingSliceFailsTheCallAfterTheOthersEnd)
{
    std::atomic<int> finished { 0 };
    const auto work = [&](std::size_t begin, std::size_t) {
        if (begin == 0)
            throw std::runtime_error("slice broke");
        ++finished;
    };
    EXPECT_THROW(for_each_slice(8, 4, work, 1), std::runtime_error);
    // Of the four slices, only the one beginning at 0 throws before the increment.
    EXPECT_EQ(finished.load(), 3);
}

} // namespace
} // namespace quillmar::ntfs
