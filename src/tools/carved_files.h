// The files a carving tool left below its result folders as records ready for a task's index, each with its place
// in the tree below "/Lost/" and a category folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::tools {

/// One carved file.
struct CarvedFile {
    std::string tree_path; ///< "/Lost/Images/01_raw_photorec.1/f0001.png", or below "/E:/Lost/" with a drive
    std::string disk_path; ///< the file on disk; the index node's recoverable path once imported
    std::string category; ///< "image", "video", "audio", "document", "archive", "code", "database" or "other"
    std::optional<std::string> mime; ///< sniffed from the content; none when it cannot be told
    std::uint64_t size { 0 };

    bool operator==(const CarvedFile&) const = default;
};

/// At most this many records come back from one collection.
inline constexpr std::size_t carved_file_cap = 3000;

struct CarvedCollection {
    std::vector<CarvedFile> files; ///< in walk order, at most carved_file_cap
    std::uint64_t left_out { 0 }; ///< collectable files past the cap, counted but not read
};

/// The files below folder, their relative paths taken from folder. Regular files only, links never followed; a
/// name that is valid UTF-8 and is "report.xml" or ends with ".log" (case sensitive) is the tool's own and skipped.
/// Each file's category is its name's (classify_by_extension), its folder that category's label.
/// Tree path: "/Lost/{category folder}/{relative path}", or "/{X}:/Lost/{category folder}/{relative path}" where X
/// is drive_prefix without its trailing ':'s; '\' becomes '/' and bytes that are not UTF-8 become U+FFFD. Past
/// carved_file_cap files are only counted, and the count is logged. An unreadable folder gives nothing.
[[nodiscard]] CarvedCollection collect_carved_files(
    const std::filesystem::path& folder, std::optional<std::string_view> drive_prefix);

/// collect_carved_files over each of result_folders in turn (one cap for all), the relative paths taken from
/// base_folder ("01_raw_photorec.2/f0001.png"), so that two runs never share a tree path.
[[nodiscard]] CarvedCollection collect_carved_files_below(const std::filesystem::path& base_folder,
    std::span<const std::filesystem::path> result_folders, std::optional<std::string_view> drive_prefix);

} // namespace quillmar::tools
