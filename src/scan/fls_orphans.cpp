// Sorting out fls's orphan folder.
#include "scan/fls_orphans.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "tools/fls_parser.h"

namespace quillmar::scan {

namespace {

// What the entry's path is below the orphan folder ("Sub/deep.bin"), the empty text for the folder itself; none for
// an entry elsewhere.
std::optional<std::string> path_below_orphan_folder(const tools::FlsEntry& entry)
{
    const std::string path = tools::normalize_fls_path(entry.path.empty() ? entry.name : entry.path);
    if (!path.starts_with(fls_orphan_folder))
        return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(fls_orphan_folder.size());
    // The folder itself gives an empty text rather than none, so is_in_fls_orphan_folder counts it
    // as inside.
    if (rest.empty())
        return std::string();
    // A shared beginning is not enough: "$OrphanFiles2/a" is a different folder, and only a '/'
    // here means an entry below.
    if (rest.front() != '/')
        return std::nullopt;
    return std::string(rest.substr(1));
}

bool is_all_digits(std::string_view text)
{
    // all_of is true for an empty range, so without the first test a bare "OrphanFile-" would
    // count as made up.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_in_fls_orphan_folder(const tools::FlsEntry& entry)
{
    return path_below_orphan_folder(entry).has_value();
}

bool is_made_up_fls_name(std::string_view name)
{
    static constexpr std::array<std::string_view, 3> structure_names { "$EMPTY_VOLUME_LABEL", "$ALLOC_BITMAP",
        "$UPCASE_TABLE" };
    constexpr std::string_view orphan_prefix = "OrphanFile-";
    // "OrphanFile-123" is made up, but "OrphanFile-12a.txt" has more than digits after the prefix
    // and is kept as a real name.
    if (name.starts_with(orphan_prefix) && is_all_digits(name.substr(orphan_prefix.size())))
        return true;
    if (name.ends_with(" (Volume Label Entry)"))
        return true;
    return std::find(structure_names.begin(), structure_names.end(), name) != structure_names.end();
}

std::vector<tools::FlsEntry> take_fls_orphans(std::vector<tools::FlsEntry>& entries)
{
    // The addresses are gathered in a pass of their own because an orphan may be listed before the
    // entry that shares its address.
    std::unordered_set<std::string> listed_elsewhere;
    for (const tools::FlsEntry& entry : entries) {
        if (!is_in_fls_orphan_folder(entry))
            listed_elsewhere.insert(entry.inode);
    }
    std::vector<tools::FlsEntry> volume_entries;
    std::vector<tools::FlsEntry> kept;
    for (tools::FlsEntry& entry : entries) {
        const auto below = path_below_orphan_folder(entry);
        if (!below) {
            volume_entries.push_back(std::move(entry));
            continue;
        }
        // The empty-path test drops the orphan folder itself; a file whose size fls did not give
        // counts as having no data.
        const bool is_deleted_file_with_data = !below->empty() && !entry.is_dir && entry.deleted
            && !is_made_up_fls_name(entry.name) && entry.size.value_or(0) > 0;
        // Orphans rejected here go into neither list, so they vanish from the listing too. Two
        // orphans sharing an address are both kept, as only entries outside the folder are
        // compared.
        if (!is_deleted_file_with_data || listed_elsewhere.contains(entry.inode))
            continue;
        entry.path = "/" + *below;
        kept.push_back(std::move(entry));
    }
    entries = std::move(volume_entries);
    return kept;
}

} // namespace quillmar::scan
