// A read-only copy of a whole volume, by drive letter, into one image file, with progress in a band of the
// task's scan progress. An image of the right size from an earlier run is reused.
#pragma once

#include <string>

#include "core/result.h"
#include "devices/scan_progress.h"
#include "platform/random_access_reader.h"

namespace quillmar::devices {

/// Where the copy reports; without a sink nothing is reported.
struct ImageProgress {
    ProgressBand band;
    ScanProgressSink* sink { nullptr };
};

/// Copies the letter's volume (opened through the privileged service when denied) into image_path (native) as the
/// form below does; the open's error when it cannot be opened.
[[nodiscard]] core::Result<void> make_volume_image(
    char letter, const std::string& image_path, const ImageProgress& progress);

/// Copies an opened volume into image_path (native) in sector-aligned chunks of up to 4 MiB: "Creating read-only volume
/// image..." at lo, "Read-only image {}/{} MB" every 8 MiB and at the end, "Volume image completed" at hi. An
/// existing file of exactly the volume's size is reused ("Reusing existing volume image" at hi). Errors: the
/// open's, "volume size is zero" (InvalidArgument), the image file's, "failed to fill whole buffer" (Truncated)
/// when the volume ends early. The image is written under a temporary name and renamed when complete, so a
/// failed copy leaves nothing under image_path.
[[nodiscard]] core::Result<void> make_volume_image(
    platform::RandomAccessReader& volume, const std::string& image_path, const ImageProgress& progress);

/// Emits "Volume image completed" at hi.
void volume_image_done_progress(const ImageProgress& progress);

} // namespace quillmar::devices
