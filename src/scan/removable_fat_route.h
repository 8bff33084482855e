// The removable route of the FAT road: a USB stick or memory card is read once into a read-only image in the task's
// working folder, and everything after reads the image: the deleted directory entries, an fls supplement when they
// are few, and signature carving into the nameless files when metadata found little. The drive is never written.
#pragma once

#include <string>

#include "devices/scan_source.h"
#include "foundation/app_error.h"
#include "scan/scan_context.h"

namespace quillmar::scan {

/// The carving output of the removable route, below the task's working folder.
inline constexpr std::string_view removable_carve_output_name = "01_raw_photorec_usb";

/// work/tasks/{task id}/volume_mirror/volume.img: the image recovery reads in place of the drive when it exists.
/// The errors of task_work_folder.
[[nodiscard]] foundation::AppResult<std::string> removable_volume_image_path(std::string_view task_id);

/// The removable route under the removable FAT plan of the depth: image (a failed imaging falls back to the live
/// volume, read-only, unless an earlier image is there), entries (orphan chains rebuilt, below "/Lost Files"), fls
/// when they are fewer than 200, carving when entries and fls found fewer than 50, each carved file below
/// "/Lost Files/Nameless Files". Errors: the index writer's, the carving's, TaskNotFound, Cancelled.
[[nodiscard]] foundation::AppResult<void> scan_removable_fat(ScanContext& context, const std::string& task_id,
    const std::string& source, const devices::VolumeSource& volume, bool deep);

} // namespace quillmar::scan
