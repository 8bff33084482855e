// TestDisk's partition analysis of a disk, run unattended in a task's working folder, where it leaves testdisk.log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "foundation/app_error.h"
#include "tools/cancel_check.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

/// The longest a TestDisk run may take.
inline constexpr ToolTimeLimit testdisk_time_limit = std::chrono::seconds(300);

/// Creates work_folder, writes its testdisk.cmd ("log," + the log path with '/' for '\' + a line feed) and runs
/// "testdisk /log /cmd {device} list" there (standard input empty, output discarded, TERM=dumb), where TestDisk
/// lists the partitions it finds into testdisk.log. The device is a device text or a native path, handed over as
/// the absolute image or device behind it. Returns the log's path, whatever TestDisk's exit code; whether it wrote
/// the log is the caller's concern. Errors: Io (folder, command file, start), InvalidSource (a device that cannot
/// be resolved), Other "testdisk timed out" at the limit and Cancelled on a cancel request (TestDisk's group ended
/// in both cases).
[[nodiscard]] AppResult<std::filesystem::path> run_testdisk(const std::filesystem::path& testdisk,
    std::string_view device, const std::filesystem::path& work_folder, const CancelCheck& cancel,
    ToolTimeLimit limit = testdisk_time_limit,
    std::chrono::milliseconds poll_interval = std::chrono::milliseconds(250));

} // namespace quillmar::tools
