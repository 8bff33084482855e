// Index query commands: argument conversions, then one body each, its answer unchanged.
#include "commands/query_commands.h"

#include <algorithm>

#include "foundation/page_results.h"
#include "foundation/recovered_file.h"
#include "foundation/tree_views.h"
#include "index/folder_pages.h"
#include "index/search.h"

namespace quillmar::commands {

namespace {

// Stands in when a folder listing names no limit; searches take their default from the index code
// instead.
constexpr std::uint64_t default_page_limit = 500;

// Shared end of the commands that answer with a list: an error goes through reject_app_error, and
// otherwise write turns each record into its JSON. An empty list is a success and gives an empty
// array.
template <typename Record, typename Write>
CommandAnswer answer_records(const AppResult<std::vector<Record>>& result, Write write)
{
    if (!result)
        return reject_app_error(result.error());
    return answer_array(*result, write);
}

// A missing filter is passed on as missing, not as empty text, so the index code alone decides
// what the default is.
index::DeletedFilter filter_of(const std::optional<std::string>& text)
{
    if (!text)
        return index::deleted_filter_from_text(std::nullopt);
    return index::deleted_filter_from_text(std::string_view(*text));
}

} // namespace

std::uint64_t folder_page_limit(std::optional<std::uint64_t> limit)
{
    // The default is filled in before the clamp, so it obeys the same bounds: no limit gives 500,
    // 0 becomes 1, and anything above max_page_limit is cut to it.
    return std::clamp<std::uint64_t>(limit.value_or(default_page_limit), 1, index::max_page_limit);
}

std::uint64_t search_result_limit(std::optional<std::uint64_t> limit)
{
    // Unlike the folder limit, a given number is not clamped here: 0 stays 0 and a very large
    // value goes to the search as it is.
    return limit.value_or(index::default_search_limit);
}

PreparedCommand prepare_get_file_tree(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    // The body holds a reference to the task service, which must outlive it, but owns its copy of
    // the task id.
    return CommandBody([&tasks = context.tasks, task_id = std::move(task_id)] {
        return answer_records(tasks.get_file_tree(task_id), foundation::serialize_folder_entry_view);
    });
}

PreparedCommand prepare_list_tree_children(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    // The parent stays optional all the way to the query, so a missing parentId remains distinct
    // from an id of 0.
    const auto parent_id = TRY(args.optional_int64("parentId"));
    return CommandBody([&tasks = context.tasks, task_id = std::move(task_id), parent_id] {
        return answer_records(tasks.list_tree_children(task_id, parent_id), foundation::serialize_tree_node_view);
    });
}

PreparedCommand prepare_list_tree_child_dirs(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    const auto parent_id = TRY(args.optional_int64("parentId"));
    return CommandBody([&tasks = context.tasks, task_id = std::move(task_id), parent_id] {
        // Takes the same arguments as list_tree_children but writes its records as folder entries,
        // the form get_file_tree also answers with, not as tree nodes.
        return answer_records(tasks.list_tree_child_dirs(task_id, parent_id), foundation::serialize_folder_entry_view);
    });
}

PreparedCommand prepare_list_files_in_folder_node(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    const std::int64_t node_id = TRY(args.int64("nodeId"));
    const auto filter_text = TRY(args.optional_text("deletedFilter"));
    const auto limit = TRY(args.optional_uint64("limit"));
    const auto offset = TRY(args.optional_uint64("offset"));
    const auto include_subtree = TRY(args.optional_bool("includeSubtree"));
    // The captures are computed while the command is prepared, and each right-hand side still
    // means the outer optional. With the three paging arguments left out, the body holds limit
    // 500, offset 0 and include_subtree false.
    return CommandBody([&tasks = context.tasks, task_id = std::move(task_id), node_id, filter = filter_of(filter_text),
                           limit = folder_page_limit(limit), offset = offset.value_or(0),
                           include_subtree = include_subtree.value_or(false)]() -> CommandAnswer {
        // The offset is passed on unchecked, so how one beyond the last file is answered is up to
        // the query.
        auto page = tasks.list_files_in_folder_node(task_id, node_id, filter, limit, offset, include_subtree);
        if (!page)
            return reject_app_error(page.error());
        return foundation::serialize_file_page(*page);
    });
}

PreparedCommand prepare_search_files(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    auto query = TRY(args.optional_text("query"));
    auto category = TRY(args.optional_text("category"));
    const auto filter_text = TRY(args.optional_text("deletedFilter"));
    const auto limit = TRY(args.optional_uint64("limit"));
    // A missing query becomes empty text, whereas a missing category stays missing, so the search
    // can tell "no category" from an empty one. Both strings are moved, which is why these two
    // locals are not const.
    return CommandBody(
        [&tasks = context.tasks, task_id = std::move(task_id), query = std::move(query).value_or(""),
            category = std::move(category), filter = filter_of(filter_text), limit = search_result_limit(limit)] {
            return answer_records(
                tasks.search_files(task_id, query, category, filter, limit), foundation::serialize_recovered_file);
        });
}

PreparedCommand prepare_fls_exfat_prime_folder(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    const std::int64_t node_id = TRY(args.int64("nodeId"));
    auto rel_path = TRY(args.optional_text("relPath"));
    return CommandBody([&tasks = context.tasks, task_id = std::move(task_id), node_id,
                           rel_path = std::move(rel_path)]() -> CommandAnswer {
        auto added = tasks.fls_exfat_prime_folder(task_id, node_id, rel_path);
        // This tests for an error, not for the number: a result of 0 is a success and is answered
        // as 0.
        if (!added)
            return reject_app_error(added.error());
        return answer_unsigned(*added);
    });
}

} // namespace quillmar::commands
