// The console audit's front end: the two flows (the report alone, or the debug views first) and the report of
// what the folder scan still finds.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ntfs/scan_environment.h"
#include "ntfs/scan_messages.h"
#include "probe/debug_mft_query.h"
#include "probe/debug_usn_query.h"

namespace quillmar::probe {

/// Prints the scan's outcome: "USN: ", the note and its legend, the total, then one line per item in the scan's
/// order (or the administrator hint when there is none).
void print_scan_report(std::ostream& out, const ntfs::FolderScanOutput& output);

/// Runs the audit's folder scan (its progress lines first) and prints its report.
void print_recoverable_items(
    std::ostream& out, const std::string& folder, const ntfs::NtfsScanEnvironment& environment);

/// The two debug views as printed: the change journal's figures or "USN query failed: {}", then the $MFT's.
void print_usn_debug(std::ostream& out, const core::Result<UsnDebugReport>& report);
void print_mft_debug(std::ostream& out, const core::Result<MftDebugReport>& report);

/// The whole program over its arguments (the program name first), printing on out. 0 once everything was
/// written; 1 when out failed. environment is taken as given (probe_environment makes the audit's own).
[[nodiscard]] int probe_main(
    const std::vector<std::string>& arguments, std::ostream& out, const ntfs::NtfsScanEnvironment& environment);

} // namespace quillmar::probe
