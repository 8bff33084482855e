// The command table and the name lookup.
#include "commands/command_table.h"

#include <array>

#include "commands/dialog_commands.h"
#include "commands/file_commands.h"
#include "commands/program_commands.h"
#include "commands/query_commands.h"
#include "commands/scan_file_commands.h"
#include "commands/task_commands.h"

namespace quillmar::commands {

namespace {

using enum CommandKind;

// Maps each command name to the kind that decides where its body runs and to the function that
// prepares that body. The rows are the single source: the length buckets are computed from them at
// compile time, and static_asserts stop the build when a name breaks the rules the lookup relies
// on. At run time find_command picks the bucket for the name's length and compares only the names
// in it. Two names may share one prepare function, as list_devices and list_devices_enriched do.
constexpr std::array<CommandRow, 37> commands { {
    { "list_tasks", Main, prepare_list_tasks },
    { "start_scan", Main, prepare_start_scan },
    { "pause_task", Main, prepare_pause_task },
    { "resume_task", Main, prepare_resume_task },
    { "cancel_task", Main, prepare_cancel_task },
    { "start_recover_files", Main, prepare_start_recover_files },
    // A whole recovery would hold the window for its length; it runs on the pool and answers the same.
    { "recover_files", Pool, prepare_recover_files },
    { "pause_recover_job", Main, prepare_pause_recover_job },
    { "resume_recover_job", Main, prepare_resume_recover_job },
    { "cancel_recover_job", Main, prepare_cancel_recover_job },
    { "read_file_hex", Main, prepare_read_file_hex },
    { "export_scan_info", Main, prepare_export_scan_info },
    { "save_scan_to_file", Main, prepare_save_scan_to_file },
    { "import_scan_info", Main, prepare_import_scan_info },
    { "save_config", Main, prepare_save_config },
    { "set_ui_locale", Main, prepare_set_ui_locale },
    { "ping_vesko_service", Main, prepare_ping_service },
    { "ensure_vesko_service_cmd", Main, prepare_ensure_service },
    { "get_vesko_service_status", Main, prepare_service_status },
    { "is_elevated", Main, prepare_is_elevated },
    { "get_platform", Main, prepare_get_platform },
    { "get_file_tree", Pool, prepare_get_file_tree },
    { "list_tree_children", Pool, prepare_list_tree_children },
    { "list_tree_child_dirs", Pool, prepare_list_tree_child_dirs },
    { "list_files_in_folder_node", Pool, prepare_list_files_in_folder_node },
    { "search_files", Pool, prepare_search_files },
    { "fls_exfat_prime_folder", Pool, prepare_fls_exfat_prime_folder },
    { "preview_file", Pool, prepare_preview_file },
    { "get_config", Pool, prepare_get_config },
    { "list_devices", Pool, prepare_list_devices },
    { "list_devices_enriched", Pool, prepare_list_devices },
    { "pick_folder", Dialog, prepare_pick_folder },
    { "pick_save_folder", Dialog, prepare_pick_folder },
    { "pick_image_file", Dialog, prepare_pick_image_file },
    { "pick_save_file", Dialog, prepare_pick_save_file },
    { "check_app_update_cmd", Pool, prepare_check_app_update },
    { "install_app_update", Pool, prepare_install_app_update },
} };

// These four constants describe the names above and must change with them; a new 26-byte name, for
// example, fails the build until longest_name is raised.
constexpr std::size_t shortest_name = 10;
constexpr std::size_t longest_name = 25;
constexpr std::size_t absent_length = 23;
// Reached by lengths 11 and 18, so another name of either length needs a larger value here.
constexpr std::size_t max_names_per_length = 5;

// For each name length, the rows of that length (their positions in the table), so a lookup compares a name
// with at most five others of its own length.
struct LengthBucket {
    // Only the first count entries mean anything; the rest stay 0, which is also the position of a
    // real row.
    std::array<std::uint8_t, max_names_per_length> rows {};
    std::size_t count { 0 };
};

// Indexed directly by length, hence longest_name + 1 entries; those for unused lengths keep a
// count of 0.
constexpr std::array<LengthBucket, longest_name + 1> buckets_by_length()
{
    std::array<LengthBucket, longest_name + 1> buckets {};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        LengthBucket& bucket = buckets[commands[i].name.size()];
        // One byte holds a position as long as the table has at most 256 rows. For length 11 the
        // bucket ends up as 3, 4, 14, 19, 31, in table order.
        bucket.rows[bucket.count++] = static_cast<std::uint8_t>(i);
    }
    return buckets;
}

constexpr bool names_fit_the_length_rule()
{
    std::array<std::size_t, longest_name + 1> per_length {};
    for (const CommandRow& row : commands) {
        const std::size_t length = row.name.size();
        // The range test comes before per_length is indexed, since a longer name would fall
        // outside the array.
        if (length < shortest_name || length > longest_name || length == absent_length)
            return false;
        if (++per_length[length] > max_names_per_length)
            return false;
    }
    return true;
}

// Compares each pair once. A repeated name would leave its later row unreachable, because
// find_command returns the first match.
constexpr bool names_are_distinct()
{
    for (std::size_t i = 0; i < commands.size(); ++i)
        for (std::size_t j = i + 1; j < commands.size(); ++j)
            if (commands[i].name == commands[j].name)
                return false;
    return true;
}

static_assert(names_fit_the_length_rule(), "every command name is 10 to 25 bytes, none 23, at most five per length");
static_assert(names_are_distinct());

constexpr auto buckets = buckets_by_length();

} // namespace

std::span<const CommandRow> command_table()
{
    return commands;
}

const CommandRow* find_command(std::string_view name)
{
    // The upper bound keeps the index below inside the array, as the name may have any length. The
    // other two tests only return early, since those buckets are empty.
    if (name.size() < shortest_name || name.size() > longest_name || name.size() == absent_length)
        return nullptr;
    const LengthBucket& bucket = buckets[name.size()];
    for (std::size_t i = 0; i < bucket.count; ++i) {
        const CommandRow& row = commands[bucket.rows[i]];
        // Equal length is not enough: "save_config" is compared with resume_task and cancel_task
        // before it matches row 14. The pointer returned refers to the constant table and stays
        // valid for the whole run.
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace quillmar::commands
