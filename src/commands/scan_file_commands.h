// The scan file commands: export as text, save to a picked file, import.
#pragma once

#include "commands/command_table.h"

namespace quillmar::commands {

[[nodiscard]] PreparedCommand prepare_export_scan_info(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_save_scan_to_file(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_import_scan_info(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
