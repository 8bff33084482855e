// The progress of a deep content search while PhotoRec runs: an eased fraction and a "deepSearchProgress" text from
// the elapsed time, and now and then an import of what PhotoRec has carved so far into the task's index.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "devices/scan_progress.h"
#include "index/fingerprint.h"
#include "index/task_store.h"
#include "tools/carve_results.h"
#include "tools/carved_dedup.h"

namespace quillmar::tools {

/// The context the deep content search hands to the PhotoRec drivers. The search owns everything it refers to and
/// outlives the drivers; the drivers use it on the scan thread only.
struct DeepSearchProgress {
    double expected_duration_seconds { 7200.0 }; ///< the run length at which the progress curve ends
    double band_start { 0.0 };
    double band_width { 0.0 };
    SeenPathSet& seen_paths; ///< carved files already imported; its size is the "files found" count
    devices::ScanProgressSink& progress;
    index::TaskStoreLock& store;
    std::string task_id;
    bool import_enabled { false }; ///< import carved files while PhotoRec runs
    std::chrono::nanoseconds last_import { 0 }; ///< from the start of the run
    std::chrono::nanoseconds import_interval { std::chrono::seconds(20) };
    /// The task's working folder and the result folders this search made; only those are imported, their tree
    /// paths relative to the working folder.
    CarveResults results;
    std::optional<std::string> drive_prefix;
    const index::FingerprintSet* fingerprints { nullptr };
};

/// The eased fraction: t = elapsed / expected clamped to 0..0.99, e = 2t^2 below 0.5 and 1 - (2 - 2t)^2 / 2
/// above, and band_start + (0.02 + 0.9e) * band_width.
[[nodiscard]] double deep_search_fraction(
    double elapsed_seconds, double expected_duration_seconds, double band_start, double band_width);

/// Sends the fraction with "MSG|deepSearchProgress|{whole seconds}|{files found}" (with no file found yet
/// "MSG|deepSearchProgressNoFiles|{whole seconds}"). With the import on and at least the interval since the last
/// import, collects the result folders, drops what was seen or is indexed already, and adds the rest when the
/// store's lock is free at once; a busy or poisoned lock skips the import and leaves the records for the next one.
/// Never fails.
void report_deep_search_progress(DeepSearchProgress& context, std::chrono::nanoseconds elapsed);

} // namespace quillmar::tools
