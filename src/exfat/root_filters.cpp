// Root-level item filters of the exFAT deep scan.
#include "exfat/root_filters.h"

#include "core/windows_path.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

bool exfat_is_root_child(const ExfatFoundItem& item, std::string_view base_path)
{
    return exfat_path_is_child_of(item.path, base_path);
}

bool exfat_name_listed(const ExfatNameSet& names, std::string_view name)
{
    // Only the looked-up name is folded, so the set must hold its names in upper case: "Docs" is
    // searched for as "DOCS".
    return names.contains(core::ascii_to_upper(name));
}

void keep_named_root_folders(
    std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names, std::uint32_t bound)
{
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        if (!item.is_dir || !exfat_is_root_child(item, base_path))
            return false;
        // Without names the cluster decides, and the bound itself still passes: with bound 100, a
        // folder at 100 stays and one at 101 goes. With names, bound is ignored.
        return names.empty() ? item.first_cluster > bound : !exfat_name_listed(names, item.name);
    });
}

// Files are tested as well as folders, and an empty set has no fallback here: it removes every
// root child. Deeper items stay, even below a removed folder.
void keep_named_root_children(std::vector<ExfatFoundItem>& items, std::string_view base_path, const ExfatNameSet& names)
{
    std::erase_if(items, [&](const ExfatFoundItem& item) {
        return exfat_is_root_child(item, base_path) && !exfat_name_listed(names, item.name);
    });
}

} // namespace quillmar::exfat
