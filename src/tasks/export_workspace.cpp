// The job's export folder.
#include "tasks/export_workspace.h"

#include "foundation/log.h"
#include "platform/remove_tree.h"
#include "tasks/task_log.h"

namespace quillmar::tasks {

// Holds either the folder handle or the error of the first failed creation, so folder() settles
// its answer once, temp_path() relies on an earlier success, and destruction closes the handle
// before deleting the tree by its path.
ExportWorkspace::~ExportWorkspace()
{
    if (!m_folder)
        return;
    // Taken as a copy because the reset below destroys the handle it comes from.
    const std::filesystem::path path = m_folder->path();
    m_folder.reset();
    if (auto removed = platform::remove_tree(path, platform::LockedFolders::Keep); !removed)
        foundation::log_warn(
            tasks_log_target, "cannot remove the export folder {}: {}", path.string(), removed.error().message);
}

core::Result<const platform::FolderHandle*> ExportWorkspace::folder()
{
    if (m_folder)
        return &*m_folder;
    // A failed creation is not tried again.
    if (m_failure)
        return core::fail(*m_failure);
    auto made = m_destination.make_private_child_folder(export_workspace_prefix);
    if (!made) {
        m_failure = made.error();
        return core::fail(std::move(made.error()));
    }
    m_folder = std::move(*made);
    return &*m_folder;
}

std::string ExportWorkspace::temp_path(std::string_view name) const
{
    return (m_folder->path() / name).string();
}

} // namespace quillmar::tasks
