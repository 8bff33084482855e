// The drive table's refusals as log lines.
#include "devices/drive_refusal_log.h"

#include "foundation/log.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

namespace {

// Hands the drive table a callback that writes each refusal as its own warning under this target.
constexpr std::string_view log_target = "vesko_lib::datasource::windows";

} // namespace

void log_drive_table_refusals()
{
    // The callback captures nothing, so it stays valid after this function returns.
    platform::set_drive_refusal_reporter([](const std::vector<platform::DriveRefusal>& refusals) {
        for (const auto& refusal : refusals)
            foundation::log_warn(log_target, "drive table: left out {}", refusal.text());
    });
}

} // namespace quillmar::devices
