// A large NTFS image for the $MFT scan benchmarks: a volume made by mkntfs whose $MFT is then grown, in a second
// extent, to the requested number of records of small files, a fifth of them deleted.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

namespace quillmar::bench {

struct SyntheticNtfsImage {
    std::string path;
    std::uint64_t record_count { 0 };
    std::uint64_t deleted_count { 0 };
    /// The folders' record numbers and names, as the scan's directory map needs them.
    std::uint64_t first_folder { 0 };
    std::uint64_t folder_count { 0 };
};

/// Writes the image to path (replacing it). Records 64..1063 are deleted folders below the root ("d0000" ...);
/// the files after them are spread over those folders, every fifth one deleted. Needs mkntfs.
[[nodiscard]] core::Result<SyntheticNtfsImage> build_synthetic_ntfs_image(
    const std::string& path, std::uint64_t record_count);

} // namespace quillmar::bench
