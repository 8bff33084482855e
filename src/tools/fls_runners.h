// Every way fls is run: the whole-source listing with its log, the recursive deleted-entry listings of FAT and NTFS
// volumes, the streamed listings of one exFAT folder (with its modified-time pass) and of a whole exFAT volume, and
// the walk from an exFAT folder path to its inode; plus the small texts the fls users share.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/app_error.h"
#include "platform/device_paths.h"
#include "tools/cancel_check.h"
#include "tools/fls_parser.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

constexpr ToolTimeLimit fls_full_listing_limit = std::chrono::seconds(3600);
constexpr ToolTimeLimit fls_volume_listing_limit = std::chrono::seconds(600);
constexpr ToolTimeLimit fls_modified_times_limit = std::chrono::seconds(180);

/// Device texts: "\\.\E:", "\\.\PhysicalDrive2", "X:\..." or an image path. They stay logical here and are mapped
/// to the image or device (with "-o" for a partition of a whole-disk image) only when the argument list is built.
/// The inode argument is used when present, not empty and not "0"; it must then be an address (digits and dashes,
/// beginning with a digit), or the run fails without starting fls.

/// fls -r -p over the source (3600 s; a non-zero exit is an error); the decoded output replaces the log file's
/// content (its folder is created; a write failure is Io and nothing is returned), then is parsed. A second run,
/// fls -r -m / (3600 s), gives the names their sizes and modified times by address (apply_fls_body_times); when it
/// fails they have none.
[[nodiscard]] AppResult<std::vector<FlsEntry>> fls_full_listing(
    const std::filesystem::path& fls_path, std::string_view source, const std::filesystem::path& log_path);

/// fls_full_listing with fls found by locate_tool; ToolNotFound "fls (The Sleuth Kit) — run
/// scripts/download-tools.ps1" when there is none.
[[nodiscard]] AppResult<std::vector<FlsEntry>> run_fls_full_listing(
    const std::optional<std::string>& configured_fls, std::string_view source, const std::filesystem::path& log_path);

/// fls -f fat -r -d -m / over the device (600 s; a non-zero exit is an error): every deleted name with its full
/// path, modified time and size (parse_fls_body_output).
[[nodiscard]] AppResult<std::vector<FlsEntry>> fls_list_fat(
    const std::filesystem::path& fls_path, std::string_view device);
/// fls -f ntfs -r -p -d over the device (600 s; a non-zero exit is an error), parsed without a base.
[[nodiscard]] AppResult<std::vector<FlsEntry>> fls_list_ntfs(
    const std::filesystem::path& fls_path, std::string_view device);

/// fls -f exfat -m -d (the body listing; "-d" is the mount prefix there) over the normalised device and inode,
/// within min(limit, 180 s); sets every entry's modified time and size by inode. Any failure leaves the entries
/// unchanged; an empty list starts nothing.
void fls_exfat_modified_times(const std::filesystem::path& fls_path, std::string_view device,
    const std::optional<std::string>& inode, ToolTimeLimit limit, std::vector<FlsEntry>& entries);

/// How a streamed listing ended.
enum class FlsListingEnd {
    Whole, ///< fls's output ended and fls exited with 0
    Cancelled, ///< the cancel check answered true and fls was ended
    /// The deadline passed, or fls exited with another code, was ended by a signal or did not exit after its output
    /// ended: the entries are only the part of the listing fls printed before that.
    Cut,
};

/// What a streamed listing (of a whole exFAT volume, or of one folder) gave.
struct FlsListing {
    /// The names parsed, in fls's order; in a volume listing a folder comes before what lies in it.
    std::vector<FlsEntry> entries;
    FlsListingEnd end { FlsListingEnd::Whole };
    /// For a cut listing, what stopped fls, on one line: "fls stopped at its time limit of 60 s", "fls exited with
    /// code 1 ({standard error})", "fls was ended by signal 9 ({standard error})", "fls did not exit after its
    /// output ended" (the standard error shortened to 200 characters, left out when there is none).
    std::string cut_reason;
    /// fls's standard error as it wrote it (its first 64 KiB), trimmed.
    std::string standard_error;
};

/// The names a streamed listing has parsed so far, and how many of them are folders.
struct FlsListingCount {
    std::size_t entries { 0 };
    std::size_t folders { 0 };
};

/// Told after every name a streamed listing parsed, on the thread that runs the listing.
using FlsListingProgress = std::function<void(const FlsListingCount&)>;

/// fls -f exfat -r -d -m / over the normalised device: every deleted name of the volume, each with its path,
/// modified time and size, in one run read line by line while fls runs (parse_fls_body_entry; bad bytes become
/// U+FFFD), progress told after each name. At the deadline (now + limit), or once cancel answers true, fls's group
/// is ended and the entries parsed so far come back as a cut or cancelled listing; so do the entries of a run whose
/// fls exits with a code other than 0 or is ended by a signal. With a log, one block "# {command text}\n{output}\n"
/// is appended (failures ignored). Errors: ToolNotFound "fls not found at {path}", Other "fls start: {}", "fls
/// read: {}", "fls timed out" when fls printed nothing before the deadline, and "fls list dir failed: {standard
/// error, trimmed}" when it printed nothing and did not exit with 0.
[[nodiscard]] AppResult<FlsListing> fls_list_exfat_volume(const std::filesystem::path& fls_path,
    std::string_view device, ToolTimeLimit limit, const std::optional<std::filesystem::path>& log_path,
    const CancelCheck& cancel, const FlsListingProgress& progress = {});

/// fls -f exfat [-d] -p over the normalised device and inode: one folder's names, read line by line while fls runs
/// and parsed below the trimmed base, then given modified times and sizes (fls_exfat_modified_times; not when the
/// deadline cut the listing, whose time is then spent). A run ends as the volume listing's does: at the deadline
/// (now + limit) fls's group is ended, and what it printed comes back as a cut listing, as does what a run printed
/// that exits with a code other than 0 or is ended by a signal. With a log, one block "# {command
/// text}\n{output}\n" is appended (failures ignored). Errors: those of the volume listing.
[[nodiscard]] AppResult<FlsListing> fls_list_exfat_dir(const std::filesystem::path& fls_path, std::string_view device,
    const std::optional<std::string>& inode, bool deleted_only, ToolTimeLimit limit,
    const std::optional<std::filesystem::path>& log_path, const std::optional<std::string>& base);

/// The inode of an exFAT folder and its normalised path (kept segments joined by "/"), listing one level per
/// segment with fls_list_exfat_dir, live entries included (where a deleted and a live folder share a name, the
/// deleted one). "." and ".." and empty segments are dropped. A segment missing from a cut listing fails with the
/// listing's cut reason after the not-found text.
[[nodiscard]] AppResult<std::pair<std::string, std::string>> fls_resolve_dir_path(
    const std::filesystem::path& fls_path, std::string_view device, std::string_view folder_path, ToolTimeLimit limit);

/// "\\.\X:" for texts in the device namespace that come down to one letter ("\\.\\\.\e::" included); any other
/// text trimmed and otherwise unchanged.
using platform::normalize_volume_device_path;

/// "fls -f exfat [-d] -p {normalised device} [inode]", naming the program "fls".
[[nodiscard]] std::string fls_exfat_command_text(
    std::string_view device, const std::optional<std::string>& inode, bool deleted_only);

/// "fls -f exfat -r -d -m / {normalised device}", naming the program "fls".
[[nodiscard]] std::string fls_exfat_volume_command_text(std::string_view device);

/// '\' to '/', leading '/' removed, ASCII letters lower-cased.
[[nodiscard]] std::string normalize_rel_path(std::string_view text);

} // namespace quillmar::tools
