// A folder opened to write into, judged before anything is made: the nearest folder on its path that exists is
// opened and judged by the open folder itself, then each missing folder below it is made from the folder above
// (never through a link) and judged again. So nothing is made where writing is refused, whatever the path's links
// lead to, or come to lead to meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/folder_handle.h"

namespace quillmar::tasks {

/// Why nothing may be written into an open folder (a text for the user), or none when it may be written into.
using FolderJudge = std::function<std::optional<std::string>(const platform::FolderHandle& folder)>;

/// How opening a checked folder failed.
struct CheckedFolderFailure {
    enum class Kind { Refused, CannotMake };

    Kind kind { Kind::CannotMake };
    std::string text; ///< Refused: the judge's reason; CannotMake: what failed, with the system's error
};

/// The folder at path (absolute), made where missing. Links on the part that exists are followed, as the caller
/// named them; a link, file or device met among the parts made fails them (CannotMake), and so does a ".." that
/// climbs above the nearest existing folder. Refused at the first folder the judge refuses, with nothing made
/// below it.
[[nodiscard]] core::Expected<platform::FolderHandle, CheckedFolderFailure> open_checked_folder(
    const std::filesystem::path& path, const FolderJudge& judge);

} // namespace quillmar::tasks
