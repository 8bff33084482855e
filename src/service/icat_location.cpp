// Looking for icat, and refusing a copy root must not run.
#include "service/icat_location.h"

#include <filesystem>
#include <optional>

#include "foundation/log.h"
#include "foundation/tool_config_file.h"
#include "foundation/tool_location.h"
#include "platform/app_folders.h"
#include "platform/file_trust.h"
#include "platform/process_info.h"

namespace quillmar::service {

static constexpr std::string_view log_target = "vesko_lib::ipc::server::win";

// Root runs what it finds with root's rights; a copy some other user could have swapped in is not run.
static bool may_run(const std::filesystem::path& candidate)
{
    if (platform::current_user_id() != 0 || platform::is_root_controlled(candidate))
        return true;
    foundation::log_warn(
        log_target, "icat at {} skipped: it or a folder above it is not root's alone", candidate.string());
    return false;
}

static std::optional<std::filesystem::path> bundled_icat()
{
    const std::filesystem::path folder = platform::exe_dir();
    for (const auto& candidate : { folder / "3rd" / "sleuthkit" / "icat", folder / "icat" }) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error) && may_run(candidate))
            return candidate;
    }
    return std::nullopt;
}

foundation::AppResult<tools::ExternalTool> find_service_icat()
{
    if (const auto bundled = bundled_icat())
        return tools::external_tool_at("icat", *bundled);
    const std::filesystem::path configured = TRY(foundation::resolve_icat(foundation::effective_tool_config()));
    tools::ExternalTool tool = TRY(tools::external_tool_at("icat", configured));
    if (!may_run(tool.path))
        return core::failure(foundation::AppError::tool_not_found("Recovery tools not found"));
    return tool;
}

} // namespace quillmar::service
