// Folders and output files made with another user's rights: a short-lived child process takes on that user's ids
// and groups, creates what is missing and opens the file, and hands the open descriptor back. A privileged process
// that writes for a client thereby writes only where the client itself could have written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

/// The user whose rights an action runs with.
struct UserIdentity {
    std::uint32_t uid { 0 };
    std::uint32_t gid { 0 };
    std::vector<std::uint32_t> groups; ///< supplementary groups
};

/// As user, creates folder and every missing folder above it (mode 0755). An existing folder is no error. The OS
/// error names the folder that could not be made (AccessDenied, NotFound when a file stands in the way, ...);
/// AccessDenied when this process may not take on the user's rights.
[[nodiscard]] core::Result<void> create_folders_as(const UserIdentity& user, const std::filesystem::path& folder);

/// As user, creates the missing folders above path and opens path for writing: a new file (mode 0644), or an
/// existing regular file cut to length 0. A link in the last component is never followed (an error), and anything
/// that is no regular file is refused (InvalidArgument) before it is changed. The descriptor is close-on-exec and
/// blocking. Errors as create_folders_as, or the open's, naming path.
[[nodiscard]] core::Result<OwnedDescriptor> open_output_file_as(
    const UserIdentity& user, const std::filesystem::path& path);

/// A new file written as user under a hidden name of its own beside its final path (".{name}.partial-{random}"),
/// which it takes only by commit(); dropped without commit it is removed again, so a write that fails or stops
/// leaves the final path as it was.
class PeerOutputFile {
public:
    /// Creates the file as user (with its missing folders, as open_output_file_as). InvalidArgument, before anything
    /// is made, when something other than a regular file stands at final_path (a link, a named pipe, a folder).
    [[nodiscard]] static core::Result<PeerOutputFile> create_beside(
        const UserIdentity& user, const std::filesystem::path& final_path);

    PeerOutputFile(PeerOutputFile&& other) noexcept;
    PeerOutputFile& operator=(PeerOutputFile&&) = delete;
    PeerOutputFile(const PeerOutputFile&) = delete;
    PeerOutputFile& operator=(const PeerOutputFile&) = delete;
    ~PeerOutputFile();

    int descriptor() const { return m_file.get(); }

    /// Once the file holds exactly expected_bytes (InvalidArgument otherwise), closes it and, as user, renames it
    /// over the final path (replacing a file of that name). The OS error otherwise; the file is then removed.
    [[nodiscard]] core::Result<void> commit(std::uint64_t expected_bytes);

private:
    PeerOutputFile(UserIdentity user, OwnedDescriptor file, std::filesystem::path partial, std::filesystem::path final)
        : m_user(std::move(user))
        , m_file(std::move(file))
        , m_partial(std::move(partial))
        , m_final(std::move(final))
    {
    }

    UserIdentity m_user;
    OwnedDescriptor m_file;
    std::filesystem::path m_partial; ///< empty once committed or moved from
    std::filesystem::path m_final;
};

} // namespace quillmar::platform
