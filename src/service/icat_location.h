// Which icat the service runs: the copy beside the program first, then the tool configuration's; as root only a copy
// that nobody but root can have placed or changed.
#pragma once

#include "foundation/app_error.h"
#include "tools/tool_runner.h"

namespace quillmar::service {

/// The first of: the program folder's 3rd/sleuthkit/icat, the program folder's icat, and resolve_icat over
/// effective_tool_config() (ToolNotFound "Recovery tools not found" when it finds none). A candidate that exists is
/// skipped, with a warning in the log, when this process runs as root and the file or a folder above it is not
/// root's alone (platform::is_root_controlled). The tool is named "icat" (external_tool_at).
[[nodiscard]] foundation::AppResult<tools::ExternalTool> find_service_icat();

} // namespace quillmar::service
