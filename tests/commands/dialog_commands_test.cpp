// The dialog commands with a scripted dialog provider: what each asks for, and what the page receives.
#include "commands/dialog_commands.h"

#include <gtest/gtest.h>

#include "command_world.h"

namespace quillmar::testing {
namespace {

using commands::DialogFilter;
using commands::DialogKind;

// Queues answers in a scripted dialog provider, calls the dialog commands through the harness,
// then compares both sides: the JSON text the page gets and the requests the provider recorded.
// Answers are handed out in the order they were queued, so the calls must follow the same order.
// With nothing queued a dialog counts as cancelled, which is what the second test relies on.
TEST(DialogCommands, AskForTheirDialogsAndAnswerTheChoice)
{
    CommandWorld world;
    // The page's language does not reach dialog titles: they are made on pool threads.
    ASSERT_TRUE(world.harness.call("set_ui_locale", R"({"locale":"zh-CN"})").resolved);
    world.dialogs.answer("/home/u/src");
    world.dialogs.answer("/home/u/dest");
    world.dialogs.answer("/home/u/disk.img");
    world.dialogs.answer("/home/u/scan.json");
    EXPECT_EQ(world.harness.call("pick_folder").text, "\"/home/u/src\"");
    EXPECT_EQ(world.harness.call("pick_save_folder", R"({"ignored":1})").text, "\"/home/u/dest\"");
    EXPECT_EQ(world.harness.call("pick_image_file").text, "\"/home/u/disk.img\"");
    EXPECT_EQ(world.harness.call("pick_save_file", R"({"defaultName":"vesko-scan-2024-03-09.json"})").text,
        "\"/home/u/scan.json\"");

    const auto requests = world.dialogs.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Both folder commands must raise the same request; the argument `ignored` passed to the
    // second leaves no trace in it.
    for (int i : { 0, 1 }) {
        EXPECT_EQ(requests[i].kind, DialogKind::ChooseFolder);
        EXPECT_EQ(requests[i].title, "Select folder");
        EXPECT_TRUE(requests[i].filters.empty());
        EXPECT_EQ(requests[i].default_name, std::nullopt);
    }
    EXPECT_EQ(requests[2].kind, DialogKind::OpenFile);
    EXPECT_EQ(requests[2].title, "Select image file");
    EXPECT_EQ(requests[2].filters,
        (std::vector<DialogFilter> { { "Image", { "dd", "img", "raw", "vhd", "vhdx", "vmdk", "dmg", "iso" } } }));
    EXPECT_EQ(requests[3].kind, DialogKind::SaveFile);
    EXPECT_EQ(requests[3].title, "Save Scan Info");
    EXPECT_EQ(requests[3].filters, (std::vector<DialogFilter> { { "JSON", { "json" } }, { "Scan", { "scan" } } }));
    EXPECT_EQ(requests[3].default_name, "vesko-scan-2024-03-09.json");
    // Choosing a save path also grants it, so this check has to follow the pick_save_file call.
    EXPECT_TRUE(world.grants.is_granted("/home/u/scan.json"));
}

TEST(DialogCommands, CancelAnswersNullAndADefaultNameIsRequired)
{
    CommandWorld world;
    for (const char* command : { "pick_folder", "pick_save_folder", "pick_image_file" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(world.harness.call(command).text, "null");
    }
    EXPECT_EQ(world.harness.call("pick_save_file", R"({"defaultName":"x.json"})").text, "null");
    // A missing, a null and a numeric name are all refused during decoding, before a dialog is
    // requested.
    for (const char* arguments : { "{}", R"({"defaultName":null})", R"({"defaultName":3})" }) {
        SCOPED_TRACE(arguments);
        const CallOutcome outcome = world.harness.call("pick_save_file", arguments);
        EXPECT_FALSE(outcome.resolved);
        EXPECT_NE(outcome.text.find("argument `defaultName`"), std::string::npos) << outcome.text;
    }
    // Three cancelled pickers and one cancelled save make four; the three refused calls add none.
    EXPECT_EQ(world.dialogs.requests().size(), 4u);
}

} // namespace
} // namespace quillmar::testing
