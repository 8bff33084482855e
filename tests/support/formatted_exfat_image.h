// exFAT images made by the format's own tools, for tests that compare with what real volumes hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace quillmar::testing {

/// Makes an image at path with the format's own tools: size_bytes formatted by mkfs.exfat with clusters of
/// cluster_bytes, then fill(mount folder) run on it mounted through exfat-fuse on a loop device, and unmounted. Why
/// not, when the tools, loop devices or FUSE are missing.
core::Expected<void, std::string> make_formatted_exfat_image(const std::string& path, std::uint64_t size_bytes,
    std::uint64_t cluster_bytes, const std::function<void(const std::string& folder)>& fill);

} // namespace quillmar::testing
