/*
 * Pins down the path arithmetic used on volume trees: splitting into components, comparing,
 * testing for a direct child, and moving a path from one folder to another. Slash style, doubled
 * separators and trailing ones do not matter, but letter case does.
 */
#include "exfat/tree_paths.h"

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

TEST(ExfatTreePaths, ComponentsEqualityAndChildren)
{
    EXPECT_EQ(exfat_path_components("X:\\A\\b.txt"), (std::vector<std::string_view> { "X:", "\\", "A", "b.txt" }));
    EXPECT_EQ(exfat_path_depth("X:\\"), 2u);
    EXPECT_TRUE(exfat_paths_equal("X:\\A\\", "X:/A"));
    EXPECT_FALSE(exfat_paths_equal("X:\\A", "X:\\a"));
    EXPECT_TRUE(exfat_path_is_child_of("X:\\A\\b", "X:\\A"));
    EXPECT_TRUE(exfat_path_is_child_of("X:\\b", "X:\\"));
    // The root is not its own child, and a grandchild does not count as a child.
    EXPECT_FALSE(exfat_path_is_child_of("X:\\", "X:\\"));
    EXPECT_FALSE(exfat_path_is_child_of("X:\\A\\B\\c", "X:\\A"));
}

TEST(ExfatTreePaths, Rebasing)
{
    struct Row {
        const char* path;
        const char* from;
        const char* to;
        std::optional<std::string> rebased;
    };
    // Prefixes are matched by whole components: X:\AB does not lie below X:\A although the text
    // begins alike. A path equal to the old base becomes the new base itself.
    const Row rows[] = {
        { "X:\\A\\f.txt", "X:\\A", "X:\\B\\A", "X:\\B\\A\\f.txt" },
        { "X:\\A\\C\\g.txt", "X:\\A", "X:\\B\\A", "X:\\B\\A\\C\\g.txt" },
        { "X:\\A", "X:\\A", "X:\\B\\A", "X:\\B\\A" },
        { "X:\\AB\\f.txt", "X:\\A", "X:\\B", std::nullopt },
        { "X:\\a\\f.txt", "X:\\A", "X:\\B", std::nullopt },
        { "X:/A//f.txt", "X:\\A\\", "X:\\", "X:\\f.txt" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(exfat_rebased_path(row.path, row.from, row.to), row.rebased);
    }
    // A colon inside a name is replaced by an underscore, while ".." gives no path at all.
    EXPECT_EQ(exfat_child_path("X:\\A", "a:b"), "X:\\A\\a_b");
    EXPECT_FALSE(exfat_child_path("X:\\A", ".."));
}

} // namespace
} // namespace quillmar::exfat
