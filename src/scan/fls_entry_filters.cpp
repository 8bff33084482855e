// Filters over parsed fls listings.
#include "scan/fls_entry_filters.h"

#include <algorithm>
#include <array>

#include "tools/fls_runners.h"
#include "tools/tool_arguments.h"

namespace quillmar::scan {

namespace {

// Narrows parsed fls listings in place and picks out the folders to go down into. The filters
// erase from the caller's vector and keep the order of the rest, so they can be chained, but what
// one drops the next cannot see. Two path forms are in use: the skip list is matched against the
// normalize_rel_path key, while the place in the tree is judged on normalize_fls_path of both
// entry and base.
constexpr std::array<std::string_view, 1> skipped_fragments { "/.qtc_clangd/.cache/" };

} // namespace

std::string fls_entry_key(const tools::FlsEntry& entry)
{
    return tools::normalize_rel_path(entry.path.empty() ? entry.name : entry.path);
}

bool is_skipped_fls_entry(const tools::FlsEntry& entry)
{
    const std::string key = fls_entry_key(entry);
    // The fragment ends in a slash, so a key that stops at "/.qtc_clangd/.cache" does not match,
    // while one that goes on below it does.
    return std::any_of(skipped_fragments.begin(), skipped_fragments.end(),
        [&](std::string_view fragment) { return key.find(fragment) != std::string::npos; });
}

void drop_unusable_fls_entries(std::vector<tools::FlsEntry>& entries)
{
    std::erase_if(entries, [](const tools::FlsEntry& entry) {
        return entry.inode.empty() || entry.inode == "*" || is_skipped_fls_entry(entry);
    });
}

void keep_deleted_fls_entries(std::vector<tools::FlsEntry>& entries)
{
    std::erase_if(entries, [](const tools::FlsEntry& entry) { return !entry.deleted; });
}

void keep_fls_direct_children(std::vector<tools::FlsEntry>& entries, std::string_view base)
{
    const std::string normalised_base = tools::normalize_fls_path(base);
    std::erase_if(entries, [&](const tools::FlsEntry& entry) {
        const std::string path = tools::normalize_fls_path(entry.path.empty() ? entry.name : entry.path);
        return !tools::fls_path_is_under(path, normalised_base);
    });
}

std::vector<FlsFolderItem> fls_subfolder_items(const std::vector<tools::FlsEntry>& entries, std::string_view base)
{
    const std::string normalised_base = tools::normalize_fls_path(base);
    std::vector<FlsFolderItem> items;
    for (const tools::FlsEntry& entry : entries) {
        // A folder without a Sleuth Kit address could not be listed in its turn, so it is left out
        // here.
        if (!entry.is_dir || !tools::is_tsk_inode(entry.inode))
            continue;
        if (auto path = tools::fls_child_path(entry, normalised_base))
            items.push_back({ entry.inode, std::move(*path) });
    }
    return items;
}

} // namespace quillmar::scan
