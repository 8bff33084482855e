// The console audit's form of the engine's folder scan: volumes opened directly and never through the service,
// progress printed on the console, the change-journal outcome and the late stages worded in the audit's own texts.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ntfs/scan_environment.h"
#include "ntfs/scan_messages.h"

namespace quillmar::probe {

/// The time budget of the audit's scan.
constexpr std::chrono::seconds probe_scan_budget { 60 };

/// The announcements of the two late stages in the audit's wording.
constexpr std::string_view probe_logfile_label = "阶段4 $LogFile 事务（刚删）";
constexpr std::string_view probe_retry_label = "阶段5 延迟 MFT 重试（缓存落盘）";

/// base (its clock, sleeps, parallelism and device paths kept) with the direct-only opener and the audit's
/// wording.
[[nodiscard]] ntfs::NtfsScanEnvironment probe_environment(ntfs::NtfsScanEnvironment base = {});

/// The letter of a folder: of its drive-letter form, or of the drive whose mount folder holds a native path.
[[nodiscard]] std::optional<char> probe_drive_letter(std::string_view folder);

/// The drive-letter form the engine scans: a native path below a drive's mount folder becomes "X:\..."; any other
/// text is kept as typed.
[[nodiscard]] std::string probe_scan_path(std::string_view folder);

/// The engine's folder scan of the folder with the audit's budget, quick (not thorough), on the engine's scan
/// thread; its progress is printed on out from this thread as it arrives, and its result returned once the thread
/// has ended.
[[nodiscard]] ntfs::FolderScanOutput probe_scan_folder(
    const std::string& folder, std::ostream& out, const ntfs::NtfsScanEnvironment& environment);

} // namespace quillmar::probe
