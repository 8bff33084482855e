// The folders whose files a task may read, and the one way such a file is opened: every link on its path resolved,
// the place found checked to lie below one of the folders, then the file opened at that place without following a
// link there and kept only when it is the very file that was checked. So a path an imported scan file names reads
// nothing outside, and neither does a link or folder swapped between the look and the open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"
#include "platform/file_handle.h"
#include "platform/file_identity.h"
#include "platform/folder_listing.h"

namespace quillmar::tasks {

/// A regular file as the check found it.
struct CheckedFile {
    std::filesystem::path resolved; ///< the place checked, no link on the way
    platform::FileIdentity identity;
    std::uint64_t size_bytes { 0 };
};

/// Whether a file below a folder must lie on that folder's file system too.
enum class FileSystemRule { Any, SameAsFolder };

class ReadScope {
public:
    /// Adds folder (links resolved) to the places files may lie at or below; with SameAsFolder a file must lie on the
    /// folder's file system too, as the walk over existing files stays on its own. A folder whose file system
    /// cannot be examined adds nothing then.
    void add_folder(const std::filesystem::path& folder, FileSystemRule rule);

    /// Looks at the regular file at path (native). A path that, as written (made absolute, its "." and ".." taken as
    /// text), lies at or below none of the folders as given or resolved is OutOfRange at once: nothing there is
    /// looked at, not even by stat. NotFound when path names nothing (".." after a missing folder
    /// included, as the system walks it), OutOfRange when it lies outside every folder (by a link or "..", or on
    /// another file system), InvalidArgument when it names something else than a regular file; the OS error
    /// otherwise. Not for use by two threads at once (it keeps the last folder it resolved).
    [[nodiscard]] core::Result<CheckedFile> check(const std::filesystem::path& path);

    /// Opens the checked file for reading at its resolved place, without following a link there and without
    /// waiting on a FIFO: OutOfRange when the file found there is not the one checked (a folder on the way was
    /// swapped for a link meanwhile, say); otherwise the errors of FileHandle::open_regular_file.
    [[nodiscard]] static core::Result<platform::FileHandle> open(const CheckedFile& file);

    /// check, then open.
    [[nodiscard]] core::Result<platform::FileHandle> open_inside(const std::filesystem::path& path);

private:
    /// A folder whose contents may be read.
    struct Root {
        std::filesystem::path folder; ///< links resolved
        std::filesystem::path given; ///< absolute and lexically normal, links as given
        std::optional<std::uint64_t> file_system; ///< the one a file must lie on too; none: any
    };

    /// A folder as given and with its links resolved.
    struct ResolvedFolder {
        std::filesystem::path given;
        std::filesystem::path resolved;
    };

    [[nodiscard]] bool is_inside(const std::filesystem::path& resolved, std::uint64_t file_system) const;
    [[nodiscard]] bool may_lie_inside(const std::filesystem::path& written) const;
    [[nodiscard]] core::Result<CheckedFile> check_slowly(const std::filesystem::path& path) const;
    [[nodiscard]] core::Result<CheckedFile> checked(
        const std::filesystem::path& given, std::filesystem::path resolved, const platform::ListedEntry& entry) const;

    std::vector<Root> m_roots;
    std::optional<ResolvedFolder> m_last_folder;
};

} // namespace quillmar::tasks
