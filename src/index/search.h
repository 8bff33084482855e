// Search of a task's files by name fragment, category and deleted state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/recovered_file.h"
#include "index/task_index.h"

namespace quillmar::index {

/// The search_files command's limit when the request gives none.
constexpr std::uint64_t default_search_limit = 500;

/// The files whose stored name contains query (ASCII letters compared without case, other bytes exactly; an empty
/// query matches every name), whose category text is exactly category when one is given, and that pass the filter.
/// Deleted files first, each group by name (cut at "#inode=") in byte order, stably; at most limit rows (0 gives
/// none). Never fails.
[[nodiscard]] std::vector<foundation::RecoveredFile> search_index_files(const TaskIndex& index,
    std::string_view task_id, std::string_view query, std::optional<std::string_view> category, DeletedFilter filter,
    std::uint64_t limit);

/// The page's filter text as a code: "existing" 0, "deleted" 1, any other text or none 2.
[[nodiscard]] DeletedFilter deleted_filter_from_text(std::optional<std::string_view> text);

} // namespace quillmar::index
