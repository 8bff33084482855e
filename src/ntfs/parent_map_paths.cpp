// Parent-chain walks and lost-folder paths.
#include "ntfs/parent_map_paths.h"

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "ntfs/scope_path.h"

namespace quillmar::ntfs {

namespace {

std::string join_reversed(std::string_view root, const std::vector<std::string>& leaf_first)
{
    std::string path(root);
    for (auto it = leaf_first.rbegin(); it != leaf_first.rend(); ++it)
        path = core::path_join(path, *it);
    return path;
}

bool mentions_lost_folder(std::string_view path)
{
    return core::utf8_lossy(path).find(lost_folder_name) != std::string::npos;
}

} // namespace

std::vector<std::string> reverse_components(const std::vector<std::string>& leaf_first)
{
    return { leaf_first.rbegin(), leaf_first.rend() };
}

std::optional<std::string> build_path_from_parent_map(const RecordNameEntry& entry, std::string_view root,
    std::uint64_t anchor, const DirectoryMap& directories, bool relaxed)
{
    auto own = core::safe_path_component(entry.name);
    if (!own)
        return std::nullopt;
    std::uint64_t current = frn_of(entry.parent);
    std::uint64_t const target = frn_of(anchor);
    if (current == target)
        return core::path_join(root, *own);
    std::vector<std::string> names { std::move(*own) };
    for (std::size_t lookups = 0;; ++lookups) {
        if (lookups >= parent_walk_limit)
            return std::nullopt;
        if (current == target)
            return join_reversed(root, names);
        const auto found = directories.find(current);
        if (found == directories.end()) {
            if (relaxed && names.size() >= 2)
                return join_reversed(root, names);
            return std::nullopt;
        }
        auto component = core::safe_path_component(found->second.name);
        if (!component)
            return std::nullopt;
        names.push_back(std::move(*component));
        current = frn_of(found->second.parent_frn);
    }
}

std::optional<DeletedEntry> lost_folder_path(const RecordNameEntry& entry, std::uint64_t record_number,
    std::string_view root, std::uint64_t anchor, const DirectoryMap& directories, bool relaxed)
{
    std::optional<std::string> path = build_path_from_parent_map(entry, root, anchor, directories, relaxed);
    if (!path) {
        if (!relaxed)
            return std::nullopt;
        const auto own = core::safe_path_component(entry.name);
        if (!own)
            return std::nullopt;
        std::string const folder = core::path_join(root, lost_folder_name);
        path = core::path_join(core::path_join(folder, fmt::format("{:016x}", frn_of(entry.parent))), *own);
    }
    if (relaxed && mentions_lost_folder(*path)) {
        auto again = build_path_from_parent_map(entry, root, anchor, directories, true);
        if (again && !mentions_lost_folder(*again))
            path = std::move(again);
    }
    if (!path_is_under(*path, root))
        return std::nullopt;
    DeletedEntry result;
    if (entry.time != 0)
        result.time = entry.time;
    result.path = std::move(*path);
    result.frn = record_number;
    result.size = entry.size;
    result.parent_frn = entry.parent;
    return result;
}

void place_orphans_in_lost_folder(
    std::vector<DeletedEntry>& entries, std::string_view root, std::uint64_t anchor, const DirectoryMap& directories)
{
    for (DeletedEntry& entry : entries) {
        if (!mentions_lost_folder(entry.path))
            continue;
        std::string_view const name = core::path_file_name(entry.path);
        if (name.empty() || !core::is_valid_utf8(name))
            continue;
        const RecordNameEntry walk { std::string(name), entry.parent_frn, 0, 0 };
        auto path = build_path_from_parent_map(walk, root, anchor, directories, true);
        if (path && !mentions_lost_folder(*path))
            entry.path = std::move(*path);
    }
}

} // namespace quillmar::ntfs
