// config.json beside the program: the tool configuration as the user saved it.
#pragma once

#include "core/result.h"
#include "foundation/tool_config.h"

namespace quillmar::foundation {

/// config.json in exe_dir() as read; default_tool_config() when it is missing, unreadable, not UTF-8 or not a
/// valid ToolConfig (the file is left as it is and nothing is logged). Paths are not checked here.
[[nodiscard]] ToolConfig load_tool_config();

/// Writes config as indented JSON to exe_dir()/config.json, creating the folder when missing. The new text is
/// written beside it and renamed over it, so config.json always holds one whole record and a failed save leaves
/// the old one; saves of this process are serialised. Fails with the OS error of the step that failed.
[[nodiscard]] core::Result<void> save_tool_config(const ToolConfig& config);

/// load_tool_config() with every entry resolved by build_tool_table().
[[nodiscard]] ToolConfig effective_tool_config();

} // namespace quillmar::foundation
