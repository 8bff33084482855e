// The preview's export folders.
#include "commands/preview_folder.h"

#include "core/task_id.h"
#include "devices/source_volume.h"
#include "platform/app_folders.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/remove_tree.h"
#include "tasks/checked_folder.h"

namespace quillmar::commands {

namespace {

// Makes a private folder for one preview's export and removes it when its owner goes away.
// PreviewExportFolder::create first tries the task's own work folder, which is refused when it
// lies on the volume being exported from, so that the export does not write over the deleted data
// it is after. After such a refusal it turns to a folder below the runtime directory and marks the
// result as memory backed.
constexpr std::string_view folder_prefix = "preview-";

// The task's folder below the application data, judged by its open folders before anything is made there; a
// refusal when it lies on the volume of letter.
core::Expected<platform::FolderHandle, tasks::CheckedFolderFailure> open_task_folder(
    const std::filesystem::path& folder, char letter)
{
    const auto table = platform::current_drive_table();
    const auto source = platform::resolve_volume_letter(letter, *table);
    // The callback returns a reason to refuse the folder, or nullopt to accept it.
    return tasks::open_checked_folder(folder, [&](const platform::FolderHandle& opened) -> std::optional<std::string> {
        if (source && devices::lies_on_source_volume(opened, *source, *table))
            return std::string("on the volume the file is exported from");
        return std::nullopt;
    });
}

std::optional<std::filesystem::path> private_folder_in(const std::filesystem::path& parent)
{
    // The parent has to exist before a private folder can be made inside it.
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
    // Only the path is worked out; nothing is created on disk here.
    return platform::task_work_path(platform::work_dir(), *checked) / "preview_export";
}

std::optional<PreviewExportFolder> PreviewExportFolder::create(std::string_view task_id, char letter)
{
    const auto task_folder = task_preview_export_dir(task_id);
    if (!task_folder)
        return std::nullopt;
    const auto opened = open_task_folder(*task_folder, letter);
    if (opened) {
        auto folder = opened->make_private_child_folder(folder_prefix);
        if (!folder)
            return std::nullopt;
        return PreviewExportFolder(folder->path(), false);
    }
    // A folder that cannot be made ends the attempt with none; the other failure kinds go on to
    // the runtime folder.
    if (opened.error().kind == tasks::CheckedFolderFailure::Kind::CannotMake)
        return std::nullopt;
    const auto runtime = platform::runtime_dir();
    if (!runtime)
        return std::nullopt;
    auto folder = private_folder_in(*runtime / platform::product_folder_name);
    if (!folder)
        return std::nullopt;
    return PreviewExportFolder(std::move(*folder), true);
}

// The exchange leaves the source path empty, which a plain move does not promise. The destructor
// takes an empty path as owning nothing, so the folder is removed once, by its last owner.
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
