/*
 * Checks how split_fls_listing groups a flat fls listing by folder. Each test entry is built from
 * a path alone, and the resulting folders are flattened to one line each, so a single comparison
 * covers folder order, entry order and grouping.
 */
#include "scan/exfat_listing_layers.h"

#include <gtest/gtest.h>

namespace quillmar::scan {
namespace {

tools::FlsEntry listed(std::string path, bool is_dir = false)
{
    tools::FlsEntry entry;
    entry.inode = "7";
    entry.name = path.substr(path.find_last_of('/') + 1);
    entry.path = std::move(path);
    entry.is_dir = is_dir;
    entry.deleted = true;
    return entry;
}

std::vector<std::string> layout(const std::vector<FlsListedFolder>& folders)
{
    std::vector<std::string> shown;
    for (const FlsListedFolder& folder : folders) {
        std::string line = "[" + folder.path + "]";
        for (const tools::FlsEntry& entry : folder.entries)
            line += " " + entry.name;
        shown.push_back(line);
    }
    return shown;
}

// fls lists depth first and, with -d, names no live folder; the layers come level by level in the folders' order.
TEST(SplitFlsListing, FoldersLevelByLevelInTheirListedOrder)
{
    const std::vector<tools::FlsEntry> listing { listed("/A/x.txt"), listed("/A/B", true), listed("/A/B/y.txt"),
        listed("/A/B/G/q.txt"), listed("/A/E/w.txt"), listed("/C", true), listed("/C/D/z.txt"), listed("/r.txt") };
    // Starts at a nonzero value, so the check for 0 below passes only if the call itself sets the
    // count.
    std::size_t dropped = 9;
    EXPECT_EQ(layout(split_fls_listing(listing, 64, dropped)),
        (std::vector<std::string> {
            "[] C r.txt", "[A] x.txt B", "[A/B] y.txt", "[A/E] w.txt", "[C/D] z.txt", "[A/B/G] q.txt" }));
    EXPECT_EQ(dropped, 0u);

    EXPECT_EQ(
        layout(split_fls_listing(listing, 1, dropped)), (std::vector<std::string> { "[] C r.txt", "[A] x.txt B" }));
    // With a limit of 1 only the root and /A stay; y.txt, q.txt, w.txt and z.txt lie in deeper
    // folders and are counted.
    EXPECT_EQ(dropped, 4u);
    EXPECT_TRUE(split_fls_listing({}, 64, dropped).empty());
}

} // namespace
} // namespace quillmar::scan
