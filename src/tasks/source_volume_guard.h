// Whether a destination lies on a volume a recovery reads: writing there could overwrite the very data being
// recovered, so recoveries into such a place are refused.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/device_paths.h"
#include "platform/file_identity.h"
#include "platform/folder_handle.h"

namespace quillmar::tasks {

/// A folder as found once, for telling whether a destination lies at or below it: by path, and by an open folder
/// whatever its path leads to by now.
struct FolderPlace {
    std::filesystem::path resolved; ///< links resolved (resolved_path)
    std::optional<platform::FileIdentity> identity; ///< none when it could not be examined

    [[nodiscard]] static FolderPlace of(const std::filesystem::path& folder);

    /// True when destination (existing or not, links resolved) lies at or below the folder.
    [[nodiscard]] bool holds(const std::filesystem::path& destination) const;

    /// True when the open folder is the folder or lies below it (FolderHandle::lies_at_or_below), or when that
    /// cannot be told; false for a folder that could not be examined.
    [[nodiscard]] bool holds(const platform::FolderHandle& destination) const;
};

/// True when destination (a folder, existing or not) lies on the volume: on the file system of the volume's block
/// device, or at or below the mount folder the drive table gives the volume and on that folder's file system (not
/// on one mounted further down). Links are resolved first (resolved_path); for a destination that does not exist
/// yet, the nearest existing folder above it decides. A volume that is an image file without a mount folder holds no
/// destination.
[[nodiscard]] bool destination_on_volume(
    const std::filesystem::path& destination, const platform::DeviceAddress& volume);

/// The same for a destination folder already open, judged by the open folder itself: its file system, and the
/// folders met going up from it to the volume's mount folder. True when the open folder cannot be examined.
[[nodiscard]] bool destination_on_volume(
    const platform::FolderHandle& destination, const platform::DeviceAddress& volume);

/// True when path lies at folder or below it, component by component (both taken as given).
[[nodiscard]] bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder);

/// The path with every link resolved; where it does not exist yet, as the folders that create it would be met: a
/// missing folder is taken as a plain folder, so "missing/.." leads back to where it stands and a link after it is
/// resolved too. The path made lexically normal when not even its absolute form can be had.
[[nodiscard]] std::filesystem::path resolved_path(const std::filesystem::path& path);

} // namespace quillmar::tasks
