// Name search over a task's file list.
#include "index/search.h"

#include <algorithm>
#include <cstring>

#include "core/windows_path.h"
#include "index/folder_pages.h"
#include "index/node_order_internal.h"
#include "index/tree_path.h"

namespace quillmar::index {

namespace {

using core::ascii_lower;

// True when lowered_query (already lower-case ASCII) occurs in text with text's ASCII letters lowered.
bool contains_lowered(std::string_view text, std::string_view lowered_query)
{
    // Both early returns guard what follows: front() needs a non-empty query, and the subtraction
    // for last_start would wrap if text were shorter.
    if (lowered_query.empty())
        return true;
    if (text.size() < lowered_query.size())
        return false;
    const char first = lowered_query.front();
    const std::size_t last_start = text.size() - lowered_query.size();
    // The last start is included: five bytes of text and a query of three allow starts 0, 1 and 2.
    for (std::size_t start = 0; start <= last_start; ++start) {
        if (ascii_lower(text[start]) != first)
            continue;
        // The first byte has matched already, so a one-byte query succeeds without entering the
        // loop.
        std::size_t i = 1;
        while (i < lowered_query.size() && ascii_lower(text[start + i]) == lowered_query[i])
            ++i;
        if (i == lowered_query.size())
            return true;
    }
    return false;
}

struct Match {
    bool live;
    std::string_view name;
    std::uint32_t position;
    std::uint32_t id;
};

bool match_less(const Match& a, const Match& b)
{
    // Deleted entries sort first, so when the limit cuts the list, live files are the ones dropped
    // first.
    if (a.live != b.live)
        return !a.live;
    const int order = a.name.compare(b.name);
    if (order != 0)
        return order < 0;
    return a.position < b.position;
}

} // namespace

// A missing text equals neither word and so falls through to 2. The words are compared with case.
DeletedFilter deleted_filter_from_text(std::optional<std::string_view> text)
{
    if (text == "existing")
        return 0;
    if (text == "deleted")
        return 1;
    return 2;
}

std::vector<foundation::RecoveredFile> search_index_files(const TaskIndex& index, std::string_view task_id,
    std::string_view query, std::optional<std::string_view> category, DeletedFilter filter, std::uint64_t limit)
{
    std::vector<foundation::RecoveredFile> rows;
    if (limit == 0)
        return rows;
    const std::string lowered = core::ascii_to_lower(query);
    const StringPool& pool = index.pool();
    std::optional<std::uint32_t> category_offset;
    if (category) {
        // Looked up once, so the loop compares offsets instead of category texts.
        category_offset = pool.find(*category);
        // No node can carry a category the pool has never held (the empty text is offset 0, "no category").
        if (!category_offset)
            return rows;
    }

    std::vector<Match> matches;
    for (const std::uint32_t id : index.files()) {
        const IndexNode* node = index.node(id);
        if (!node || node->is_folder() || !passes_deleted_filter(filter, node->is_deleted()))
            continue;
        if (category_offset && node->category != *category_offset)
            continue;
        // The query is tested against the whole stored name, including any "#inode=" part; only
        // the sort key below is cut.
        const std::string_view name = pool_text(pool, node->name);
        if (!contains_lowered(name, lowered))
            continue;
        // The size before the push is the entry's own index, which records file-list order for
        // breaking ties.
        matches.push_back(
            { !node->is_deleted(), strip_inode_key(name), static_cast<std::uint32_t>(matches.size()), id });
    }

    // Only the rows that are kept are built; selecting them first orders exactly as a stable sort of all rows.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(limit, matches.size()));
    // With 1200 matches and a limit of 500, this brings the first 500 to the front and only those
    // are sorted. When all are kept there is nothing to select.
    if (kept < matches.size())
        std::nth_element(
            matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end(), match_less);
    std::sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept), match_less);
    rows.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // An id that yields no row is skipped without a replacement, so fewer than kept rows can
        // come back.
        if (auto row = recovered_file_of_node(index, task_id, matches[i].id))
            rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace quillmar::index
