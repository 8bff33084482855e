// Where one recovered file goes below the destination and under which name. The name is taken only by the write
// itself, and only by a whole file: the bytes go to a file of their own name in the same folder first, which is
// moved in without replacing once it is complete and removed when it is not; a name found taken gives way to the
// next "{stem}_({k}){.ext}", so nothing at the destination is ever overwritten or left cut under a file's name.
// A name (of a file or a folder) that is no UTF-8 keeps its bytes where the destination's file system takes them;
// where it refuses them, the name is made as it is shown, each byte that is no UTF-8 as U+FFFD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/folder_handle.h"

namespace quillmar::tasks {

/// Clash names tried after the planned one: name_(1) to name_(9999).
inline constexpr unsigned max_clash_candidates = 9999;

/// Name prefix of the files a copy is written to before it takes its name; a random suffix follows.
inline constexpr std::string_view partial_copy_prefix = ".quillmar-partial-";

/// Writes a file's bytes into the descriptor it is given (open for writing, at its start); the bytes written.
using FileWriter = std::function<core::Result<std::uint64_t>(int descriptor)>;

/// The name as one plain file-name component: '/', '\', NUL and control characters become '_'; an empty name,
/// "." and ".." become "file".
[[nodiscard]] std::string plain_file_name(std::string_view name);

/// The k-th clash name: stem (or "file" without one), "_(k)", then "." and the extension when there is one
/// ("report.pdf" gives report_(1).pdf, "archive.tar.gz" archive.tar_(1).gz, "README" README_(1)).
[[nodiscard]] std::string clash_candidate(std::string_view name, unsigned k);

/// The folders below a destination that recovered files go to, entered without following links (made when
/// missing). The folder last entered is kept open, as files of one folder tend to come together.
class OutputFolders {
public:
    explicit OutputFolders(platform::FolderHandle destination);

    /// The folder of the segments below the destination (the destination itself for none).
    [[nodiscard]] core::Result<const platform::FolderHandle*> enter(std::span<const std::string> segments);

    const platform::FolderHandle& destination() const { return m_destination; }

private:
    platform::FolderHandle m_destination;
    std::vector<std::string> m_last_segments;
    std::optional<platform::FolderHandle> m_last_folder;
};

/// One file's place: a folder and the planned name. Written by exactly one of its two operations.
class OutputSlot {
public:
    OutputSlot(const platform::FolderHandle& folder, std::string name)
        : m_folder(folder)
        , m_name(std::move(name))
    {
    }

    /// A new file at the first free name, written by write into a file without a name first (or, where the file
    /// system has none such, of its own name beside it: partial_copy_prefix), which takes the name only when write
    /// succeeded and the file holds exactly the bytes write reports; otherwise it is removed and no name is taken.
    /// AlreadyExists when the name and all 9,999 clash names are taken; InvalidArgument when the file holds another
    /// count of bytes; write's and the move's errors.
    [[nodiscard]] core::Result<void> write_new_file(const FileWriter& write);

    /// Moves the file from_name of from in under the first free name (copying where no rename can); AlreadyExists
    /// as write_new_file, and the move's errors.
    [[nodiscard]] core::Result<void> move_in(const platform::FolderHandle& from, std::string_view from_name);

    /// The planned path, then, once written, the path written.
    [[nodiscard]] std::filesystem::path path() const { return m_folder.path() / m_name; }

private:
    template <typename Attempt> [[nodiscard]] core::Result<void> at_first_free_name(const Attempt& attempt);
    [[nodiscard]] core::Result<void> write_unnamed_file(int descriptor, const FileWriter& write);
    [[nodiscard]] core::Result<void> write_partial_file(const FileWriter& write);
    [[nodiscard]] core::Result<void> check_holds_written(std::uint64_t held, std::uint64_t written) const;

    const platform::FolderHandle& m_folder;
    std::string m_name;
};

} // namespace quillmar::tasks
