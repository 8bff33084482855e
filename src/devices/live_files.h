// The walk over the existing files below a folder (as a rule a volume root), leaving out the folders the system
// keeps for itself, with progress as a running count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/scan_progress.h"

namespace quillmar::devices {

/// Reports progress at one fixed fraction; without a sink nothing is reported.
struct FixedLiveReporter {
    ScanProgressSink* sink { nullptr };
    double fraction { 0.0 };
};

/// Maps the count into a band, approaching hi without reaching it; without a sink nothing is reported.
struct BandedLiveReporter {
    ScanProgressSink* sink { nullptr };
    ProgressBand band;
};

/// True when the path (either separator), upper-cased, holds "\WINDOWS\WINSXS", "\WINDOWS\SYSTEM32\",
/// "\$RECYCLE.BIN", "\SYSTEM VOLUME INFORMATION" or "\PROGRAMDATA\MICROSOFT\WINDOWS\WER".
[[nodiscard]] bool is_system_path(std::string_view path);

/// Emits "MSG|enumeratingFiles|{count}" when count is above 0 and a multiple of 2000.
void live_progress_fixed(const FixedLiveReporter& reporter, std::uint64_t count);
void live_progress_banded(const BandedLiveReporter& reporter, std::uint64_t count);

/// The regular files below root ("X:\..." or a native folder), depth first in listing order, as root joined with
/// the names below it. Links are never followed, folders that are system paths are not entered, and the walk
/// stays in root's file system (other mounts below it are not entered). Unreadable entries, and under a drive root
/// names holding a backslash (no drive path can name them), are skipped. The
/// reporter hears the count every 200 files and once at the end. A root that cannot be looked at gives an empty
/// list and no report. Never fails.
[[nodiscard]] std::vector<std::string> enumerate_live_files(std::string_view root, const FixedLiveReporter& reporter);
[[nodiscard]] std::vector<std::string> enumerate_live_files_banded(
    std::string_view root, const BandedLiveReporter& reporter);

/// Every regular file below folder, as enumerate_live_files walks, the system's own folders included and nothing
/// reported.
[[nodiscard]] std::vector<std::string> enumerate_folder_files(std::string_view folder);

} // namespace quillmar::devices
