// Folder listings that never follow links, with what a walk needs to stay inside one file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

enum class EntryKind { File, Folder, Link, Other };

struct ListedEntry {
    std::string name;
    EntryKind kind { EntryKind::Other }; ///< of the entry itself, a link is never followed
    std::uint64_t device_id { 0 }; ///< the file system it lies on
    std::uint64_t inode { 0 };
    std::uint64_t size_bytes { 0 }; ///< of the entry itself (a link's own length, not its target's)
};

/// The entries of folder in the order the file system lists them, without "." and "..". Entries that vanish
/// while listed are left out. The OS error when the folder cannot be opened.
[[nodiscard]] core::Result<std::vector<ListedEntry>> list_folder_entries(const std::string& folder);

/// The entry at path itself (a link is not followed); its name is left empty.
[[nodiscard]] core::Result<ListedEntry> describe_entry(const std::string& path);

} // namespace quillmar::platform
