/*
 * Looks for an older copy of a root directory that was zeroed, on volumes where zeroed_root_volume
 * left copies at root + 3 and root + 5. The cluster search and the name lookup must agree on the
 * same copy.
 */
#include "exfat/root_neighbour.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

TEST(ExfatRootNeighbour, TheClusterWithTheMostDeletedSetsWins)
{
    struct Row {
        const char* name;
        int newer_sets;
        std::uint32_t after_root;
        ExfatNameSet names;
    };
    // Five sets against four pick root + 5; four against four stay at root + 3. The expected names
    // are the winning copy's, in upper case.
    const Row rows[] = {
        { "five sets beat four", 5, 5, { "PHOTOS", "MUSIC", "NOTES.TXT", "REPORT.PDF", "DOCS" } },
        { "equal counts keep the lower", 4, 3, { "PHOTOS", "MUSIC", "NOTES.TXT", "REPORT.PDF" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto builder = test_tools::zeroed_root_volume(row.newer_sets);
        test_tools::BuiltExfatVolume volume(builder);
        std::uint32_t const root = volume.geometry.root_cluster;
        EXPECT_EQ(find_root_neighbour_dir_cluster(volume.geometry, volume.reader, true), root + row.after_root);
        EXPECT_EQ(root_neighbour_names(volume.geometry, volume.reader, true), row.names);
        // With the last argument false the same volume yields neither a cluster nor names.
        EXPECT_FALSE(find_root_neighbour_dir_cluster(volume.geometry, volume.reader, false));
        EXPECT_TRUE(root_neighbour_names(volume.geometry, volume.reader, false).empty());
    }
}

} // namespace
} // namespace quillmar::exfat
