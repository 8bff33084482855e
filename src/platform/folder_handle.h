// A folder held open by descriptor for making new entries in it: child folders entered without following links,
// files created only where nothing stands yet, and files moved in without replacing anything. Work below a folder
// the user chose stays inside it, whatever links or files appear in it meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_identity.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

/// A new file no one else has made: its name in its folder and the descriptor it is open for writing by.
struct TemporaryFile {
    std::string name;
    OwnedDescriptor descriptor;
};

class FolderHandle {
public:
    /// Opens a folder; links on the way are followed (the caller named it). NotFound, AccessDenied, or
    /// InvalidArgument when it is no folder.
    [[nodiscard]] static core::Result<FolderHandle> open(const std::filesystem::path& folder);

    FolderHandle(FolderHandle&&) noexcept = default;
    FolderHandle& operator=(FolderHandle&&) noexcept = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() = default;

    /// The child folder called name (one component), made with mode 0777 less the umask when nothing stands
    /// there. A link there is never followed: it, a file or a device fails (NotFound for a link or a file).
    [[nodiscard]] core::Result<FolderHandle> enter_child_folder(std::string_view name) const;

    /// A new folder of mode 0700 named prefix and 16 random hexadecimal digits, which no one else can have made;
    /// its name is handle.path().filename().
    [[nodiscard]] core::Result<FolderHandle> make_private_child_folder(std::string_view prefix) const;

    /// A new file opened for writing (mode 0666 less the umask). AlreadyExists when anything stands at name, a
    /// dangling link included; nothing that stood there is touched.
    [[nodiscard]] core::Result<OwnedDescriptor> create_new_file(std::string_view name) const;

    /// A new file opened for writing (mode 0666 less the umask) named prefix and 16 random hexadecimal digits.
    [[nodiscard]] core::Result<TemporaryFile> create_temporary_file(std::string_view prefix) const;

    /// A new file opened for writing (mode 0666 less the umask) that has no name yet, so that no one sees it before
    /// name_unnamed_file gives it one, and it vanishes with its descriptor. Unsupported where the file system (FAT,
    /// exFAT, FUSE) or the kernel has no such files.
    [[nodiscard]] core::Result<OwnedDescriptor> create_unnamed_file() const;

    /// Gives the file of create_unnamed_file, open as file_descriptor, the name name in this folder without
    /// replacing anything: AlreadyExists when name is taken.
    [[nodiscard]] core::Result<void> name_unnamed_file(int file_descriptor, std::string_view name) const;

    /// The size of the regular file at name (a link is not followed); InvalidArgument for anything else.
    [[nodiscard]] core::Result<std::uint64_t> regular_file_size(std::string_view name) const;

    /// Moves the file from_name of from into this folder as to_name without replacing anything: AlreadyExists when
    /// to_name is taken. to_name shows the whole file or nothing: where no rename can refuse to replace, a hard link
    /// takes the name; from another file system the bytes are copied into a temporary file here first, which then
    /// takes the name, and the original is removed; a copy that fails removes the temporary file and keeps the
    /// original. Only a file system with neither (exFAT through FUSE, say) has to_name held by an empty file of its
    /// own for the moment of the rename.
    [[nodiscard]] core::Result<void> move_in(
        const FolderHandle& from, std::string_view from_name, std::string_view to_name) const;

    /// Removes the file (or link) at name. NotFound when there is none.
    [[nodiscard]] core::Result<void> remove_file(std::string_view name) const;

    /// True when this folder is folder or lies below it: going up by ".." from the open folder itself (not along its
    /// path, which may lead elsewhere by now) meets folder before the root. Mount points are crossed. The OS error
    /// when a folder on the way cannot be opened or examined; Cycle past 4096 levels.
    [[nodiscard]] core::Result<bool> lies_at_or_below(const FileIdentity& folder) const;

    /// The folder as opened, joined with the children entered on the way.
    const std::filesystem::path& path() const { return m_path; }
    int descriptor() const { return m_descriptor.get(); }

private:
    FolderHandle(OwnedDescriptor descriptor, std::filesystem::path path)
        : m_descriptor(std::move(descriptor))
        , m_path(std::move(path))
    {
    }

    OwnedDescriptor m_descriptor;
    std::filesystem::path m_path;
};

/// The size of the file open as descriptor, as its file system holds it. The OS error when it cannot be examined.
[[nodiscard]] core::Result<std::uint64_t> open_file_size(int descriptor);

/// Copies from the current position of from to its end into to: in-kernel where the file systems allow, else by
/// reads and writes. Returns the bytes copied.
[[nodiscard]] core::Result<std::uint64_t> copy_file_data(int from_descriptor, int to_descriptor);

/// Takes from the file open as to every permission bit (read, write, execute of owner, group and others; the set-id
/// and sticky bits always) that the file open as from lacks, so a copy is never open to more users than its source.
/// The OS error when either file cannot be examined or to cannot be changed.
[[nodiscard]] core::Result<void> narrow_permissions_to(int from_descriptor, int to_descriptor);

} // namespace quillmar::platform
