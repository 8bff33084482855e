#include "foundation/tool_location.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/app_folders.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::foundation {
namespace {

namespace fs = std::filesystem;

// A program folder of its own per test, with VESKO_BUNDLED_TOOLS unset and PATH pointing at an empty folder.
class ToolLocation : public ::testing::Test {
protected:
    ToolLocation()
    {
        fs::create_directories(program());
        fs::create_directories(path_folder());
        platform::set_exe_dir_override(program());
        env.set("VESKO_BUNDLED_TOOLS", std::nullopt).set("PATH", path_folder().string());
    }
    ~ToolLocation() override { platform::set_exe_dir_override(std::nullopt); }

    fs::path program() const { return fs::path(temp.path()) / "program"; }
    fs::path path_folder() const { return fs::path(temp.path()) / "bin"; }
    fs::path tools() const { return program() / "3rd"; }

    // An executable file at the path below the test folder.
    fs::path tool(const std::string& relative) const
    {
        const fs::path path = temp.write_text(relative, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    testing::TempDir temp;
    testing::ScopedEnv env;
};

TEST_F(ToolLocation, ToolsFolderIsThe3rdFolderThenTheBundledVariable)
{
    const std::string bundled = temp.path() + "/bundled";
    fs::create_directories(bundled);
    temp.write_text("a_file", "");
    struct Row {
        const char* name;
        std::string variable;
        fs::path expected;
    };
    const Row rows[] = {
        { "bundled folder", bundled, bundled },
        { "a file", temp.path() + "/a_file", tools() },
        { "a missing folder", temp.path() + "/missing", tools() },
        { "not UTF-8", bundled + "\xff", tools() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.set("VESKO_BUNDLED_TOOLS", row.variable);
        EXPECT_EQ(tools_root_dir(), row.expected);
    }
    fs::create_directories(tools());
    env.set("VESKO_BUNDLED_TOOLS", bundled);
    EXPECT_EQ(tools_root_dir(), tools());
}

TEST_F(ToolLocation, DefaultConfigNamesEachToolInItsSubFolder)
{
    const std::string root = tools().string();
    const ToolConfig config = default_tool_config();
    EXPECT_EQ(config.ddrescue, root + "/ddrescue/ddrescue");
    EXPECT_EQ(config.testdisk, root + "/testdisk/testdisk");
    EXPECT_EQ(config.photorec, root + "/photorec/photorec");
    EXPECT_EQ(config.fls, root + "/sleuthkit/fls");
    EXPECT_EQ(config.foremost, root + "/foremost/foremost");
}

TEST_F(ToolLocation, BuildToolTableReconcilesConfiguredPathsWithWhatExists)
{
    tool("program/tools/fls");
    const fs::path bundled_photorec = tool("program/3rd/photorec/photorec");
    const fs::path path_ddrescue = tool("bin/ddrescue");
    ToolConfig config;
    config.fls = "tools/fls"; // exists relative to the program: kept as written
    config.photorec = "/nowhere/photorec"; // missing, a copy in the tools folder replaces it
    config.testdisk = "/nowhere/testdisk"; // missing, no copy anywhere: cleared
    config.foremost = ""; // an empty settings field: not configured
    // ddrescue unset: found on PATH; foremost nowhere: unset.
    const ToolConfig table = build_tool_table(config);
    EXPECT_EQ(table.fls, "tools/fls");
    EXPECT_EQ(table.photorec, bundled_photorec.string());
    EXPECT_EQ(table.testdisk, std::nullopt);
    EXPECT_EQ(table.ddrescue, path_ddrescue.string());
    EXPECT_EQ(table.foremost, std::nullopt);
}

TEST_F(ToolLocation, LocateToolSearchOrder)
{
    tool("program/tools/fls");
    EXPECT_EQ(locate_tool("tools/fls", fls_candidates), program() / "tools/fls");

    EXPECT_EQ(locate_tool(std::nullopt, photorec_candidates), std::nullopt);
    EXPECT_EQ(locate_tool("", photorec_candidates), std::nullopt);
    // PATH: only absolute entries, only executable files.
    const fs::path on_path = tool("bin/photorec");
    temp.write_text("plain/photorec", "not executable");
    env.set("PATH", "relative:" + temp.path() + "/plain:" + path_folder().string());
    EXPECT_EQ(locate_tool(std::nullopt, photorec_candidates), on_path);

    // A sub-folder of the tools folder beats PATH, a configured path that does not exist falls back to the
    // search, and a linked sub-folder is not searched.
    const fs::path in_sub_folder = tool("program/3rd/photorec/photorec");
    EXPECT_EQ(locate_tool(std::nullopt, photorec_candidates), in_sub_folder);
    EXPECT_EQ(locate_tool("/nowhere/photorec", photorec_candidates), in_sub_folder);
    tool("elsewhere/testdisk");
    fs::create_directory_symlink(fs::path(temp.path()) / "elsewhere", tools() / "linked");
    EXPECT_EQ(locate_tool(std::nullopt, testdisk_candidates), std::nullopt);

    // The tools folder itself comes before its sub-folders.
    tool("program/3rd/sleuthkit/fls");
    const fs::path direct = tool("program/3rd/fls");
    EXPECT_EQ(locate_tool(std::nullopt, fls_candidates), direct);
}

TEST_F(ToolLocation, ResolveIcat)
{
    ToolConfig config;
    config.fls = "/nowhere/ICAT";
    EXPECT_EQ(resolve_icat(config).value(), "/nowhere/ICAT");

    const auto missing = resolve_icat(ToolConfig {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(fmt_app_error(missing.error()), "tool not found: Recovery tools not found");

    const fs::path beside_fls = tool("tsk/icat");
    config.fls = temp.path() + "/tsk/fls";
    EXPECT_EQ(resolve_icat(config).value(), beside_fls);

    const fs::path in_tools = tool("program/3rd/sleuthkit/icat");
    config.fls = std::nullopt;
    EXPECT_EQ(resolve_icat(config).value(), in_tools);
}

} // namespace
} // namespace quillmar::foundation
