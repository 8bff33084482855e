#include "exfat/root_filters.h"

#include <gtest/gtest.h>

namespace quillmar::exfat {
namespace {

ExfatFoundItem item_at(std::string path, bool is_dir, std::uint32_t cluster = 200)
{
    ExfatFoundItem item;
    item.name = std::string(path.substr(path.find_last_of('\\') + 1));
    item.path = std::move(path);
    item.is_dir = is_dir;
    item.first_cluster = cluster;
    return item;
}

std::vector<std::string> paths_of(const std::vector<ExfatFoundItem>& items)
{
    std::vector<std::string> out;
    for (const ExfatFoundItem& item : items)
        out.push_back(item.path);
    return out;
}

TEST(ExfatRootFilters, ByNamesOrByNearness)
{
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
        keep_named_root_folders(kept, "X:\\", row.names, 116);
        if (row.children_too)
            keep_named_root_children(kept, "X:\\", row.names);
        EXPECT_EQ(paths_of(kept), row.kept);
    }
}

} // namespace
} // namespace quillmar::exfat
