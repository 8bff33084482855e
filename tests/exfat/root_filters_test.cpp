/*
 * Runs the root filters over one list of eleven items and compares the surviving paths, in their
 * original order, with what each row expects. A row applies keep_named_root_folders first and,
 * when it asks for it, keep_named_root_children to what that left, so the second filter is tested
 * only on the first one's result.
 */
#include "exfat/root_filters.h"

#include <gtest/gtest.h>

#include "test_tools.h"

namespace quillmar::exfat {
namespace {

ExfatFoundItem item_at(std::string path, bool is_dir, std::uint32_t cluster = 200)
{
    return test_tools::found_item(std::move(path), cluster, 0, ExfatItemStatus::Del, is_dir);
}

TEST(ExfatRootFilters, ByNamesOrByNearness)
{
    // The two lower-case folders part ways: X:\photos matches PHOTOS, but X:\ärger does not match
    // ÄRGER, while X:\Ärger does. Matching folds ASCII letters only.
    const std::vector<ExfatFoundItem> items { item_at("X:\\Photos", true), item_at("X:\\photos", true),
        item_at("X:\\Misc", true), item_at("X:\\Photos\\a.jpg", false), item_at("X:\\readme.txt", false),
        item_at("X:\\Near", true, 116), item_at("X:\\Far", true, 117), item_at("X:\\", true, 1000),
        item_at("X:\\Ärger", true), item_at("X:\\ÄRGER", true), item_at("X:\\ärger", true) };
    struct Row {
        const char* name;
        ExfatNameSet names;
        bool children_too;
        std::vector<std::string> kept;
    };
    const Row rows[] = {
        { "folders by name", { "PHOTOS", "ÄRGER" }, false,
            { "X:\\Photos", "X:\\photos", "X:\\Photos\\a.jpg", "X:\\readme.txt", "X:\\", "X:\\Ärger", "X:\\ÄRGER" } },
        { "every root child by name", { "PHOTOS", "ÄRGER" }, true,
            { "X:\\Photos", "X:\\photos", "X:\\Photos\\a.jpg", "X:\\", "X:\\Ärger", "X:\\ÄRGER" } },
        { "without names, folders near the root", {}, false,
            { "X:\\Photos\\a.jpg", "X:\\readme.txt", "X:\\Near", "X:\\" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto kept = items;
        // Without names, the root folder at cluster 116 stays while those at 117 and 200 go; the
        // root item stays even at cluster 1000.
        keep_named_root_folders(kept, "X:\\", row.names, 116);
        if (row.children_too)
            keep_named_root_children(kept, "X:\\", row.names);
        EXPECT_EQ(test_tools::item_paths(kept), row.kept);
    }
}

} // namespace
} // namespace quillmar::exfat
