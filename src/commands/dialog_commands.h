// The dialog commands: a folder, a disk-image file, and where to save the scan file.
#pragma once

#include "commands/command_table.h"

namespace quillmar::commands {

[[nodiscard]] PreparedCommand prepare_pick_folder(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_pick_image_file(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_pick_save_file(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
