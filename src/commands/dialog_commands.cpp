// Dialog commands: their titles are translated on the pool thread that shows the dialog, so they are English.
#include "commands/dialog_commands.h"

#include "commands/dialogs.h"
#include "i18n/localizer.h"

namespace quillmar::commands {

PreparedCommand prepare_pick_folder(const CommandContext& context, const CommandArgs&)
{
    return CommandBody([&dialogs = context.dialogs] {
        return answer_optional_text(
            dialogs.show_dialog(folder_dialog_request(i18n::translate("dialog-select-folder"))));
    });
}

PreparedCommand prepare_pick_image_file(const CommandContext& context, const CommandArgs&)
{
    return CommandBody([&dialogs = context.dialogs] {
        return answer_optional_text(
            dialogs.show_dialog(image_file_dialog_request(i18n::translate("dialog-select-image"))));
    });
}

PreparedCommand prepare_pick_save_file(const CommandContext& context, const CommandArgs& args)
{
    std::string default_name = TRY(args.text("defaultName"));
    return CommandBody(
        [&dialogs = context.dialogs, &grants = context.save_paths, default_name = std::move(default_name)] {
            auto chosen = dialogs.show_dialog(save_scan_file_dialog_request(default_name));
            // Only what the user picked here may later be written by save_scan_to_file.
            if (chosen)
                grants.grant(*chosen);
            return answer_optional_text(chosen);
        });
}

} // namespace quillmar::commands
