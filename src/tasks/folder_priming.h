// The on-demand listing of one deleted exFAT folder: when the user opens a folder below a drive's "Deleted" tree,
// fls lists it and its entries join the task's index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/app_error.h"
#include "tasks/task_manager.h"

namespace quillmar::tasks {

/// fls's time limit for the folder walk and for the listing.
inline constexpr std::chrono::seconds priming_fls_limit { 60 };

/// Lists the folder of node node_id through the manager's fls layer import and returns the number of entries
/// added (0 for the drive's "Deleted" folder itself, without running fls). The folder's place is rel_path when it
/// is given and not blank ('\' read as '/', blanks and leading '/' removed), else its tree path below
/// "/Lost Files/<drive>/Deleted/". Its inode is the node's when that is a Sleuth Kit address, else fls walks the
/// path. After an import that added entries the folder chain of the index is completed.
/// Errors: Other "Database lock unavailable", the index's errors for the node, Other "Directory node does not
/// exist", "Cannot parse drive letter from directory path", "Only supports exFAT directories under
/// /Lost Files/<drive>/Deleted/ (current: {path})", ToolNotFound "fls (TSK)", and the walk's and import's errors.
[[nodiscard]] foundation::AppResult<std::uint64_t> fls_exfat_prime_folder_body(const TaskManager& manager,
    std::string_view task_id, std::uint64_t node_id, const std::optional<std::string>& rel_path);

} // namespace quillmar::tasks
