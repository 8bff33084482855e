// What one scan task read, for the two checks a recovery job makes against it: the destination must lie outside it,
// as any write there can land on the clusters that hold what the user came to save, and a file is copied only from
// inside it or from the task's own work folder, so a path an imported scan file names can read nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "platform/device_paths.h"

namespace quillmar::tasks {

class ScannedSource {
public:
    /// The places of task as the current drive table gives them. Volumes: the letter of a volume source or of the
    /// volume a folder source lies in; the letter, or every letter of the disk, of a device source; every letter
    /// whose device is the image file of an image source; when the source names none of these, the letters of the
    /// files' tree paths (where their deleted data is exported from). The folder of a folder source. The task's
    /// work folder.
    [[nodiscard]] static ScannedSource of(
        const foundation::ScanTask& task, std::span<const foundation::RecoveredFile> files);

    /// True when destination (a folder, existing or not; links resolved) lies on one of the volumes
    /// (destination_on_volume) or at or below the scanned folder.
    [[nodiscard]] bool holds_destination(const std::filesystem::path& destination) const;

    /// The path with its links resolved when it lies inside what the task scanned: below a volume's mount folder
    /// or the scanned folder and on the same file system (as the walk over existing files stays on its own), or
    /// below the task's work folder. None otherwise, whether or not the path exists. Not for use by two threads at
    /// once (it keeps the last folder it resolved).
    [[nodiscard]] std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& path);

private:
    /// A folder whose contents count as scanned.
    struct Root {
        std::filesystem::path folder; ///< links resolved
        std::optional<std::uint64_t> file_system; ///< the one a path must lie on too; none: any
    };

    /// A folder as given and with its links resolved.
    struct ResolvedFolder {
        std::filesystem::path given;
        std::filesystem::path resolved;
    };

    void add_root(const std::filesystem::path& folder, bool same_file_system);
    [[nodiscard]] bool is_inside(const std::filesystem::path& resolved, std::optional<std::uint64_t> file_system) const;
    [[nodiscard]] std::optional<std::filesystem::path> resolve_inside_slowly(const std::filesystem::path& path) const;

    std::vector<platform::DeviceAddress> m_volumes;
    std::optional<std::filesystem::path> m_folder;
    std::vector<Root> m_roots;
    std::optional<ResolvedFolder> m_last_folder;
};

} // namespace quillmar::tasks
