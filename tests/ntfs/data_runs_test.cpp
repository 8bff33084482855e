/*
 * Tests decoding of NTFS mapping pairs into runs of first VCN, first LCN and cluster count. A
 * small helper keeps both the runs and the outcome, because a damaged pair ends the list with an
 * error but leaves the runs before it in place. Hand-written byte rows cover single rules, and a
 * list encoded by the test builder checks the way back.
 */
#include "ntfs/data_runs.h"

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs_builders.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsError;
using quillmar::testing::IsOk;
using testing::ByteVector;

// The runs decoded from pairs and the outcome: the runs before a damaged pair are kept beside its error.
struct Decoded {
    std::vector<DataRun> runs;
    core::Result<void> outcome;
};

Decoded decode(core::Bytes pairs)
{
    Decoded decoded;
    decoded.outcome = decode_mapping_pairs(core::ByteReader(pairs), decoded.runs);
    return decoded;
}

TEST(DataRuns, DecodesTable)
{
    struct Row {
        const char* name;
        ByteVector pairs;
        std::vector<DataRun> expected;
        std::optional<core::ErrorCode> failure;
    };
    // In a pair's header the low half gives the width of the length and the high half that of the
    // offset: 0x31 takes length 0x40, then offset 0x020100. Offsets are signed and relative to the
    // last LCN, so 0xF0 after 0x20 gives 0x10. A pair with no offset field is sparse, shown as LCN
    // -1.
    const std::vector<Row> rows {
        { "one run", { 0x31, 0x40, 0x00, 0x01, 0x02, 0x00 }, { { 0, 0x20100, 0x40 } }, std::nullopt },
        { "then sparse", { 0x31, 0x40, 0x00, 0x01, 0x02, 0x01, 0x10, 0x00 }, { { 0, 0x20100, 0x40 }, { 0x40, -1, 16 } },
            std::nullopt },
        { "negative offset moves back", { 0x11, 0x04, 0x20, 0x11, 0x02, 0xF0, 0x00 },
            { { 0, 0x20, 4 }, { 4, 0x10, 2 } }, std::nullopt },
        { "zero length moves lcn only", { 0x11, 0x02, 0x10, 0x10, 0x05, 0x11, 0x01, 0x01, 0x00 },
            { { 0, 0x10, 2 }, { 2, 0x16, 1 } }, std::nullopt },
        { "empty", { 0x00 }, {}, std::nullopt },
        { "pair cut short ends list", { 0x11, 0x02, 0x10, 0x32, 0x01 }, { { 0, 0x10, 2 } },
            core::ErrorCode::Truncated },
        { "length field of 9 bytes ends list", { 0x11, 0x02, 0x10, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0x00 },
            { { 0, 0x10, 2 } }, core::ErrorCode::Corrupt },
        { "offset field of 9 bytes ends list", { 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00 }, {},
            core::ErrorCode::Corrupt },
        { "lcn below zero ends list", { 0x11, 0x02, 0x10, 0x11, 0x01, 0xE0, 0x00 }, { { 0, 0x10, 2 } },
            core::ErrorCode::OutOfRange },
        { "length with top bit set is not listed", { 0x08, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x11, 1, 2, 0x00 },
            { { 0, 2, 1 } }, std::nullopt },
        { "no terminator", { 0x11, 0x02, 0x10 }, { { 0, 0x10, 2 } }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Decoded decoded = decode(row.pairs);
        // Checked for failing rows too, since the runs before the damage must survive.
        EXPECT_EQ(decoded.runs, row.expected);
        if (row.failure)
            EXPECT_THAT(decoded.outcome, IsError(*row.failure));
        else
            EXPECT_THAT(decoded.outcome, IsOk());
    }
}

TEST(DataRuns, RoundTripsBuilderRunsAndCountsClusters)
{
    const ByteVector pairs = testing::encode_runs({ { 100, 8 }, { -1, 4 }, { 20, 3 }, { 0x123456, 1 } });
    const auto runs = decode(pairs).runs;
    ASSERT_EQ(runs.size(), 4u);
    // The VCN adds up the lengths before it, sparse run included: 8 + 4 = 12. The LCN of 20 is
    // reached by a negative step from 100, as the sparse run does not move it.
    EXPECT_EQ(runs[2], (DataRun { 12, 20, 3 }));
    EXPECT_EQ(runs[3], (DataRun { 15, 0x123456, 1 }));
    EXPECT_EQ(run_list_end_vcn(runs), 16u);
    // Any shorter prefix must decode without inventing runs.
    for (std::size_t cut = 0; cut < pairs.size(); ++cut)
        EXPECT_LE(decode(core::Bytes(pairs.data(), cut)).runs.size(), 4u);
}

} // namespace
} // namespace quillmar::ntfs
