// Small file-system steps with their failures in the project's error form.
#pragma once

#include <filesystem>
#include <vector>

#include "core/result.h"

namespace quillmar::platform {

/// Creates folder with all its missing parents; an existing folder is no error. The OS error otherwise
/// (NotFound when a parent is a file, AccessDenied, ...), naming the folder.
[[nodiscard]] core::Result<void> create_folders(const std::filesystem::path& folder);

/// The entries of folder in listing order, without "." and "..". The OS error when the folder cannot be listed.
[[nodiscard]] core::Result<std::vector<std::filesystem::directory_entry>> list_folder(
    const std::filesystem::path& folder);

} // namespace quillmar::platform
