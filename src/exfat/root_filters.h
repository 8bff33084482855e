// Filters of the items that lie directly in the volume root, by the names read from the root's neighbour
// directory cluster or, without names, by the nearness of a folder to the root directory.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "exfat/entries.h"
#include "exfat/root_neighbour.h"

namespace quillmar::exfat {

/// Whether the item's parent is base_path (component by component).
[[nodiscard]] bool exfat_is_root_child(const ExfatFoundItem& item, std::string_view base_path);

/// Whether names holds the item's ASCII-upper-cased name.
[[nodiscard]] bool exfat_name_listed(const ExfatNameSet& names, std::string_view name);

/// Removes the root-level folders whose upper-cased name is not in names or, when names is empty, whose first
/// cluster lies above bound. Other items stay, in order.
void keep_named_root_folders(
    std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names, std::uint32_t bound);

/// Removes the root-level items, folders and files, whose upper-cased name is not in names. Callers apply it only
/// with names.
void keep_named_root_children(
    std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names);

} // namespace quillmar::exfat
