// The bad-sector stage of a deep physical-disk scan: the disk copied with GNU ddrescue, which reads around
// unreadable sectors, into an image in the task's working folder, and the image then scanned like an image source.
#pragma once

#include <string>

#include "scan/scan_context.h"

namespace quillmar::scan {

/// Images device (a disk's device path) into ddrescue_partial.img with its map ddrescue_partial.map in the task's
/// working folder, ddrescue stopping at the task's cancel, then runs scan_image_with_photorec on it. Every outcome
/// is a progress text: no ddrescue, an image and map already there (nothing run), a failed run ("ddrescueSkipped");
/// the image scan's result is not looked at. Never fails.
void make_ddrescue_image(ScanContext& context, const std::string& task_id, const std::string& device);

} // namespace quillmar::scan
