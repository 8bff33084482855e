// The folders derived from the application-data folder.
#include "platform/app_folders.h"

namespace quillmar::platform {

std::filesystem::path work_dir()
{
    return app_data_dir() / "work";
}

std::filesystem::path task_work_path(const std::filesystem::path& base, std::string_view name)
{
    return base / "tasks" / name;
}

std::filesystem::path temp_product_dir()
{
    return system_temp_dir() / product_folder_name;
}

} // namespace quillmar::platform
