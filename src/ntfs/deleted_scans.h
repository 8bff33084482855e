// The engine's two deleted-entry scans, of one folder and of a whole volume, and the thread bodies that run them
// and send their one final message.
#pragma once

#include <chrono>
#include <string>

#include "ntfs/scan_environment.h"
#include "ntfs/scan_messages.h"

namespace quillmar::ntfs {

/// Deleted files and folders that lay below the folder: change journal, phased $MFT scan, and in thorough mode
/// the lost-folder naming and the cross-directory filter. Always returns the final result; failures are folded
/// into its text and note.
[[nodiscard]] NtfsScanMessage scan_folder_deleted(const std::string& path, std::chrono::nanoseconds budget,
    bool thorough, NtfsScanSender& sender, const NtfsScanEnvironment& environment = {});

/// Deleted files and folders of the whole volume the path lies on.
[[nodiscard]] NtfsScanMessage scan_volume_deleted(const std::string& path, std::chrono::nanoseconds budget,
    bool thorough, NtfsScanSender& sender, const NtfsScanEnvironment& environment = {});

/// The directory index's budget of a volume scan: 420 s thorough, else the budget within 8..20 s.
[[nodiscard]] std::chrono::nanoseconds volume_index_budget(std::chrono::nanoseconds budget, bool thorough);

/// Thread bodies: run the scan, send its result (dropped when the receiver is gone), release the sender. A scan
/// that fails with an exception is logged and ends without a final message.
void run_folder_scan_thread(NtfsScanSender sender, std::string path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanEnvironment environment = {});
void run_volume_scan_thread(NtfsScanSender sender, std::string path, std::chrono::nanoseconds budget, bool thorough,
    NtfsScanEnvironment environment = {});

} // namespace quillmar::ntfs
