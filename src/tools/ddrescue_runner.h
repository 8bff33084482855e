// GNU ddrescue imaging a failing disk into a task's working folder: an image of what could be read and ddrescue's
// map of what could not, made without ever writing to the source.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "devices/scan_progress.h"
#include "foundation/app_error.h"
#include "tools/cancel_check.h"

namespace quillmar::tools {

using foundation::AppResult;

/// The ddrescue executable and the cancel check of the task it works for.
struct DdrescueRunner {
    std::filesystem::path executable;
    CancelCheck cancel;
    /// How often the wait looks at the cancel check.
    std::chrono::milliseconds poll_interval { 250 };
};

/// Images source (a device text such as "\\.\PhysicalDrive1", a drive text "E:" or "E:\", or a native path) into
/// image with ddrescue's map beside it: "-n" (no scraping of bad areas), then the source, image and map. Image and
/// map must lie inside task_folder and must not be anything but regular files when they exist already (never a
/// device or a link); the free space where the image goes must hold what the source still needs. A partition inside
/// a whole-disk image is imaged from its window of that disk. Sends 0.88 "Starting ddrescue…" before and 0.94
/// "ddrescue completed" after a clean run.
/// Errors: Other for a refused image or map path, too little space and "ddrescue exited with Some(n)"; InvalidSource
/// for a source that cannot be resolved; Io (folder, start); Cancelled (ddrescue's group ended) when the check
/// answers true while it runs or once it has ended.
[[nodiscard]] AppResult<void> run_ddrescue(const DdrescueRunner& runner, std::string_view source,
    const std::filesystem::path& image, const std::filesystem::path& map, const std::filesystem::path& task_folder,
    devices::ScanProgressSink& progress);

} // namespace quillmar::tools
