// What a carving tool has written below its result folders: a walk over the files, which of them count as carved
// output, and the measures the stall watchdog and the carving drivers take of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/folder_listing.h"

namespace quillmar::tools {

/// Folders below a carving output are not entered deeper than this (PhotoRec writes one or two levels).
inline constexpr std::size_t carve_walk_max_depth = 64;

/// Called with each regular file's path and listing entry.
using OutputFileVisitor = std::function<void(const std::string& path, const platform::ListedEntry& entry)>;

/// Walks the regular files below folder depth first, a folder before its contents, entries in the order the file
/// system lists them, never following a link. Folders that cannot be listed are skipped; nothing happens when folder
/// itself cannot be listed. When stop is given it is asked before each entry, and the walk ends once it answers true.
void walk_output_files(
    const std::filesystem::path& folder, const OutputFileVisitor& visit, const std::function<bool()>& stop = {});

/// True for the carving tool's own log and report files: a name that ends with ".log" or is "report.xml" (case
/// sensitive, after replacing bytes that are not UTF-8).
[[nodiscard]] bool is_carving_report_name(std::string_view name);

/// Counted files below some folders and their total size.
struct FolderStats {
    std::uint64_t file_count { 0 };
    std::uint64_t total_bytes { 0 };

    bool operator==(const FolderStats&) const = default;
};

/// The regular files below folder that are not report files, and their bytes; 0 files when it cannot be read.
[[nodiscard]] FolderStats output_folder_stats(const std::filesystem::path& folder);

/// output_folder_stats summed over the folders.
[[nodiscard]] FolderStats output_folders_stats(std::span<const std::filesystem::path> folders);

/// Disk path -> the size last seen, kept by the caller between snapshots.
using KnownOutputFiles = std::unordered_map<std::string, std::uint64_t>;

/// The counted files below folder that known does not hold or that grew since, in walk order; known is updated.
/// Empty when the folder cannot be read.
[[nodiscard]] std::vector<std::string> snapshot_output_files(
    KnownOutputFiles& known, const std::filesystem::path& folder);

} // namespace quillmar::tools
