// Parent-chain walks and lost-folder paths.
#include "ntfs/parent_map_paths.h"

#include <array>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "ntfs/scope_path.h"

namespace quillmar::ntfs {

bool contains_lost_folder_name(std::string_view text)
{
    // The lossy text holds the name exactly when the bytes do: the name is ASCII, and the lossy text keeps every
    // ASCII byte and puts only non-ASCII bytes in place of what it replaces.
    return text.find(lost_folder_name) != std::string_view::npos;
}

std::vector<std::string> reverse_components(const std::vector<std::string>& leaf_first)
{
    return { leaf_first.rbegin(), leaf_first.rend() };
}

std::optional<std::string> build_path_from_parent_map(const RecordNameEntry& entry, std::string_view root,
    std::uint64_t anchor, const DirectoryMap& directories, bool relaxed)
{
    // The directory names met, leaf first; the walk stops before it could hold more.
    std::array<std::string_view, parent_walk_limit> chain;
    // The number of names in chain. They are views into directories, which must not change during
    // the walk.
    std::size_t depth = 0;
    // root, the chain topmost first and the own name, each joined as core::path_join would.
    const auto assemble = [&]() -> std::optional<std::string> {
        std::string path(root);
        for (std::size_t i = depth; i > 0; --i)
            (void)core::append_safe_path_component(path, chain[i - 1]);
        (void)core::append_safe_path_component(path, entry.name);
        return path;
    };
    // The own name is checked here and each directory name before it is stored, which is why
    // assemble can ignore the results of its appends.
    if (!core::is_usable_path_component(entry.name))
        return std::nullopt;
    std::uint64_t current = frn_of(entry.parent);
    std::uint64_t const target = frn_of(anchor);
    // Every pass that goes on stores one name, so lookups equals depth here and the limit keeps
    // chain within its 64 places. It also ends a walk caught in a loop, such as a directory that
    // is its own parent.
    for (std::size_t lookups = 0;; ++lookups) {
        if (lookups >= parent_walk_limit)
            return std::nullopt;
        // Tested before the lookup, so the anchor need not be in the map and its name is not
        // added; root already stands for it. An entry directly below the anchor gives root and its
        // own name.
        if (current == target)
            return assemble();
        const auto found = directories.find(current);
        // If c.txt lies in B and the parent of B is not in the map, relaxed gives root\B\c.txt.
        // With the very first parent missing there is no part to give, and the result is none.
        if (found == directories.end()) {
            if (relaxed && depth >= 1)
                return assemble();
            return std::nullopt;
        }
        if (!core::is_usable_path_component(found->second.name))
            return std::nullopt;
        chain[depth++] = found->second.name;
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
        // The lost folder groups entries by parent: a parent numbered 0x2a gives the folder
        // 000000000000002a, so orphans of one directory stay together.
        const auto own = core::safe_path_component(entry.name);
        if (!own)
            return std::nullopt;
        std::string const folder = core::path_join(root, lost_folder_name);
        path = core::path_join(core::path_join(folder, fmt::format("{:016x}", frn_of(entry.parent))), *own);
    }
    if (relaxed && contains_lost_folder_name(*path)) {
        auto again = build_path_from_parent_map(entry, root, anchor, directories, true);
        if (again && !contains_lost_folder_name(*again))
            path = std::move(again);
    }
    if (!path_is_under(*path, root))
        return std::nullopt;
    DeletedEntry result;
    // A zero time means unknown here, and the result's time is left unset.
    if (entry.time != 0)
        result.time = entry.time;
    result.path = std::move(*path);
    result.frn = record_number;
    result.size = entry.size;
    // The parent is stored as the record gave it, because place_orphans_in_lost_folder starts its
    // later walk from this value.
    result.parent_frn = entry.parent;
    return result;
}

std::vector<std::size_t> place_orphans_in_lost_folder(
    std::vector<DeletedEntry>& entries, std::string_view root, std::uint64_t anchor, const DirectoryMap& directories)
{
    std::vector<std::size_t> placed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        DeletedEntry& entry = entries[i];
        // Entries already given a real path no longer hold the name, so a repeated call with a
        // fuller map works only on those still lost.
        if (!contains_lost_folder_name(entry.path))
            continue;
        std::string_view const name = core::path_file_name(entry.path);
        if (name.empty() || !core::is_valid_utf8(name))
            continue;
        // The walk uses only the name and the parent, so the last two fields can be zero. The name
        // is copied because it views entry.path, which is replaced below.
        const RecordNameEntry walk { std::string(name), entry.parent_frn, 0, 0 };
        auto path = build_path_from_parent_map(walk, root, anchor, directories, true);
        // A path that still holds the lost folder's name, for example through a directory called
        // that, is no improvement, and the entry keeps its old one.
        if (path && !contains_lost_folder_name(*path)) {
            entry.path = std::move(*path);
            placed.push_back(i);
        }
    }
    return placed;
}

} // namespace quillmar::ntfs
