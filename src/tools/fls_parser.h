// Reading what fls prints: listing lines into FlsEntry records (plain names under a directory context, full paths,
// and lines that begin with a path), re-anchoring them below a listed folder, and body-format modified times.
// Pure text functions: no file, process or shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmar::tools {

/// One listed name.
struct FlsEntry {
    /// Seconds since 1970-01-01 UTC; set only from body lines (apply_fls_body_times, parse_fls_body_entry).
    std::optional<std::int64_t> modified;
    /// The metadata address exactly as fls printed it ("123", "123-128-1", "3582(realloc)"); "0" when none.
    std::string inode;
    /// The last path segment.
    std::string name;
    /// "/"-separated, beginning with "/".
    std::string path;
    /// The type field begins with "d/".
    bool is_dir { false };
    /// The type field holds the token "*": fls lists the name as deleted.
    bool deleted { false };
    /// The size in bytes fls gives the name's data; set only from body lines, like modified.
    std::optional<std::uint64_t> size;

    bool operator==(const FlsEntry&) const = default;
};

/// Folder paths; the last is where a plain name is placed. Owned by the caller of parse_fls_line.
using FlsDirContext = std::vector<std::string>;

/// What a body line tells of a name besides the name itself.
struct FlsBodyFacts {
    std::uint64_t modified { 0 }; ///< the mtime field
    std::optional<std::uint64_t> size; ///< the size field; none when it is no unsigned decimal

    bool operator==(const FlsBodyFacts&) const = default;
};

/// Inode text -> the facts of its body line, from a body listing.
using FlsBodyTimes = std::unordered_map<std::string, FlsBodyFacts>;

/// Every listing line in order; with a base folder (may be empty) plain names go below it and every entry is
/// re-anchored as a direct child of it.
[[nodiscard]] std::vector<FlsEntry> parse_fls_output(std::string_view output, std::string_view base);

/// One line under (and updating) the directory context; none for a line outside the grammar.
[[nodiscard]] std::optional<FlsEntry> parse_fls_line(std::string_view line, FlsDirContext& context);

/// The address of every body line (fls -m) that parse_fls_body_entry reads and that has a modified time -> that
/// time and its size, keyed as a listing line prints the address ("130(realloc)" for a reallocated name); a later
/// line of the same address wins.
[[nodiscard]] FlsBodyTimes parse_fls_body_times(std::string_view output);

/// Sets every entry's modified and size to its inode's, or none when the map lacks it.
void apply_fls_body_times(std::vector<FlsEntry>& entries, const FlsBodyTimes& times);

/// One body line (fls -m with the mount point "/") as a listed name: the name field (everything between the first
/// "|" and the last nine fields, so a name may hold "|") without its " (deleted)" or " (deleted-realloc)" mark, as a
/// path of trimmed "/"-segments; the address as a listing line prints it ("(realloc)" appended for a reallocated
/// name); the folder flag and kind from the mode field as listing lines take them from the type field; modified
/// and size from the mtime and size fields (none when one is no unsigned decimal). None for a blank or "#" line,
/// fewer than 11 fields, a kind other than d, r or l, an empty or "*" address, and a path with no or a blank
/// segment.
[[nodiscard]] std::optional<FlsEntry> parse_fls_body_entry(std::string_view line);

/// parse_fls_body_entry of every line of a body listing, in order; lines that give none are passed over.
[[nodiscard]] std::vector<FlsEntry> parse_fls_body_output(std::string_view output);

/// The first entry whose name, or else whose path's last segment, equals the trimmed name (ASCII case ignored), a
/// deleted one before a live one of the same name; null for an empty name.
[[nodiscard]] const FlsEntry* find_fls_child(const std::vector<FlsEntry>& entries, std::string_view name);

/// parent + "/" + the entry's trimmed name (the name alone below an empty parent; no leading "/"), for a folder
/// entry whose name is non-empty and holds no separator; none otherwise.
[[nodiscard]] std::optional<std::string> fls_child_path(const FlsEntry& entry, std::string_view parent);

/// '\' to '/', leading '/' removed, then one leading "./" removed. Nothing else changes.
[[nodiscard]] std::string normalize_fls_path(std::string_view path);

/// The number of non-empty segments of the normalised path.
[[nodiscard]] std::size_t fls_path_depth(std::string_view path);

/// True only for a direct child of base (both normalised); with an empty base, for a path of depth 1.
[[nodiscard]] bool fls_path_is_under(std::string_view path, std::string_view base);

/// Plain names and entries outside base moved to base + "/" + name. Nothing happens for an empty base.
void rebase_fls_entries(std::vector<FlsEntry>& entries, std::string_view base);
/// Paths re-anchored below base (drive forms removed first).
void anchor_fls_paths(std::vector<FlsEntry>& entries, std::string_view base);
/// Entries that are not the base or a direct child of it become direct children by name.
void filter_fls_children(std::vector<FlsEntry>& entries, std::string_view base);

/// The address in an fls type field: the token after the first "*" ("0" when "*" ends it), else the second token
/// ("0" when there is one), with every trailing ':' removed.
[[nodiscard]] std::string fls_inode_text(std::string_view type_field);

} // namespace quillmar::tools
