// The preview's export folders.
#include "commands/preview_folder.h"

#include "core/task_id.h"
#include "devices/source_volume.h"
#include "platform/app_folders.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/remove_tree.h"

namespace quillmar::commands {

namespace {

constexpr std::string_view folder_prefix = "preview-";

bool lies_on_volume_of(const std::filesystem::path& path, char letter)
{
    const auto table = platform::current_drive_table();
    const auto source = platform::resolve_volume_letter(letter, *table);
    return source && devices::lies_on_source_volume(path, *source, *table);
}

std::optional<std::filesystem::path> private_folder_in(const std::filesystem::path& parent)
{
    if (!platform::create_folders(parent))
        return std::nullopt;
    auto folder = platform::create_private_folder(parent, folder_prefix);
    if (!folder)
        return std::nullopt;
    return std::move(*folder);
}

} // namespace

std::optional<std::filesystem::path> task_preview_export_dir(std::string_view task_id)
{
    // The id comes from the page: a text that is no task id has no folder.
    const auto checked = core::TaskId::parse(task_id);
    if (!checked)
        return std::nullopt;
    return platform::task_work_path(platform::work_dir(), *checked) / "preview_export";
}

std::optional<PreviewExportFolder> PreviewExportFolder::create(std::string_view task_id, char letter)
{
    const auto task_folder = task_preview_export_dir(task_id);
    if (!task_folder)
        return std::nullopt;
    if (!lies_on_volume_of(*task_folder, letter)) {
        if (auto folder = private_folder_in(*task_folder))
            return PreviewExportFolder(std::move(*folder), false);
        return std::nullopt;
    }
    const auto runtime = platform::runtime_dir();
    if (!runtime)
        return std::nullopt;
    auto folder = private_folder_in(*runtime / platform::product_folder_name);
    if (!folder)
        return std::nullopt;
    return PreviewExportFolder(std::move(*folder), true);
}

PreviewExportFolder::PreviewExportFolder(PreviewExportFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_memory_backed(other.m_memory_backed)
{
}

PreviewExportFolder::~PreviewExportFolder()
{
    if (!m_path.empty())
        (void)platform::remove_tree(m_path, platform::LockedFolders::Keep);
}

} // namespace quillmar::commands
