// The asynchronous index queries: tree levels, the whole tree, folder pages, search and the exFAT folder priming,
// with their defaults and bounds.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/command_table.h"

namespace quillmar::commands {

/// The folder page's size: 500 when absent, 0 taken as 1, at most 2000.
[[nodiscard]] std::uint64_t folder_page_limit(std::optional<std::uint64_t> limit);

/// The search's result limit: 500 when absent, any other value unchanged.
[[nodiscard]] std::uint64_t search_result_limit(std::optional<std::uint64_t> limit);

[[nodiscard]] PreparedCommand prepare_get_file_tree(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_list_tree_children(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_list_tree_child_dirs(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_list_files_in_folder_node(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_search_files(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_fls_exfat_prime_folder(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
