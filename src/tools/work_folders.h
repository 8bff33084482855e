// Creating the folders the outside tools write into, with a failure in the form tool errors take.
#pragma once

#include <filesystem>

#include "foundation/app_error.h"

namespace quillmar::tools {

/// Creates folder with its missing ancestors (an existing folder is fine); Io on failure.
[[nodiscard]] foundation::AppResult<void> create_work_folder(const std::filesystem::path& folder);

/// create_work_folder of the folder that holds path; nothing to do for a path without a parent.
[[nodiscard]] foundation::AppResult<void> create_parent_folders(const std::filesystem::path& path);

} // namespace quillmar::tools
