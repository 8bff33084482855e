// Where one preview's export files go: a private folder of its own (so two previews of one file never share an
// export file) below the task's "preview_export" folder, or, when that folder lies on the volume the file is
// exported from, below the user's memory-backed runtime folder, so a preview never writes onto the volume that
// still holds lost data. The task's folders are judged by each open folder on the way before the next is made. The
// folder goes when the preview has read it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmar::commands {

class PreviewExportFolder {
public:
    /// A new folder for one preview of a file of task_id exported from the volume of letter; none when the task
    /// id is no plain folder name or no folder can be made where it may go.
    [[nodiscard]] static std::optional<PreviewExportFolder> create(std::string_view task_id, char letter);

    PreviewExportFolder(PreviewExportFolder&& other) noexcept;
    PreviewExportFolder& operator=(PreviewExportFolder&&) = delete;
    PreviewExportFolder(const PreviewExportFolder&) = delete;
    PreviewExportFolder& operator=(const PreviewExportFolder&) = delete;
    /// Removes the folder with what the exports left in it.
    ~PreviewExportFolder();

    const std::filesystem::path& path() const { return m_path; }
    /// True for a folder in the runtime folder: memory, where only capped exports may go.
    bool is_memory_backed() const { return m_memory_backed; }

private:
    PreviewExportFolder(std::filesystem::path path, bool memory_backed)
        : m_path(std::move(path))
        , m_memory_backed(memory_backed)
    {
    }

    std::filesystem::path m_path;
    bool m_memory_backed { false };
};

/// app_data_dir / "work" / "tasks" / the task id / "preview_export"; none when the id is no core::TaskId.
[[nodiscard]] std::optional<std::filesystem::path> task_preview_export_dir(std::string_view task_id);

} // namespace quillmar::commands
