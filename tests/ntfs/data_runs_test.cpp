#include "ntfs/data_runs.h"

#include <gtest/gtest.h>

#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;

TEST(DataRuns, DecodesTable)
{
    struct Row {
        const char* name;
        ByteVector pairs;
        std::vector<DataRun> expected;
    };
    const std::vector<Row> rows {
        { "one run", { 0x31, 0x40, 0x00, 0x01, 0x02, 0x00 }, { { 0, 0x20100, 0x40 } } },
        { "then sparse", { 0x31, 0x40, 0x00, 0x01, 0x02, 0x01, 0x10, 0x00 },
            { { 0, 0x20100, 0x40 }, { 0x40, -1, 16 } } },
        { "negative offset moves back", { 0x11, 0x04, 0x20, 0x11, 0x02, 0xF0, 0x00 },
            { { 0, 0x20, 4 }, { 4, 0x10, 2 } } },
        { "zero length moves lcn only", { 0x11, 0x02, 0x10, 0x10, 0x05, 0x11, 0x01, 0x01, 0x00 },
            { { 0, 0x10, 2 }, { 2, 0x16, 1 } } },
        { "empty", { 0x00 }, {} },
        { "pair cut short ends list", { 0x11, 0x02, 0x10, 0x32, 0x01 }, { { 0, 0x10, 2 } } },
        { "length field of 9 bytes ends list", { 0x11, 0x02, 0x10, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0x00 },
            { { 0, 0x10, 2 } } },
        { "offset field of 9 bytes ends list", { 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00 }, {} },
        { "lcn below zero ends list", { 0x11, 0x02, 0x10, 0x11, 0x01, 0xE0, 0x00 }, { { 0, 0x10, 2 } } },
        { "length with top bit set is not listed", { 0x08, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x11, 1, 2, 0x00 },
            { { 0, 2, 1 } } },
        { "no terminator", { 0x11, 0x02, 0x10 }, { { 0, 0x10, 2 } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_mapping_pairs(row.pairs), row.expected);
    }
}

TEST(DataRuns, RoundTripsBuilderRunsAndCountsClusters)
{
    const ByteVector pairs = testing::encode_runs({ { 100, 8 }, { -1, 4 }, { 20, 3 }, { 0x123456, 1 } });
    const auto runs = decode_mapping_pairs(pairs);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2], (DataRun { 12, 20, 3 }));
    EXPECT_EQ(runs[3], (DataRun { 15, 0x123456, 1 }));
    EXPECT_EQ(run_list_end_vcn(runs), 16u);
    for (std::size_t cut = 0; cut < pairs.size(); ++cut)
        EXPECT_LE(decode_mapping_pairs(core::Bytes(pairs.data(), cut)).size(), 4u);
}

} // namespace
} // namespace quillmar::ntfs
