// The folder a recovery job's exporters write their temporary files to: a hidden folder of the job's own at the
// top of the destination, never on the volume being recovered (the destination is checked to lie elsewhere) and
// never shared with another job. Made on first use, removed with everything in it when the job ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/folder_handle.h"

namespace quillmar::tasks {

/// Name prefix of the workspace folders; a random suffix follows.
inline constexpr std::string_view export_workspace_prefix = ".quillmar-export-";

class ExportWorkspace {
public:
    /// A workspace that will be made inside destination.
    explicit ExportWorkspace(const platform::FolderHandle& destination)
        : m_destination(destination)
    {
    }
    ExportWorkspace(const ExportWorkspace&) = delete;
    ExportWorkspace& operator=(const ExportWorkspace&) = delete;
    /// Removes the folder and what is left in it.
    ~ExportWorkspace();

    /// The folder, made now when this is the first call; the error of making it (also on later calls).
    [[nodiscard]] core::Result<const platform::FolderHandle*> folder();

    /// The native path of a temporary file in the folder (which must have been made).
    [[nodiscard]] std::string temp_path(std::string_view name) const;

private:
    const platform::FolderHandle& m_destination;
    std::optional<platform::FolderHandle> m_folder;
    std::optional<core::Error> m_failure;
};

} // namespace quillmar::tasks
