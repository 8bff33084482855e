// The folders derived from the application-data folder.
#include "platform/app_folders.h"

namespace quillmar::platform {

std::filesystem::path work_dir()
{
    return app_data_dir() / "work";
}

// A task id is the one text from outside that becomes a folder name here; its type keeps it one plain name.
std::filesystem::path task_work_path(const std::filesystem::path& base, const core::TaskId& task_id)
{
    return base / "tasks" / task_id.text();
}

std::filesystem::path task_placeholder_path(const std::filesystem::path& base, const core::TaskId& task_id)
{
    return base / task_id.text() / "tsk";
}

std::filesystem::path temp_product_dir()
{
    return system_temp_dir() / product_folder_name;
}

} // namespace quillmar::platform
