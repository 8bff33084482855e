// Where the FAT engine finds a deleted file of a test image: what a test needs to build the file's source key.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar::testing {

/// The first cluster the FAT scan finds for the deleted file at manifest_path ("\Data\removed.txt") of a FAT
/// image; 0, with a test failure, when the scan does not find it.
[[nodiscard]] std::uint32_t fat32_first_cluster(const std::string& image_path, const std::string& manifest_path);

} // namespace quillmar::testing
