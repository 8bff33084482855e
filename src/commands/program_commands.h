// The commands about the program itself: language, platform, elevation, the privileged service, the tool
// settings, the source list and the update check.
#pragma once

#include <string_view>

#include "commands/command_table.h"

namespace quillmar::commands {

/// The language set_ui_locale chooses: "zh" for zh, cn, zh-cn, zh-tw, zh-hans and zh-hant in any ASCII letter
/// case, "en" for every other text.
[[nodiscard]] std::string_view ui_language_code(std::string_view locale);

[[nodiscard]] PreparedCommand prepare_set_ui_locale(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_get_platform(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_is_elevated(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_ping_service(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_ensure_service(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_service_status(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_save_config(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_get_config(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_list_devices(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_check_app_update(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_install_app_update(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
