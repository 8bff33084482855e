// Language, platform, elevation, service, settings and update commands.
#include "commands/program_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "command_world.h"
#include "core/json_parser.h"
#include "i18n/localizer.h"
#include "ipc/service_status.h"
#include "platform/app_folders.h"
#include "platform/process_info.h"
#include "support/service_link_scope.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace quillmar::testing {
namespace {

// Apart from this table of locale texts, the tests send commands by name through a CommandWorld's
// harness and compare the answer's text, or its resolved flag where only acceptance matters.
// Several tests change state outside that world, such as the program folder, the elevation
// override and the service status cache, and put it back at their end. The order of calls
// therefore matters within a test: a setting is made, observed, and then undone.
TEST(ProgramCommands, LanguageCodeOfTheLocaleText)
{
    struct Row {
        const char* locale;
        const char* code;
    };
    // The whole text is compared without regard to case against zh, cn, zh-cn, zh-tw, zh-hans and
    // zh-hant. Anything else is "en", including zh_cn with an underscore, the region zh-HK and
    // longer texts such as zh-cnx.
    const Row rows[] = {
        { "zh", "zh" },
        { "ZH", "zh" },
        { "cn", "zh" },
        { "CN", "zh" },
        { "zh-CN", "zh" },
        { "Zh-Tw", "zh" },
        { "zh-hans", "zh" },
        { "ZH-HANT", "zh" },
        { "zh_cn", "en" },
        { "zh-HK", "en" },
        { "zh-cnx", "en" },
        { "zhs", "en" },
        { "cn-zh", "en" },
        { "en", "en" },
        { "", "en" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(commands::ui_language_code(row.locale), row.code);
    }
}

TEST(ProgramCommands, OnlyTheMainThreadSpeaksTheChosenLanguage)
{
    CommandWorld world;
    try {
        // A writer unwound by a failure leaves the store poisoned for good.
        auto guard = world.tasks.store().write();
        // Thrown while the write guard is alive, so the guard is destroyed during unwinding, which
        // is what poisons the store.
        throw std::runtime_error("scan failed mid-batch");
    } catch (const std::runtime_error&) {
    }
    // The language checks rest on this: a poisoned store makes the three commands below fail with
    // the same message, so only its language can differ.
    ASSERT_TRUE(world.tasks.store().is_poisoned());
    EXPECT_EQ(world.harness.call("set_ui_locale", R"({"locale":"zh-CN"})").text, "null");
    EXPECT_EQ(world.harness.call("list_tasks").text, "索引正忙，请稍后再试");
    // The chosen language is still Chinese here, yet preview_file and search_files answer the same
    // failure in English.
    EXPECT_EQ(world.harness.call("preview_file", R"({"taskId":"t","fileId":1})").text,
        "Index is busy, please try again shortly");
    EXPECT_EQ(world.harness.call("search_files", R"({"taskId":"t"})").text, "Index is busy, please try again shortly");
    EXPECT_EQ(world.harness.call("set_ui_locale", R"({"locale":"en"})").text, "null");
    // The same command as before now answers in English, so the earlier Chinese text came from the
    // locale set.
    EXPECT_EQ(world.harness.call("list_tasks").text, "Index is busy, please try again shortly");
}

TEST(ProgramCommands, PlatformAndSettings)
{
    CommandWorld world;
    EXPECT_EQ(world.harness.call("get_platform").text, "\"windows\"");
    TempDir program_folder;
    // Points the program folder at the temporary one, so save_config writes its config.json there
    // and the test can read it back.
    platform::set_exe_dir_override(std::filesystem::path(program_folder.path()));
    EXPECT_TRUE(world.harness.call("get_config").resolved);
    const std::string all_null = R"({"ddrescue":null,"testdisk":null,"photorec":null,"fls":null,"foremost":null})";
    EXPECT_EQ(world.harness.call("save_config", std::string(R"({"config":)") + all_null + "}").text, "null");
    const auto saved = core::parse_json(read_text(program_folder.path() + "/config.json"));
    ASSERT_TRUE(saved);
    // Unset tools are written as null members, not left out, so the file holds all five keys.
    EXPECT_EQ(saved->size(), 5u);
    for (const auto& [key, value] : saved->items())
        EXPECT_TRUE(value.is_null()) << key;
    EXPECT_EQ(world.harness.call("save_config", R"({"config":{"fls":"/opt/tsk/fls"}})").text, "null");
    // A save naming only fls still reads back with all five members, the others null.
    EXPECT_EQ(world.harness.call("get_config").text,
        R"({"ddrescue":null,"testdisk":null,"photorec":null,"fls":"/opt/tsk/fls","foremost":null})");
    EXPECT_FALSE(world.harness.call("save_config", R"({"config":{"fls":5}})").resolved);
    platform::set_exe_dir_override(std::nullopt);
}

TEST(ProgramCommands, ServiceCommandsAnswerWhatTheServiceLinkGives)
{
    CommandWorld world;
    ServiceLinkScope service; // this process seen as not elevated
    // Drops a status cached earlier, so the answers below come from this scope's service link; the
    // call at the end does the same for whatever runs next.
    ipc::clear_service_status_cache();
    EXPECT_EQ(world.harness.call("ping_vesko_service").json(),
        (core::Json { { "pong", true }, { "protocolVersion", ipc::protocol_version } }));
    const core::Json status = world.harness.call("get_vesko_service_status").json();
    EXPECT_EQ(status["available"], true);
    // Both commands must report the same elevation; the override below then shows is_elevated
    // following the process state.
    EXPECT_EQ(world.harness.call("is_elevated").json(), status["elevated"]);
    EXPECT_EQ(world.harness.call("ensure_vesko_service_cmd").json()["available"], true);
    platform::set_process_elevated_override(true);
    EXPECT_EQ(world.harness.call("is_elevated").text, "true");
    // Back to the not-elevated state this scope started with.
    platform::set_process_elevated_override(false);
    ipc::clear_service_status_cache();
}

TEST(ProgramCommands, UpdateCommandsPassTheShellsAnswers)
{
    CommandWorld world;
    world.updates.check_answer = std::string(R"({"updateAvailable":false})");
    EXPECT_EQ(world.harness.call("check_app_update_cmd").text, R"({"updateAvailable":false})");
    // A failure from the shell becomes the command's text word for word, without a prefix.
    world.updates.check_answer = core::failure(std::string("update server unreachable"));
    EXPECT_EQ(world.harness.call("check_app_update_cmd").text, "update server unreachable");
    EXPECT_EQ(world.harness.call("install_app_update", R"({"downloadUrl":"https://x/i.bin"})").text, "null");
    world.updates.install_answer = core::failure(std::string("Failed to start installer: signature check failed"));
    EXPECT_EQ(world.harness.call("install_app_update", R"({"downloadUrl":"https://x/j.bin"})").text,
        "Failed to start installer: signature check failed");
    EXPECT_FALSE(world.harness.call("install_app_update").resolved);
    // The call without downloadUrl never reached the shell, so only two URLs are recorded; j.bin
    // is among them although its install failed.
    EXPECT_EQ(world.updates.installed_urls, (std::vector<std::string> { "https://x/i.bin", "https://x/j.bin" }));
}

} // namespace
} // namespace quillmar::testing
