/*
 * Checks which folders the program picks for its data, its work files and its temporary files, and
 * where it finds its own executable. The first two tests steer the result through environment
 * variables, the last one through an override that holds for the whole process.
 */
#include "platform/app_folders.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quillmar::platform {
namespace {

using testing::ScopedEnv;

TEST(AppFolders, ApplicationDataFollowsTheEnvironment)
{
    struct Row {
        const char* name;
        std::optional<std::string> data_home;
        std::optional<std::string> home;
        std::string expected;
    };
    // An XDG_DATA_HOME that is empty or relative counts as unset, and HOME takes over. With
    // neither variable the result is relative to the current directory.
    const Row rows[] = {
        { "xdg data home", "/data", "/home/u", "/data/Quillmaren" },
        { "relative xdg ignored", "rel", "/home/u", "/home/u/.local/share/Quillmaren" },
        { "empty xdg ignored", "", "/home/u", "/home/u/.local/share/Quillmaren" },
        { "neither", std::nullopt, std::nullopt, "./Quillmaren" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv env;
        env.set("XDG_DATA_HOME", row.data_home).set("HOME", row.home);
        EXPECT_EQ(app_data_dir(), row.expected);
        EXPECT_EQ(work_dir(), std::filesystem::path(row.expected) / "work");
        const core::TaskId id = core::TaskId::parse("abc").value();
        EXPECT_EQ(task_work_path(work_dir(), id), std::filesystem::path(row.expected) / "work/tasks/abc");
        // The placeholder sits directly under the work folder, not under tasks like the task's own
        // work path.
        EXPECT_EQ(task_placeholder_path(work_dir(), id), std::filesystem::path(row.expected) / "work/abc/tsk");
    }
}

TEST(AppFolders, TemporaryFolders)
{
    ScopedEnv env;
    env.set("TMPDIR", "/scratch");
    EXPECT_EQ(system_temp_dir(), "/scratch");
    EXPECT_EQ(temp_product_dir(), "/scratch/Quillmaren");
    env.set("TMPDIR", std::nullopt);
    EXPECT_EQ(system_temp_dir(), "/tmp");
}

TEST(AppFolders, ProgramFolderIsTheTestProgramsFolderUnlessOverridden)
{
    // Must be read before the override is set, since it is the value expected after clearing it.
    const std::filesystem::path real = exe_dir();
    // Ties the test to the name of its own binary: renaming platform_tests makes this fail.
    EXPECT_TRUE(std::filesystem::exists(real / "platform_tests"));
    set_exe_dir_override("/somewhere");
    EXPECT_EQ(exe_dir(), "/somewhere");
    // Clears the override for later tests in this process. The checks before it are EXPECT, which
    // carry on after a failure, so this line is still reached.
    set_exe_dir_override(std::nullopt);
    EXPECT_EQ(exe_dir(), real);
}

} // namespace
} // namespace quillmar::platform
