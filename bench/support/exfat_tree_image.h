// The exFAT benchmark image: a tree of folders and small text files built with the test image builder, a share of
// the files deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::bench {

struct ExfatTreeShape {
    std::uint32_t cluster_count { 262144 }; ///< 4 KiB clusters: 1 GiB
    std::uint32_t top_folders { 40 };
    std::uint32_t folders { 4000 }; ///< the top folders included; the others spread below them
    std::uint32_t files_per_folder { 50 };
    std::uint32_t delete_every { 4 }; ///< every n-th file is deleted
    bool zero_root { false }; ///< blank the root directory's cluster after building
};

/// One file of the tree, for checking what a scan found.
struct ExfatTreeFile {
    std::string name; ///< "file123.txt"
    std::string folder; ///< the folder's name, "top3" or "folder77"
    std::uint32_t folder_cluster { 0 };
    bool in_top_folder { false }; ///< the folder lies in the root
    std::uint32_t first_cluster { 0 };
    bool deleted { false };
};

struct ExfatTreeImage {
    std::string path;
    std::uint64_t files { 0 };
    std::uint64_t deleted_files { 0 };
    std::vector<ExfatTreeFile> planted; ///< every file, in the order written
    std::vector<std::uint32_t> folder_clusters; ///< the first cluster of every folder (all live)
};

/// Builds the image into path (holes where nothing was written).
[[nodiscard]] ExfatTreeImage build_exfat_tree_image(const std::string& path, const ExfatTreeShape& shape);

} // namespace quillmar::bench
