// exFAT items in the tree.
#include "scan/exfat_item_place.h"

#include <fmt/format.h>

#include "index/path_forms.h"
#include "index/volume_paths.h"

namespace quillmar::scan {

std::string exfat_source_key(const exfat::ExfatFoundItem& item)
{
    if (item.first_cluster < 2)
        return fmt::format("exfat:0:{}", item.size);
    const std::string_view chain = item.no_fat_chain ? "nc" : "fat";
    // The valid length follows the size only where it says something (below the size), so that every other key
    // keeps the form older versions wrote and read.
    if (item.valid_size && *item.valid_size < item.size)
        return fmt::format("exfat:{}:{}:{}:{}:{}", chain, item.first_cluster, item.offset, item.size, *item.valid_size);
    if (item.offset != 0)
        return fmt::format("exfat:{}:{}:{}:{}", chain, item.first_cluster, item.offset, item.size);
    return fmt::format("exfat:{}:{}:{}", chain, item.first_cluster, item.size);
}

std::string exfat_item_tree_path(const exfat::ExfatFoundItem& item, char letter, bool deep)
{
    const std::string volume_path = index::map_lost_files_path(item.path, fmt::format("{}:\\", letter));
    if (!deep)
        return index::tree_path_from_windows(volume_path);
    // What no deleted directory entry named (broken, lost and rebuilt chains) is shown apart from what one did.
    if (item.status != exfat::ExfatItemStatus::Del)
        return index::extra_found_path(volume_path);
    return index::lost_files_path(volume_path, item.nameless);
}

} // namespace quillmar::scan
