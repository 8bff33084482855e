/*
 * Exercises loading and saving config.json with real files: what load returns when the content is
 * unusable, what a save leaves on disk, and what parallel saves do to each other. Loading returns
 * paths as stored, while effective_tool_config also checks them against the disk. The program
 * folder override and the environment are process state, which the fixture sets up for each test.
 */
#include "foundation/tool_config_file.h"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tool_location.h"
#include "platform/app_folders.h"
#include "platform/file_system.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::foundation {
namespace {

namespace fs = std::filesystem;

// config.json lives beside the program, so each test gets a program folder of its own; PATH names an empty
// folder so that tools installed on the machine are not found.
class ToolConfigFile : public ::testing::Test {
protected:
    ToolConfigFile()
    {
        platform::set_exe_dir_override(fs::path(temp.path()) / "program");
        env.set("VESKO_BUNDLED_TOOLS", std::nullopt).set("PATH", temp.path());
    }
    // Runs before temp is destroyed, so the override does not go on pointing at a removed folder.
    ~ToolConfigFile() override { platform::set_exe_dir_override(std::nullopt); }

    std::string config_text() const
    {
        const auto bytes = temp.read_file("program/config.json");
        return std::string(bytes.begin(), bytes.end());
    }

    testing::TempDir temp;
    testing::ScopedEnv env;
};

TEST_F(ToolConfigFile, UnusableFilesGiveTheDefaultAndStayUntouched)
{
    EXPECT_EQ(load_tool_config(), default_tool_config());
    // Cut-off JSON, bytes that are not UTF-8, a value that is no object, and a field of the wrong
    // type. Loading must fall back without rewriting the file, so the user's text can still be
    // repaired by hand.
    for (const char* text : { "{", "\xff\xfe{}", "5", "{\"fls\": 1}" }) {
        SCOPED_TRACE(text);
        temp.write_text("program/config.json", text);
        EXPECT_EQ(load_tool_config(), default_tool_config());
        EXPECT_EQ(config_text(), text);
    }
}

TEST_F(ToolConfigFile, SaveThenLoadRoundTripsAndLeavesNoTemporaryFile)
{
    ToolConfig config;
    config.fls = "/nowhere/fls";
    config.photorec = "tools/photorec";
    ASSERT_THAT(save_tool_config(config), testing::IsOk());
    EXPECT_EQ(config_text(), serialize_tool_config_pretty(config));
    // Paths are not checked on load; build_tool_table clears the ones that do not exist.
    EXPECT_EQ(load_tool_config(), config);
    // Neither configured path exists, and the fixture leaves no other place where a tool could be
    // found, so all fields end up unset.
    EXPECT_EQ(effective_tool_config(), ToolConfig {});
    const auto entries = platform::list_folder(fs::path(temp.path()) / "program");
    ASSERT_TRUE(entries.has_value());
    // The single entry is config.json itself; a leftover temporary file would make it two.
    EXPECT_EQ(entries->size(), 1U);
}

TEST_F(ToolConfigFile, FailedSaveReturnsTheErrorAndKeepsTheOldFile)
{
    temp.write_text("program/config.json", "old");
    // The folder would have to lie below a plain file, so the save fails whatever rights the user
    // has.
    platform::set_exe_dir_override(fs::path(temp.path()) / "program" / "config.json" / "below");
    EXPECT_THAT(save_tool_config(ToolConfig {}), testing::IsError(core::ErrorCode::NotFound));
    EXPECT_EQ(config_text(), "old");
}

TEST_F(ToolConfigFile, ConcurrentSavesLeaveOneWholeRecord)
{
    // The four records differ in letter and length, from 1000 times a to 4000 times d. A mixture
    // of two writes, or a short one laid over a longer one, would fail to parse or match none of
    // them.
    std::vector<ToolConfig> configs(4);
    for (std::size_t index = 0; index < configs.size(); ++index)
        configs[index].fls = std::string(1000 * (index + 1), static_cast<char>('a' + index));
    std::vector<std::thread> savers;
    // The threads hold references into configs, which is not resized after this point and outlives
    // the joins.
    for (const ToolConfig& config : configs)
        savers.emplace_back([&config] {
            for (int round = 0; round < 10; ++round)
                EXPECT_THAT(save_tool_config(config), testing::IsOk());
        });
    for (std::thread& saver : savers)
        saver.join();
    const auto saved = deserialize_tool_config(config_text());
    ASSERT_TRUE(saved.has_value());
    // Any of the four may have been saved last; only a whole record is required.
    EXPECT_NE(std::find(configs.begin(), configs.end(), *saved), configs.end());
}

} // namespace
} // namespace quillmar::foundation
