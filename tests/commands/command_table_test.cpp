// The command table: its 37 names, where each runs, and the exact-name lookup.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillmar::commands {
namespace {

// Each row must have the kind its name calls for: the two sets name the pool and dialog commands,
// and a name in neither must run on main.
TEST(CommandTable, HoldsTheThirtySevenCommandsWithTheirPlaces)
{
    const std::set<std::string> pool { "recover_files", "get_file_tree", "list_tree_children", "list_tree_child_dirs",
        "list_files_in_folder_node", "search_files", "fls_exfat_prime_folder", "preview_file", "get_config",
        "list_devices", "list_devices_enriched", "check_app_update_cmd", "install_app_update" };
    const std::set<std::string> dialogs { "pick_folder", "pick_save_folder", "pick_image_file", "pick_save_file" };
    const auto table = command_table();
    ASSERT_EQ(table.size(), 37u);
    std::size_t main_rows = 0;
    for (const CommandRow& row : table) {
        SCOPED_TRACE(std::string(row.name));
        // Compares addresses, so two rows with the same name fail too: the lookup can return only
        // one of them.
        EXPECT_EQ(find_command(row.name), &row);
        const std::string name(row.name);
        if (dialogs.contains(name))
            EXPECT_EQ(row.kind, CommandKind::Dialog);
        else if (pool.contains(name))
            EXPECT_EQ(row.kind, CommandKind::Pool);
        else
            EXPECT_EQ(row.kind, CommandKind::Main);
        main_rows += row.kind == CommandKind::Main ? 1 : 0;
    }
    // 37 rows less 13 pool and 4 dialog names leave 20. A listed name absent from the table would
    // upset this count.
    EXPECT_EQ(main_rows, 20u);
}

TEST(CommandTable, MatchesWholeNamesByteForByte)
{
    // Near misses in case, length and trailing space, then digit strings that could match by
    // length alone, and the empty name.
    const char* outside[] = { "List_tasks", "list_tasks ", "LIST_TASKS", "list_task", "get_platfor",
        "12345678901234567890123", "123456789", "12345678901234567890123456", "" };
    for (const char* name : outside) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_command(name), nullptr);
    }
    // The explicit length of 11 keeps the trailing NUL in the view; a comparison that stopped at
    // the NUL would wrongly find get_config.
    EXPECT_EQ(find_command(std::string_view("get_config\0", 11)), nullptr);
    ASSERT_NE(find_command("list_devices_enriched"), nullptr);
    EXPECT_EQ(find_command("list_devices_enriched")->prepare, find_command("list_devices")->prepare);
}

} // namespace
} // namespace quillmar::commands
