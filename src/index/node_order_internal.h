// The byte order of node texts that every sort of the index uses, and page selection in that order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "index/task_index.h"

namespace quillmar::index {

/// The text at a pool offset, empty for 0 and offsets past the buffer.
[[nodiscard]] inline std::string_view pool_text(const StringPool& pool, std::uint32_t offset)
{
    return pool.view_at(offset).value_or(std::string_view {});
}

/// Which text of a node orders it.
enum class NodeKey { TreePath, Name };

/// The node's stored text for key; empty for an id that names no node.
[[nodiscard]] std::string_view node_key_text(const TaskIndex& index, std::uint32_t id, NodeKey key);

/// The ids that a stable sort of ids by key (UTF-8 bytes, shorter first on a common prefix) places at positions
/// offset to offset + limit - 1. Costs O(n + k log k) for k = offset + limit, so a first page of a large folder
/// needs no full sort.
[[nodiscard]] std::vector<std::uint32_t> ordered_page(
    const TaskIndex& index, std::span<const std::uint32_t> ids, NodeKey key, std::uint64_t offset, std::uint64_t limit);

/// Sorts ids stably by key.
void sort_ids(const TaskIndex& index, std::vector<std::uint32_t>& ids, NodeKey key);

} // namespace quillmar::index
