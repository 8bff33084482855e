// The commands that look at one file: the preview of a found file and the hex view.
#pragma once

#include "commands/command_table.h"

namespace quillmar::commands {

[[nodiscard]] PreparedCommand prepare_preview_file(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_read_file_hex(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
