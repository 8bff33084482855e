// The FAT benchmarks' image: one FAT32 volume of 100,000 files in 2,000 folders, a third of them deleted, made once
// by mkfs.fat and then filled by writing directory entries and FAT entries straight into it (100,000 mtools calls
// would take far longer than the measurements).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::bench {

inline constexpr std::uint32_t fat_bench_folder_count = 2000;
inline constexpr std::uint32_t fat_bench_files_per_folder = 50;

struct FatBenchImage {
    std::string path;
    std::size_t deleted_files { 0 };
    /// The live files' paths from the root, '/'-separated ("Bulk/Folder 0001/Document 000050.txt").
    std::vector<std::string> live_files;
};

/// Writes "fat32-100k.img" into folder (replacing it). The folders "Folder 0000" ... lie in the root, or, when
/// bulk_folder is given, all but the last bulk_outside of them lie in that folder of the root. Exits the program
/// when mkfs.fat cannot run.
[[nodiscard]] FatBenchImage build_fat_bench_image(
    const std::string& folder, const std::string& bulk_folder = {}, std::uint32_t bulk_outside = 0);

} // namespace quillmar::bench
