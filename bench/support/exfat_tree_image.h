// The exFAT benchmark image: a tree of folders and small text files built with the test image builder, a quarter of
// the files deleted.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar::bench {

struct ExfatTreeShape {
    std::uint32_t cluster_count { 262144 }; ///< 4 KiB clusters: 1 GiB
    std::uint32_t top_folders { 40 };
    std::uint32_t folders { 4000 }; ///< the top folders included; the others spread below them
    std::uint32_t files_per_folder { 50 };
    bool zero_root { false }; ///< blank the root directory's cluster after building
};

struct ExfatTreeImage {
    std::string path;
    std::uint64_t files { 0 };
    std::uint64_t deleted_files { 0 };
};

/// Builds the image into path (holes where nothing was written). Every fourth file is deleted.
[[nodiscard]] ExfatTreeImage build_exfat_tree_image(const std::string& path, const ExfatTreeShape& shape);

} // namespace quillmar::bench
