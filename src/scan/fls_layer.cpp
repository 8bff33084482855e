// The task's fls log files.
#include "scan/fls_layer.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "scan/scan_summary.h"

namespace quillmar::scan {

std::filesystem::path exfat_fls_log_path(std::string_view task_id, char drive_letter)
{
    return std::filesystem::path(task_work_folder(task_id))
        / fmt::format("fls_{}_exfat.log", core::ascii_upper(drive_letter));
}

std::optional<std::filesystem::path> find_fls_log(std::string_view task_id, char drive_letter)
{
    const std::filesystem::path folder = task_work_folder(task_id);
    const char letter = core::ascii_upper(drive_letter);
    const std::array<std::filesystem::path, 4> candidates { exfat_fls_log_path(task_id, drive_letter),
        folder / fmt::format("fls_{}.log", letter), folder / "fls_H.log", folder / "fls_h.log" };
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace quillmar::scan
