// Stable byte-order selection and sorting of node ids.
#include "index/node_order_internal.h"

#include <algorithm>

namespace quillmar::index {

namespace {

// A node's key text and its position in the input, so an unstable algorithm gives the stable order.
struct KeyedId {
    // A view into the index's pool, not a copy, so entries must not outlive the pool's buffer.
    std::string_view text;
    std::uint32_t position;
    std::uint32_t id;
};

// Position breaks ties, so even two entries with the same id have one fixed order, and selection
// and sort agree on who comes first.
bool keyed_less(const KeyedId& a, const KeyedId& b)
{
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned char.
    const int order = a.text.compare(b.text);
    if (order != 0)
        return order < 0;
    return a.position < b.position;
}

std::vector<KeyedId> keyed(const TaskIndex& index, std::span<const std::uint32_t> ids, NodeKey key)
{
    std::vector<KeyedId> result;
    result.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        result.push_back({ node_key_text(index, ids[i], key), static_cast<std::uint32_t>(i), ids[i] });
    return result;
}

} // namespace

std::string_view node_key_text(const TaskIndex& index, std::uint32_t id, NodeKey key)
{
    const IndexNode* node = index.node(id);
    // An unknown id gets the empty text: it sorts to the front but keeps its place in the result,
    // so no id is lost.
    if (!node)
        return {};
    return pool_text(index.pool(), key == NodeKey::TreePath ? node->tree_path : node->name);
}

std::vector<std::uint32_t> ordered_page(
    const TaskIndex& index, std::span<const std::uint32_t> ids, NodeKey key, std::uint64_t offset, std::uint64_t limit)
{
    // With offset below the size, the subtraction below cannot wrap, and capping limit to what
    // remains keeps offset + limit from overflowing.
    if (offset >= ids.size() || limit == 0)
        return {};
    const std::size_t end = static_cast<std::size_t>(offset + std::min<std::uint64_t>(limit, ids.size() - offset));
    std::vector<KeyedId> entries = keyed(index, ids, key);
    // Moves the end smallest entries to the front, so only they need sorting. Ten ids with offset
    // 4 and limit 3 give end 7: seven are sorted and positions 4 to 6 returned.
    if (end < entries.size())
        std::nth_element(
            entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(end), entries.end(), keyed_less);
    std::sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(end), keyed_less);
    std::vector<std::uint32_t> page;
    page.reserve(end - static_cast<std::size_t>(offset));
    for (std::size_t i = static_cast<std::size_t>(offset); i < end; ++i)
        page.push_back(entries[i].id);
    return page;
}

void sort_ids(const TaskIndex& index, std::vector<std::uint32_t>& ids, NodeKey key)
{
    std::vector<KeyedId> entries = keyed(index, ids, key);
    std::sort(entries.begin(), entries.end(), keyed_less);
    // Entries hold their own copies of the ids, so ids can be overwritten in place.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = entries[i].id;
}

} // namespace quillmar::index
