/*
 * Checks the text key made from a FAT32 cluster number and file size in both directions:
 * formatting, parsing, and a round trip that joins the two.
 */
#include "fat/fat_source_key.h"

#include <gtest/gtest.h>

namespace quillmar::fat {
namespace {

TEST(Fat32SourceKey, FormatsClusterAndSize)
{
    EXPECT_EQ(format_fat32_source_key(1234, 5000), "fat32:1234:5000");
    // FAT data clusters are numbered from 2, so cluster 1 is written as 0, just like cluster 0.
    EXPECT_EQ(format_fat32_source_key(1, 7), "fat32:0:7");
    EXPECT_EQ(format_fat32_source_key(0, 0), "fat32:0:0");
    // Both fields at the maximum of their types must survive, so neither may be narrowed on the
    // way.
    EXPECT_EQ(parse_fat32_source_key(format_fat32_source_key(4294967295u, UINT64_MAX)),
        (Fat32KeyFields { 4294967295u, UINT64_MAX }));
}

TEST(Fat32SourceKey, ParsesOnlyWellFormedKeys)
{
    struct Row {
        const char* key;
        std::optional<Fat32KeyFields> expected;
    };
    // A single plus is accepted, but a sign needs digits after it. 4294967296 is one past 32 bits
    // and 18446744073709551616 one past 64 bits, so both are refused, not wrapped.
    const std::vector<Row> rows {
        { "fat32:1234:5000", Fat32KeyFields { 1234, 5000 } },
        { "fat32:+1234:+5000", Fat32KeyFields { 1234, 5000 } },
        { "fat32:0:99", Fat32KeyFields { 0, 99 } },
        { "fat32:4294967296:1", std::nullopt },
        { "fat32:-1:1", std::nullopt },
        { "fat32:1:-1", std::nullopt },
        { "fat32::5", std::nullopt },
        { "fat32:5:", std::nullopt },
        { "fat32:+:5", std::nullopt },
        { "fat32:1:2:3", std::nullopt },
        { "FAT32:1:2", std::nullopt },
        { "fat32:", std::nullopt },
        { "fat3", std::nullopt },
        { "fat32: 1:2", std::nullopt },
        { "fat32:1:18446744073709551616", std::nullopt },
        { "fat32:++1:2", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(parse_fat32_source_key(row.key), row.expected);
    }
}

} // namespace
} // namespace quillmar::fat
