// Which file a path names and on which file system it lies, so that two paths can be told to meet on the same
// volume or the same file whatever links and mount points lie between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.h"

namespace quillmar::platform {

struct FileIdentity {
    std::uint64_t file_system { 0 }; ///< the device number of the file system holding the file
    std::uint64_t inode { 0 };
    std::optional<std::uint64_t> block_device; ///< the device number a block device file stands for
};

/// The identity of what path names, links followed. The OS error when it cannot be examined.
[[nodiscard]] core::Result<FileIdentity> identify_file(const std::filesystem::path& path);

/// The identity of the file or folder open as descriptor. The OS error when it cannot be examined.
[[nodiscard]] core::Result<FileIdentity> identify_open_file(int descriptor);

/// True when both name the same file: the same inode of the same file system.
[[nodiscard]] inline bool is_same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.file_system == b.file_system && a.inode == b.inode;
}

/// The device number of the file system that holds path, or (for a path that does not exist yet) holds the nearest
/// existing folder above it. The OS error when not even "/" can be examined.
[[nodiscard]] core::Result<std::uint64_t> file_system_of(const std::filesystem::path& path);

} // namespace quillmar::platform
