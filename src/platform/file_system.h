// Small file-system steps with their failures in the project's error form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// Creates folder with all its missing parents; an existing folder is no error. The OS error otherwise
/// (NotFound when a parent is a file, AccessDenied, ...), naming the folder.
[[nodiscard]] core::Result<void> create_folders(const std::filesystem::path& folder);

/// Creates a new folder below parent named prefix and six random characters, readable and writable by this user
/// only; its path. The OS error when parent is missing or not writable.
[[nodiscard]] core::Result<std::filesystem::path> create_private_folder(
    const std::filesystem::path& parent, std::string_view prefix);

/// Cuts the file at path to its first length_bytes bytes in place (a shorter file is left as it is). The OS error
/// when it cannot be opened or cut; a path that is not a regular file is InvalidArgument and left alone.
[[nodiscard]] core::Result<void> truncate_file(const std::filesystem::path& path, std::uint64_t length_bytes);

/// The entries of folder in listing order, without "." and "..". The OS error when the folder cannot be listed.
[[nodiscard]] core::Result<std::vector<std::filesystem::directory_entry>> list_folder(
    const std::filesystem::path& folder);

} // namespace quillmar::platform
