// The list operations the exFAT walk and the fls layer import share on parsed fls listings: which entries can be
// imported at all, which lie directly in the listed folder, and which of them are folders still to be listed.
#pragma once

#include <string_view>
#include <vector>

#include "scan/fls_layer.h"
#include "tools/fls_parser.h"

namespace quillmar::scan {

/// The path key of an entry: normalize_rel_path of its path, or of its name when the path is empty.
[[nodiscard]] std::string fls_entry_key(const tools::FlsEntry& entry);

/// True when the entry's key holds a fragment of the skip list ("/.qtc_clangd/.cache/"): a tool's cache that is
/// never imported nor listed further.
[[nodiscard]] bool is_skipped_fls_entry(const tools::FlsEntry& entry);

/// Keeps, in order, the entries whose inode is neither empty nor "*" and that are not skipped.
void drop_unusable_fls_entries(std::vector<tools::FlsEntry>& entries);

/// Keeps, in order, the entries fls marks deleted.
void keep_deleted_fls_entries(std::vector<tools::FlsEntry>& entries);

/// Keeps, in order, the entries whose normalised path (or name when the path is empty) lies directly below base:
/// one segment more than a non-empty base, exactly one segment for an empty base.
void keep_fls_direct_children(std::vector<tools::FlsEntry>& entries, std::string_view base);

/// The folders among the entries whose inode is a Sleuth Kit address and whose trimmed name makes a child path of
/// base, in order: inode as listed, path = normalised base + "/" + name (the name alone below an empty base).
[[nodiscard]] std::vector<FlsFolderItem> fls_subfolder_items(
    const std::vector<tools::FlsEntry>& entries, std::string_view base);

} // namespace quillmar::scan
