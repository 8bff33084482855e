// Work folders through the platform's folder creation.
#include "tools/work_folders.h"

#include "platform/file_system.h"

namespace quillmar::tools {

// Creates folders through the platform layer and rewraps its error as Io, with
// create_parent_folders handing its parent path to create_work_folder.
foundation::AppResult<void> create_work_folder(const std::filesystem::path& folder)
{
    if (auto created = platform::create_folders(folder); !created)
        return core::failure(foundation::AppError::io(created.error()));
    return {};
}

foundation::AppResult<void> create_parent_folders(const std::filesystem::path& path)
{
    // A bare name such as "out.bin" has an empty parent, which is not passed on.
    if (!path.has_parent_path())
        return {};
    return create_work_folder(path.parent_path());
}

} // namespace quillmar::tools
